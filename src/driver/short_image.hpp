// An image shorter than the volume its boot sector describes (a copy cut
// short, a partial download), or a partition shorter than the volume in it:
// it is read as far as it goes, and what lies past its end shows empty. The
// user is told so once per drive, as of directories a scan's full arena cut.
#pragma once

#include <string>

#include "dos/dos_services.hpp"
#include "volume/tree_loader.hpp"
#include "volume/volume_geometry.hpp"

// "the image ends at sector 1,024 of 2,880", or "the partition ends at
// sector 20,000 of 60,000" when the partition ends first; empty when the
// volume's volume_sectors are all there.
std::string short_volume_text(const dos_drive& mapped, uint64_t volume_sectors);

// What the user has been told of each drive's scans, a bit per drive:
// each note comes once per drive, however often it is read.
struct scan_notes {
    uint32_t short_images = 0;  // its image or partition ends before its volume does
    uint32_t cut_scans = 0;     // its scan's full arena cut directories
};

// After a whole scan of drive: appends to messages, the first time for that
// drive, that its image turned out short and that the scan ran out of room
// (how many directories it read only in part).
void note_scan(const dos_state& dos, uint8_t drive, const volume_state& volume, const tree_scan& scan,
               const scan_options& options, scan_notes& told, std::string& messages);

// 2880 as "2,880".
std::string grouped_number(uint64_t value);
