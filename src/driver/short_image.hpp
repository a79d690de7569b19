// An image shorter than the volume its boot sector describes (a copy cut
// short, a partial download), or a partition shorter than the volume in it:
// it is read as far as it goes, and what lies past its end shows empty. The
// user is told so once per drive, as of directories a scan's full arena cut.
#pragma once

#include <string>

#include "driver/program.hpp"

// "the image ends at sector 1,024 of 2,880", or "the partition ends at
// sector 20,000 of 60,000" when the partition ends first; empty when the
// volume's volume_sectors are all there.
std::string short_volume_text(const dos_drive& mapped, uint64_t volume_sectors);

// After the volume of p.browse.drive has opened: appends the warning to
// messages the first time that drive's image turns out short.
void note_short_image(program& p, std::string& messages);

// After a scan of p.browse.drive: appends, the first time that drive's scan
// ran out of room, how many directories it read only in part.
void note_cut_scan(program& p, std::string& messages);

// 2880 as "2,880".
std::string grouped_number(uint64_t value);
