// The one scan behind every front end (the browser, a listing, and each that
// walks a volume's tree): a drive's volume opened and its tree read, with no
// screen. What only one front end wants, the browser's count and its stop,
// comes through the scan_progress it hands in; a listing hands in a plain one.
#pragma once

#include <cstdint>

#include "dos/dos_services.hpp"
#include "volume/tree_loader.hpp"
#include "volume/volume_geometry.hpp"

// Opens drive's volume and reads its tree into volume and scan, both made
// fresh first: nothing of an earlier drive carries over. The tree is whole
// unless progress asked for a stop (scan.stopped).
[[nodiscard]] open_result scan_drive(dos_state& dos, uint8_t drive, const scan_options& options,
                                     scan_progress& progress, volume_state& volume, tree_scan& scan);
