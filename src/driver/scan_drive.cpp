// A drive's volume and tree read afresh for a front end.
#include "driver/scan_drive.hpp"

open_result scan_drive(dos_state& dos, uint8_t drive, const scan_options& options, scan_progress& progress,
                       volume_state& volume, tree_scan& scan)
{
    dos.reading_drive = drive;
    volume = volume_state{};
    scan = tree_scan{};
    return read_volume(drive, volume, scan, dos, progress, options);
}
