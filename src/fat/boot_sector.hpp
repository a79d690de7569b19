// The boot sector of a FAT volume: where its BIOS parameter block keeps each
// field, the fields copied out, whether a sector holds a FAT boot sector at
// all, and the layout of the volume that the fields describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Byte offsets of the BIOS parameter block and the extended boot record of
// FAT12 and FAT16. FAT32 keeps its own fields from 0x24 on.
namespace boot_field {
constexpr size_t jump = 0;
constexpr size_t bytes_per_sector = 0x0B;
constexpr size_t sectors_per_cluster = 0x0D;
constexpr size_t reserved_sectors = 0x0E;
constexpr size_t fat_count = 0x10;
constexpr size_t root_entries = 0x11;
constexpr size_t total_sectors_16 = 0x13;
constexpr size_t media = 0x15;
constexpr size_t sectors_per_fat_16 = 0x16;
constexpr size_t sectors_per_track = 0x18;
constexpr size_t heads = 0x1A;
constexpr size_t hidden_sectors = 0x1C;  // where a partition starts on its disk: never used to place a volume
constexpr size_t total_sectors_32 = 0x20;
constexpr size_t extended_signature = 0x26;  // 0x29: serial, label and file-system type follow
constexpr size_t volume_serial = 0x27;
constexpr size_t volume_label = 0x2B;
constexpr size_t file_system_type = 0x36;
constexpr size_t signature = 0x1FE;  // 55 AA, in sectors of 512 bytes and more
}  // namespace boot_field

// FAT32's fields, where FAT12 and FAT16 keep their extended boot record.
namespace fat32_field {
constexpr size_t sectors_per_fat = 0x24;
constexpr size_t flags = 0x28;  // bit 7: mirroring off, only the FAT numbered in bits 0-3 is used
constexpr size_t version = 0x2A;
constexpr size_t root_cluster = 0x2C;
constexpr size_t fsinfo_sector = 0x30;
constexpr size_t backup_boot_sector = 0x32;
constexpr size_t end = 0x34;  // the first byte past the fields above
constexpr size_t volume_label = 0x47;
constexpr size_t file_system_type = 0x52;
}  // namespace fat32_field

// Bit 7 of the FAT32 flags: the FATs aren't mirrored, and only one is read.
constexpr uint16_t fat32_mirroring_off = 0x80;

// The fields as the volume stores them, copied out by offset.
struct boot_parameters {
    uint8_t jump = 0;
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint16_t reserved_sectors = 0;
    uint8_t fat_count = 0;
    uint16_t root_entries = 0;
    uint16_t total_sectors_16 = 0;
    uint32_t total_sectors_32 = 0;
    uint8_t media = 0;
    uint16_t sectors_per_fat_16 = 0;
    // FAT32 only; 0 elsewhere (their bytes belong to the extended boot record there).
    uint32_t sectors_per_fat_32 = 0;
    uint16_t fat32_flags = 0;
    uint16_t fs_version = 0;
    uint32_t root_cluster = 0;

    // The 16-bit count, or the 32-bit one when the 16-bit field holds 0.
    uint32_t total_sectors() const { return total_sectors_16 != 0 ? total_sectors_16 : total_sectors_32; }
    // FAT32 is told as drivers tell it: by a 16-bit FAT size of 0.
    bool fat32() const { return sectors_per_fat_16 == 0; }
    // The size of one FAT copy: the 16-bit field, or FAT32's 32-bit one.
    uint32_t sectors_per_fat() const { return fat32() ? sectors_per_fat_32 : sectors_per_fat_16; }
    // The FAT that is read: FAT32 with mirroring off names one, every other volume uses the first.
    uint8_t active_fat() const
    {
        return fat32() && (fat32_flags & fat32_mirroring_off) != 0 ? static_cast<uint8_t>(fat32_flags & 0x0F) : 0;
    }
};

// Fields past the end of sector read as 0.
boot_parameters read_boot_parameters(std::span<const uint8_t> sector);
// The 11-byte volume label of the extended boot record, trailing spaces
// dropped; empty when the record isn't there (no 0x29 signature).
std::string boot_sector_label(std::span<const uint8_t> sector);

// Geometry that some FAT volume can have: sectors a power of two from 128 to
// 4096 bytes, clusters a power of two, at least one reserved sector and one FAT.
bool has_fat_geometry(const boot_parameters& boot);
// A FAT boot sector as DOS made them, told from a partition table or other
// boot code: a jump (EB or E9), FAT geometry with 1 or 2 FATs, and a media
// byte of F0 or F8 to FF.
bool has_sound_bpb(std::span<const uint8_t> sector);

// The fixed format of a DOS 1.x floppy, which carries no BPB: its boot
// sector holds no sound one, and sector 1, the FAT, begins with the media
// byte of a format (FE, FC, FF or FD: 160K, 180K, 320K, 360K) and then FF FF.
// Empty for any other volume. sector_one is the start of sector 1; the
// caller still checks that the volume holds the format's total_sectors().
std::optional<boot_parameters> recognise_dos1_floppy(std::span<const uint8_t> boot,
                                                     std::span<const uint8_t> sector_one);

// Where the areas of a FAT volume lie, in sectors from its boot sector.
// Counted in 64 bits: FAT32's 32-bit FAT size times the FAT count can pass 32.
struct volume_layout {
    uint64_t fat_start = 0;     // the FAT that is read: the first, behind the reserved sectors, or FAT32's active one
    uint64_t root_start = 0;    // FAT12/FAT16; on FAT32 the data area's start, the root being a chain
    uint32_t root_sectors = 0;  // whole sectors; a part-filled last one counts; 0 on FAT32
    uint64_t first_data_sector = 0;  // cluster 2
    uint32_t cluster_count = 0;      // data clusters: numbers 2 to cluster_count + 1
    uint8_t fat_bits = 12;
};

// Fewer data clusters than this make a FAT of 12-bit entries, fewer than the
// second one of 16-bit entries, as the FAT standard decides.
constexpr uint32_t fat16_min_clusters = 4085;
constexpr uint32_t fat32_min_clusters = 65525;
// FAT32's 28-bit entries number clusters up to 0x0FFFFFF6; the values above are marks.
constexpr uint32_t fat32_max_clusters = 0x0FFFFFF5;

// The layout of geometry that has_fat_geometry accepts. The FAT width is 32
// when the 16-bit FAT size is 0, and otherwise comes from the count of data
// clusters; a volume whose areas pass its end has no clusters.
volume_layout layout_of_volume(const boot_parameters& boot);
