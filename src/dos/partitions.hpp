// Partition tables and DOS's drive lettering: what volumes a disk holds (a
// whole-disk volume, MBR primaries, the logical drives of an extended
// partition's chain, GPT partitions) and the letters DOS gives them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/dos_services.hpp"

// Partition tables count in sectors of 512 bytes, but for those of 4Kn
// disks; sizes and offsets on the command line ("@@63S") in 512 always.
constexpr uint64_t table_sector_size = 512;
// The MBR's four entries (and an extended boot record's first two), and
// the fields of each.
constexpr size_t mbr_entries_offset = 0x1BE;
constexpr size_t mbr_entry_size = 16;
constexpr size_t mbr_signature_offset = 0x1FE;  // 55 AA
namespace mbr_entry_field {
constexpr size_t boot_flag = 0;  // 0x80: active
constexpr size_t type = 4;
constexpr size_t first_sector = 8;  // LBA, from the table's own sector or its extended partition
constexpr size_t sector_count = 12;
}  // namespace mbr_entry_field
constexpr uint8_t type_gpt_protective = 0xEE;

// The GPT header, in the disk's second sector, and its partition entries.
namespace gpt_header_field {
constexpr size_t signature = 0;  // "EFI PART"
constexpr size_t revision = 8;   // 1.0: 0x00010000
constexpr size_t header_size = 12;
constexpr size_t header_crc32 = 16;  // of header_size bytes, this field taken as 0
constexpr size_t header_lba = 24;    // this header's own sector
constexpr size_t entries_lba = 72;
constexpr size_t entry_count = 80;
constexpr size_t entry_size = 84;
constexpr size_t entries_crc32 = 88;
}  // namespace gpt_header_field
constexpr char gpt_signature[] = "EFI PART";  // its 8 letters, no terminator
constexpr size_t gpt_signature_size = 8;
namespace gpt_entry_field {
constexpr size_t type_guid = 0;  // 16 bytes, all 0 in an unused entry
constexpr size_t type_guid_size = 16;
constexpr size_t partition_guid = 16;
constexpr size_t first_lba = 32;
constexpr size_t last_lba = 40;  // inclusive
}  // namespace gpt_entry_field

// Logical drives read from one extended partition's chain at most.
constexpr unsigned max_logical_drives = 128;

enum class volume_place : uint8_t { whole_disk, primary, logical };

// Why a volume the table names can't be read from the disk as it is.
enum class volume_loss : uint8_t {
    none,
    past_end,           // it starts at or past the disk's end
    record_past_end,    // a logical drive whose extended boot record lies at or past the disk's end
    record_unreadable,  // a logical drive whose extended boot record can't be read
    record_unsigned,    // a logical drive whose extended boot record lacks the 55 AA signature
};

struct disk_volume {
    volume_place place = volume_place::whole_disk;
    unsigned number = 0;  // primary: its table slot from 1 (GPT: its entry from 1); logical: from 1 in chain order
    uint64_t first_sector = 0;  // on the disk
    uint64_t sector_count = 0;  // as the table gives it; a whole disk: all its sectors
    uint8_t type = 0;           // the MBR partition type; 0 for a whole disk and GPT partitions
    bool gpt = false;
    bool active = false;
    bool lettered_type = false;  // a type DOS gives a letter: FAT12/16 and FAT32 types, or a FAT GPT partition
    std::optional<content_finding> content{};  // no FAT volume but this, as the host found it: no letter
    // Lost volumes get no letter; a logical drive lost with its record starts,
    // as far as anyone can tell, at that record's sector (first_sector), and
    // counts no sectors.
    volume_loss loss = volume_loss::none;
};

struct disk_map {
    bool partitioned = false;  // a partition table, not a volume, begins the disk
    bool gpt = false;
    uint64_t disk_sectors = 0;  // the whole sectors the disk holds
    // What the tables count in: 512, or the larger sectors of a 4Kn disk. The
    // volumes' first_sector and sector_count are in these sectors.
    uint64_t sector_bytes = table_sector_size;
    std::vector<disk_volume> volumes;
    std::vector<std::string> warnings;  // sound enough to read, but not as the format asks
};

// FAT types of the MBR: 01, 04, 06, 0E (FAT12/16), 0B, 0C (FAT32).
bool is_fat_partition_type(uint8_t type);
// A FAT type with bit 4 set, as boot managers hide a partition from DOS: 11, 14, 16, 1B, 1C, 1E.
bool is_hidden_fat_partition_type(uint8_t type);
bool is_extended_partition_type(uint8_t type);

// The CRC-32 that GPT headers and entry arrays carry (that of zlib and Ethernet).
uint32_t gpt_crc32(std::span<const uint8_t> bytes);

// Reads what a disk holds. A disk whose sector 0 is a FAT boot sector is one
// volume (a superfloppy), as is one with no partition table; otherwise the
// MBR, its extended chain, or the GPT behind a protective MBR. Reads stay
// inside the disk, and a hostile table ends where it stops making sense.
disk_map read_disk_map(const sector_source& disk);

// The letter of each volume, or none.
struct volume_letter {
    size_t disk;    // index into the disks
    size_t volume;  // index into that disk's volumes
    std::optional<uint8_t> drive;
};

// DOS's order from C up over the disks in order: each disk's first active
// FAT primary (else its first one; a whole-disk volume counts as one), then
// each disk's logical drives in chain order, then each disk's remaining FAT
// primaries in table order. Letters already taken are skipped. Every volume
// is listed, the lettered in letter order, then the rest in disk and table order.
std::vector<volume_letter> assign_drive_letters(const std::vector<disk_map>& disks, const std::array<bool, 26>& taken);

// "disk 1, primary 2", "disk 2, logical 1", "disk 1, whole disk"; disk counted from 1.
std::string volume_place_text(size_t disk, const disk_volume& volume);

// For a drive mapped to the start of a partitioned disk, the refusal that
// helps: "a partitioned disk; its FAT partitions start at 63S, 2048S (use
// C=disk.img@@63S, or open the disk itself: dbtree disk.img)". Empty for any
// other drive.
std::string partitioned_disk_note(const dos_state& dos, uint8_t drive);
