// Disks given as DISK arguments: their volumes mapped under DOS's letters,
// and the drive table that --drives prints.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_services.hpp"
#include "dos/partitions.hpp"
#include "pc/code_page.hpp"

// A disk of the command line, opened, with what its sectors hold.
struct opened_disk {
    std::string name;  // as the user gave it
    std::shared_ptr<const sector_source> source;
    std::string format = "raw";  // the container its sectors are read through
    disk_map map;
};

// A drive given with -d, for the table.
struct option_drive {
    uint8_t drive;
    std::string format = "raw";
};

// Where a disk's volume lies in its source.
volume_extent volume_extent_of(const opened_disk& disk, const disk_volume& volume);

// Maps every lettered volume of the disks into dos, around the letters
// already mapped; returns every volume with its letter or none.
std::vector<volume_letter> map_disk_volumes(dos_state& dos, const std::vector<opened_disk>& disks);

// A note for each disk with no FAT volume, which gets no letter: "disk 2
// (backup.img) has no FAT volume: an NTFS volume", "disk 1 (a.img.gz) is
// gzip-compressed: decompress it first (zcat a.img.gz > disk.img)".
std::vector<std::string> no_fat_volume_notes(const std::vector<opened_disk>& disks);

// Why a lost volume of disk (from 0) can't be read: "logical drive past the
// end of disk 1: EBR at sector 2,097,152 unreadable", "primary 2 past the
// end of disk 1: it starts at sector 100,000, the disk ends at 73,728".
// Empty for a volume that isn't lost.
std::string lost_volume_text(size_t disk, const disk_map& map, const disk_volume& volume);

// A note for each lost volume of the disk (from 0), the first few each in
// full and the rest counted in one line.
std::vector<std::string> lost_volume_notes(size_t disk, const disk_map& map);

// Why a volume of the drive table won't be read.
enum class drive_problem {
    none,
    read_error,           // its boot sector can't be read
    refused,              // its boot sector describes no volume that is read
    lost,                 // its partition lies past the disk's end, or its record can't be read
    other_content,        // the host found something else there: NTFS, a gzip file, ...
    no_letter_left,       // a type DOS letters, past the last letter
    no_fat_boot_sector,   // a GPT partition DOS doesn't letter
    type_without_letter,  // a partition type DOS gives no letter
};

// One line of the drive table.
struct drive_row {
    std::optional<uint8_t> drive{};
    std::string where{};           // "disk 1, primary 2", or "-d"
    std::optional<size_t> disk{};  // from 0; none for -d
    std::string source{};          // the disk's or the -d source's name
    std::string format{};
    uint64_t offset = 0;   // bytes into the source
    std::string type{};    // "06", "GPT", or empty for none
    uint8_t fat_bits = 0;  // 0 when no FAT volume was found there
    uint32_t total_sectors = 0;
    uint32_t cluster_bytes = 0;
    std::string label{};   // as the boot sector holds it, code page 437
    std::string found{};   // what the host found there instead of a FAT volume: "ntfs", "gzip", ...
    drive_problem problem = drive_problem::none;
    std::string reason{};  // the problem in words: "read error # 408", "type 16 gets no DOS drive letter"
    std::string note{};    // a volume read all the same: "the partition ends at sector 20,000 of 60,000"
    bool read() const { return problem == drive_problem::none; }
};

// Every volume: the lettered in letter order, then the rest.
std::vector<drive_row> drive_rows(const dos_state& dos, const std::vector<opened_disk>& disks,
                                  const std::vector<volume_letter>& letters,
                                  const std::vector<option_drive>& option_drives);

// --drives and --drives=json; the status is 0 when some volume is read and
// every drive (lettered or -d) can be, else 1. In JSON a drive that can't
// be read has its reason as "error" too, as a listing's error object does.
// Labels are shown through the code page.
int drive_table_text(const std::vector<drive_row>& rows, const code_page& page, std::string& out);
int drive_table_json(const std::vector<drive_row>& rows, const code_page& page, std::string& out);

// "@@63S" for whole 512-byte sectors, "@@1000" for other offsets: what -d takes back.
std::string offset_text(uint64_t offset);
