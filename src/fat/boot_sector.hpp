// The boot sector of a FAT volume: where its BIOS parameter block keeps each
// field, the fields copied out, whether a sector holds a FAT boot sector at
// all, and the layout of the volume that the fields describe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Byte offsets of the BIOS parameter block and the extended boot record of
// FAT12 and FAT16. FAT32 keeps its own fields from 0x24 on, and its extended
// boot record behind them.
namespace boot_field {
constexpr size_t jump = 0;      // 3 bytes: EB xx 90, or E9 xx xx
constexpr size_t oem_name = 3;  // 8 bytes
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
constexpr size_t drive_number = 0x24;
constexpr size_t extended_signature = 0x26;  // 0x29: serial, label and file-system type follow
constexpr size_t volume_serial = 0x27;
constexpr size_t volume_label = 0x2B;      // 11 bytes, space-filled
constexpr size_t file_system_type = 0x36;  // 8 bytes: "FAT12   ", "FAT16   "
constexpr size_t signature = 0x1FE;        // 55 AA, in sectors of 512 bytes and more
}  // namespace boot_field

// FAT32's fields, where FAT12 and FAT16 keep their extended boot record, and
// that record 28 bytes further on.
namespace fat32_field {
constexpr size_t sectors_per_fat = 0x24;
constexpr size_t flags = 0x28;  // bit 7: mirroring off, only the FAT numbered in bits 0-3 is used
constexpr size_t version = 0x2A;
constexpr size_t root_cluster = 0x2C;
constexpr size_t fsinfo_sector = 0x30;
constexpr size_t backup_boot_sector = 0x32;
constexpr size_t end = 0x34;  // the first byte past the fields above
constexpr size_t drive_number = 0x40;
constexpr size_t extended_signature = 0x42;
constexpr size_t volume_serial = 0x43;
constexpr size_t volume_label = 0x47;
constexpr size_t file_system_type = 0x52;  // "FAT32   "
}  // namespace fat32_field

constexpr uint8_t extended_boot_signature = 0x29;
constexpr uint8_t boot_signature_low = 0x55, boot_signature_high = 0xAA;
constexpr size_t volume_label_size = 11;
constexpr size_t file_system_type_size = 8;

// Bit 7 of the FAT32 flags: the FATs aren't mirrored, and only one is read.
constexpr uint16_t fat32_mirroring_off = 0x80;

// FSInfo, FAT32's sector of free-space hints (in the reserved area, at the
// sector fat32_field::fsinfo_sector names): three signatures and two counts.
namespace fsinfo_field {
constexpr size_t lead_signature = 0;      // "RRaA"
constexpr size_t struct_signature = 484;  // "rrAa"
constexpr size_t free_count = 488;        // 0xFFFFFFFF: not known
constexpr size_t next_free = 492;         // where to look for a free cluster; 0xFFFFFFFF: not known
constexpr size_t trail_signature = 508;   // 00 00 55 AA
constexpr size_t end = 512;
}  // namespace fsinfo_field
constexpr uint32_t fsinfo_lead_signature = 0x41615252;
constexpr uint32_t fsinfo_struct_signature = 0x61417272;
constexpr uint32_t fsinfo_trail_signature = 0xAA550000;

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
    uint16_t sectors_per_track = 0;
    uint16_t heads = 0;
    uint32_t hidden_sectors = 0;
    // FAT32 only; 0 elsewhere (their bytes belong to the extended boot record there).
    uint32_t sectors_per_fat_32 = 0;
    uint16_t fat32_flags = 0;
    uint16_t fs_version = 0;
    uint32_t root_cluster = 0;
    uint16_t fsinfo_sector = 0;
    uint16_t backup_boot_sector = 0;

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
    bool operator==(const boot_parameters&) const = default;
};

// Fields past the end of sector read as 0.
boot_parameters read_boot_parameters(std::span<const uint8_t> sector);

