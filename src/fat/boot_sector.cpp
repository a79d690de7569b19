// Boot-sector fields, the tests of a FAT boot sector, DOS 1.x's fixed
// floppy formats, and the layout of a volume.
#include "fat/boot_sector.hpp"

#include <algorithm>
#include <bit>

#include "fat/little_endian.hpp"

namespace {

uint8_t field8(std::span<const uint8_t> sector, size_t offset)
{
    return offset < sector.size() ? sector[offset] : 0;
}

uint16_t field16(std::span<const uint8_t> sector, size_t offset)
{
    return offset + 2 <= sector.size() ? load_le16(sector.data(), offset) : 0;
}

uint32_t field32(std::span<const uint8_t> sector, size_t offset)
{
    return offset + 4 <= sector.size() ? load_le32(sector.data(), offset) : 0;
}

bool is_media_byte(uint8_t media)
{
    return media == 0xF0 || media >= 0xF8;
}

struct dos1_format {
    uint8_t media;
    uint16_t total_sectors;
    uint8_t sectors_per_cluster;
    uint16_t root_entries;
    uint16_t sectors_per_fat;
};

// 160K and 180K single-sided, 320K and 360K double-sided 5.25-inch floppies.
constexpr dos1_format dos1_formats[] = {
    {0xFE, 320, 1, 64, 1},
    {0xFC, 360, 1, 64, 2},
    {0xFF, 640, 2, 112, 1},
    {0xFD, 720, 2, 112, 2},
};

}  // namespace

boot_parameters read_boot_parameters(std::span<const uint8_t> sector)
{
    boot_parameters boot;
    boot.jump = field8(sector, boot_field::jump);
    boot.bytes_per_sector = field16(sector, boot_field::bytes_per_sector);
    boot.sectors_per_cluster = field8(sector, boot_field::sectors_per_cluster);
    boot.reserved_sectors = field16(sector, boot_field::reserved_sectors);
    boot.fat_count = field8(sector, boot_field::fat_count);
    boot.root_entries = field16(sector, boot_field::root_entries);
    boot.total_sectors_16 = field16(sector, boot_field::total_sectors_16);
    boot.total_sectors_32 = field32(sector, boot_field::total_sectors_32);
    boot.media = field8(sector, boot_field::media);
    boot.sectors_per_fat_16 = field16(sector, boot_field::sectors_per_fat_16);
    if (boot.fat32()) {
        boot.sectors_per_fat_32 = field32(sector, fat32_field::sectors_per_fat);
        boot.fat32_flags = field16(sector, fat32_field::flags);
        boot.fs_version = field16(sector, fat32_field::version);
        boot.root_cluster = field32(sector, fat32_field::root_cluster);
    }
    return boot;
}

std::string boot_sector_label(std::span<const uint8_t> sector)
{
    // FAT32 keeps its extended boot record 28 bytes further on.
    const bool fat32 = read_boot_parameters(sector).fat32();
    const size_t shift = fat32 ? 0x1C : 0;
    const size_t label = boot_field::volume_label + shift;
    if (field8(sector, boot_field::extended_signature + shift) != 0x29 || label + 11 > sector.size())
        return {};
    std::string text(reinterpret_cast<const char*>(sector.data() + label), 11);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool has_fat_geometry(const boot_parameters& boot)
{
    return boot.bytes_per_sector >= 128 && boot.bytes_per_sector <= 4096 &&
        std::has_single_bit(boot.bytes_per_sector) && std::has_single_bit(boot.sectors_per_cluster) &&
        boot.reserved_sectors != 0 && boot.fat_count != 0;
}

bool has_sound_bpb(std::span<const uint8_t> sector)
{
    const boot_parameters boot = read_boot_parameters(sector);
    return (boot.jump == 0xEB || boot.jump == 0xE9) && has_fat_geometry(boot) && boot.fat_count <= 2 &&
        is_media_byte(boot.media);
}

std::optional<boot_parameters> recognise_dos1_floppy(std::span<const uint8_t> boot, std::span<const uint8_t> sector_one)
{
    if (has_sound_bpb(boot) || sector_one.size() < 3 || sector_one[1] != 0xFF || sector_one[2] != 0xFF)
        return std::nullopt;
    for (const dos1_format& format : dos1_formats) {
        if (format.media != sector_one[0])
            continue;
        boot_parameters fields;
        fields.bytes_per_sector = 512;
        fields.sectors_per_cluster = format.sectors_per_cluster;
        fields.reserved_sectors = 1;
        fields.fat_count = 2;
        fields.root_entries = format.root_entries;
        fields.total_sectors_16 = format.total_sectors;
        fields.media = format.media;
        fields.sectors_per_fat_16 = format.sectors_per_fat;
        return fields;
    }
    return std::nullopt;
}

volume_layout layout_of_volume(const boot_parameters& boot)
{
    volume_layout layout;
    const uint32_t sector = boot.bytes_per_sector;
    const uint64_t fat_size = boot.sectors_per_fat();
    layout.fat_start = boot.reserved_sectors + uint64_t{boot.active_fat()} * fat_size;
    // At most 65,535 + 255 x (2^32 - 1) + 16,383 sectors: inside 64 bits.
    layout.root_start = boot.reserved_sectors + uint64_t{boot.fat_count} * fat_size;
    layout.root_sectors = sector == 0 ? 0 : (uint32_t{boot.root_entries} * 32 + sector - 1) / sector;
    layout.first_data_sector = layout.root_start + layout.root_sectors;
    const uint32_t total = boot.total_sectors();
    if (boot.sectors_per_cluster != 0 && total > layout.first_data_sector)
        layout.cluster_count = static_cast<uint32_t>((total - layout.first_data_sector) / boot.sectors_per_cluster);
    if (boot.fat32())
        layout.fat_bits = 32;
    else
        layout.fat_bits = layout.cluster_count < fat16_min_clusters ? 12 : 16;
    return layout;
}
