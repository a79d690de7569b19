// An image shorter than the volume its boot sector describes (a copy cut
// short, a partial download): it is read as far as it goes, and what lies
// past its end shows empty. The user is told so once per drive.
#pragma once

#include <string>

#include "driver/program.hpp"

// After the volume of p.browse.drive has opened: appends the warning to
// messages the first time that drive's image turns out short.
void note_short_image(program& p, std::string& messages);

// 2880 as "2,880".
std::string grouped_number(uint64_t value);
