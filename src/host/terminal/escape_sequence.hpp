// What comes after an Esc that arrived together with more input: a sequence
// the terminal sent for a key or a mouse report (CSI, SS3, a control
// string), or Alt with a key. The front end reads it whole and takes it as
// one key it doesn't know, so no part of it is left to be read as Esc.
#pragma once

#include <string_view>

// Whether the characters read after the Esc so far make up the whole
// sequence; false while more belong to it.
bool escape_sequence_complete(std::u32string_view after_escape);

// Whether what came after an Esc is Escs alone, and nothing followed them:
// Esc pressed twice or more in quick succession, each an Esc of its own
// (Alt with Esc is no key of the PC's keyboard).
bool escapes_alone(std::u32string_view after_escape);

// The most characters read for one sequence; a longer one is cut there.
constexpr size_t longest_escape_sequence = 64;
