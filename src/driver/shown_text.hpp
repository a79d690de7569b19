// Text the user typed (file names, key items, TERM), made safe to echo in a
// message: no byte of it reaches a terminal as a control code.
#pragma once

#include <string>
#include <string_view>

// Printable UTF-8 stays as it is; a control byte (0x00-0x1F, 0x7F), a C1
// control (U+0080-U+009F), a bidirectional control (U+202E and the rest
// is_control_point names) and every byte that isn't part of a well-formed
// UTF-8 character become \xHH escapes, as in "a\x1B]0;b\x07".
std::string shown_text(std::string_view typed);
