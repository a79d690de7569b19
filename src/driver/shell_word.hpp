// Words written back into advice ("use --disk 25", "-d D=hd.img@@10240S
// reads it") so that a user can paste them into a shell as they stand.
#pragma once

#include <string>

// The word as a shell takes it back: as it is when it holds only letters,
// digits and punctuation a shell leaves alone, else in single quotes.
std::string shell_word(const std::string& word);
