// The probe over the drives and disks given: what each volume without a
// FAT boot sector holds instead, as data for the drive table and lettering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/content_finding.hpp"
#include "driver/drive_table.hpp"

// Each volume of the disk found to hold something else gets its finding and no letter.
void find_disk_contents(opened_disk& disk);
// What a -d drive's volume at offset holds instead of FAT; empty when it is FAT or nothing known.
[[nodiscard]] std::optional<content_finding> find_drive_content(const sector_source& source, uint64_t offset,
                                                                const std::string& name);
// When no mapped drive holds a FAT volume (each holds what the probe
// found instead), why, one line a drive ("drive C: an NTFS volume, not FAT;
// DOS can't read it"); empty when some drive may be read.
[[nodiscard]] std::vector<std::string> reasons_no_drive_is_fat(const dos_state& dos);