// The extended boot record DOS 4 added: where FAT12 and FAT16 keep it, or
// behind FAT32's own fields.
struct boot_record {
    uint8_t drive_number = 0;  // 0x80 for a hard disk, 0 for a floppy
    uint32_t volume_serial = 0;
    std::array<uint8_t, volume_label_size> volume_label{};  // space-filled
    std::array<uint8_t, file_system_type_size> file_system_type{};
    bool operator==(const boot_record&) const = default;
};
// The record of a FAT32 sector (told by its fields) or of a FAT12/16 one;
// empty when the sector holds none (no 0x29 signature) or is too short.
std::optional<boot_record> read_boot_record(std::span<const uint8_t> sector);
// The 11-byte volume label of the extended boot record, trailing spaces
// dropped; empty when the record isn't there (no 0x29 signature).
std::string boot_sector_label(std::span<const uint8_t> sector);

// The writers the image builder uses, the readers' mirror. write_boot_sector
// stores a short jump to the boot code behind the record, the OEM name
// DOS 5 (or, on FAT32, Windows) writes, every field of the BIOS parameter
// block and, when the 16-bit FAT size is 0, FAT32's fields; a sector of 512
// bytes or more also gets the 55 AA signature. The sector must hold at
// least fat32_field::file_system_type + 8 bytes.
void write_boot_sector(std::span<uint8_t> sector, const boot_parameters& fields);
// The record where the fields put it (behind FAT32's fields on FAT32), with its 0x29 signature.
void write_boot_record(std::span<uint8_t> sector, const boot_parameters& fields, const boot_record& record);
// An FSInfo sector of fsinfo_field::end bytes with its signatures and two counts.
void write_fsinfo(std::span<uint8_t> sector, uint32_t free_count, uint32_t next_free);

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

// A volume as it is read: its sector and cluster sizes, where its areas
// lie in sectors from its boot sector, and the width of its FAT. Counted in
// 64 bits: FAT32's 32-bit FAT size times the FAT count can pass 32. Worked
// out once, when a volume opens.
struct volume_layout {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint8_t fat_bits = 12;
    uint64_t fat_start = 0;     // the FAT that is read: the first, behind the reserved sectors, or FAT32's active one
    uint32_t fat_sectors = 0;   // of one FAT copy
    uint64_t root_start = 0;    // FAT12/FAT16; on FAT32 the data area's start, the root being a chain
    uint32_t root_sectors = 0;  // whole sectors; a part-filled last one counts; 0 on FAT32
    uint16_t root_entries = 0;  // its slots; the last sector may hold more, which aren't read
    uint64_t first_data_sector = 0;  // cluster 2
    uint32_t cluster_count = 0;      // data clusters: numbers 2 to cluster_count + 1
    uint32_t root_cluster = 0;       // FAT32: where the root's chain starts; 0 for an empty root
};

// Fewer data clusters than this make a FAT of 12-bit entries, fewer than the
// second one of 16-bit entries, as the FAT standard decides.
constexpr uint32_t fat16_min_clusters = 4085;
constexpr uint32_t fat32_min_clusters = 65525;
// FAT32's 28-bit entries number clusters up to 0x0FFFFFF6; the values above are marks.
constexpr uint32_t fat32_max_clusters = 0x0FFFFFF5;
// The width those counts give a FAT of cluster_count data clusters: 12, 16 or 32.
uint8_t standard_fat_bits(uint32_t cluster_count);

// The layout of geometry that has_fat_geometry accepts. The FAT width is 32
// when the 16-bit FAT size is 0, and otherwise comes from the count of data
// clusters; a volume whose areas pass its end has no clusters.
volume_layout layout_of_volume(const boot_parameters& boot);
// Whether cluster names a cluster of the data area.
inline bool is_data_cluster(const volume_layout& layout, uint32_t cluster)
{
    return cluster >= 2 && cluster - 2 < layout.cluster_count;
}
// The first sector of a data cluster, from the volume's boot sector.
inline uint64_t cluster_first_sector(const volume_layout& layout, uint32_t cluster)
{
    return layout.first_data_sector + uint64_t{cluster - 2} * layout.sectors_per_cluster;
}
