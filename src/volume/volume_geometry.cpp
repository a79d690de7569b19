// Volume geometry: the boot sector's fields, the layout derived from them,
// which volumes are refused, the FAT in memory and the lookup in it.
#include "volume/volume_geometry.hpp"

#include <bit>
#include <cstdio>

namespace {

constexpr size_t bytes_per_sector_offset = 11;
constexpr size_t sectors_per_cluster_offset = 13;
constexpr size_t reserved_sectors_offset = 14;
constexpr size_t fat_count_offset = 16;
constexpr size_t root_entries_offset = 17;
constexpr size_t total_sectors_offset = 19;
constexpr size_t sectors_per_fat_offset = 22;
constexpr size_t total_sectors_32_offset = 32;

// Fewer clusters than this make a FAT of 12-bit entries, as the FAT standard decides.
constexpr uint32_t fat16_min_clusters = 4085;

std::string format(const char* pattern, unsigned value)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Why the boot sector describes a volume this reader can't read right, or
// empty when it can. Each limit is one the layout arithmetic relies on.
std::string refusal(const volume_state& volume)
{
    const uint16_t sector = bytes_per_sector(volume);
    const uint8_t cluster = sectors_per_cluster(volume);
    // Sectors below 128 bytes are no drive's: it would read 512-byte sectors.
    if (sector < 128 || !std::has_single_bit(sector) || sector > 512)
        return format("unsupported sector size (%u bytes)", sector);
    if (cluster == 0 || !std::has_single_bit(cluster) || cluster > 128)
        return format("unsupported cluster size (%u sectors)", cluster);
    if (total_sectors(volume) == 0) {
        // FAT32 keeps its FAT size and root elsewhere, and counts its sectors in 32 bits.
        if (sectors_per_fat(volume) == 0 && root_entries(volume) == 0)
            return "FAT32 volumes are not read";
        const uint32_t large = uint32_t{volume.boot_sector[total_sectors_32_offset]} |
            uint32_t{volume.boot_sector[total_sectors_32_offset + 1]} << 8 |
            uint32_t{volume.boot_sector[total_sectors_32_offset + 2]} << 16 |
            uint32_t{volume.boot_sector[total_sectors_32_offset + 3]} << 24;
        return format("volume too large (%u sectors; at most 65535 are read)", large);
    }
    if (volume.reserved_sectors == 0)
        return "no reserved sector for the boot sector";
    if (fat_count(volume) == 0)
        return "no FAT";
    if (fat_count(volume) > 127)
        return format("unsupported FAT count (%u)", fat_count(volume));
    if (sectors_per_fat(volume) == 0)
        return "empty FAT";
    if (uint32_t{sectors_per_fat(volume)} * sector >= 65536)
        return format("FAT too large (%u sectors)", sectors_per_fat(volume));
    if (root_entries(volume) == 0)
        return "no root directory";
    if (uint32_t{root_entries(volume)} * 32 % sector != 0)
        return format("root directory of %u entries does not fill whole sectors", root_entries(volume));
    const uint32_t data_start = uint32_t{volume.reserved_sectors} +
        uint32_t{fat_count(volume)} * sectors_per_fat(volume) + uint32_t{root_entries(volume)} * 32 / sector;
    if (data_start > 65535)
        return "layout does not fit in 65535 sectors";
    if (data_start >= total_sectors(volume) || (total_sectors(volume) - data_start) / cluster == 0)
        return "no data area";
    return {};
}

}  // namespace

uint16_t load_le16(const uint8_t* bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint16_t bytes_per_sector(const volume_state& volume)
{
    return load_le16(volume.boot_sector.data(), bytes_per_sector_offset);
}
uint8_t sectors_per_cluster(const volume_state& volume)
{
    return volume.boot_sector[sectors_per_cluster_offset];
}
uint8_t fat_count(const volume_state& volume)
{
    return volume.boot_sector[fat_count_offset];
}
uint16_t root_entries(const volume_state& volume)
{
    return load_le16(volume.boot_sector.data(), root_entries_offset);
}
uint16_t total_sectors(const volume_state& volume)
{
    return load_le16(volume.boot_sector.data(), total_sectors_offset);
}
uint16_t sectors_per_fat(const volume_state& volume)
{
    return load_le16(volume.boot_sector.data(), sectors_per_fat_offset);
}

std::string volume_failure_message(uint8_t drive, const open_result& result)
{
    const char letter = static_cast<char>('A' + drive);
    char text[160];
    if (result.outcome == open_outcome::read_error)
        std::snprintf(text, sizeof text, "\ndrive %c: read error # %X\n", letter, unsigned{result.error_value});
    else
        std::snprintf(text, sizeof text, "\ndrive %c: %s\n", letter, result.reason.c_str());
    return text;
}

open_result open_volume(uint8_t drive, volume_state& volume, dos_state& dos)
{
    volume = volume_state{};
    const disk_result boot = absolute_read(dos, drive, 1, 0, volume.boot_sector);
    if (!boot.ok)
        return {open_outcome::read_error, boot.error_value, {}};

    volume.reserved_sectors = load_le16(volume.boot_sector.data(), reserved_sectors_offset);
    if (std::string reason = refusal(volume); !reason.empty())
        return {open_outcome::refused, 0, std::move(reason)};

    // refusal() has made sure that none of these wraps.
    const uint16_t sector = bytes_per_sector(volume);
    volume.root_start = static_cast<uint16_t>(volume.reserved_sectors + fat_count(volume) * sectors_per_fat(volume));
    volume.root_sectors = static_cast<uint16_t>(uint32_t{root_entries(volume)} * 32 / sector);
    volume.first_data_sector = static_cast<uint16_t>(volume.root_start + volume.root_sectors);
    const uint32_t clusters = (total_sectors(volume) - volume.first_data_sector) / sectors_per_cluster(volume);
    volume.cluster_count = static_cast<uint16_t>(clusters);
    volume.fat16 = clusters >= fat16_min_clusters;

    volume.fat_table.assign(size_t{sectors_per_fat(volume)} * sector, 0);
    // A FAT that can't be read is not reported; it reads as free, so every chain ends at its first cluster.
    if (!absolute_read(dos, drive, sectors_per_fat(volume), volume.reserved_sectors, volume.fat_table).ok)
        std::fill(volume.fat_table.begin(), volume.fat_table.end(), uint8_t{0});
    return {};
}

uint16_t next_cluster(const volume_state& volume, uint16_t c)
{
    const std::vector<uint8_t>& fat = volume.fat_table;
    if (volume.fat16) {
        const size_t offset = size_t{c} * 2;
        if (offset + 1 >= fat.size())
            return 0;
        const uint16_t entry = load_le16(fat.data(), offset);
        return entry >= 0xFFF8 ? 0 : entry;
    }
    const size_t offset = size_t{c} * 3 / 2;
    if (offset + 1 >= fat.size())
        return 0;
    const uint16_t word = load_le16(fat.data(), offset);
    const uint16_t entry = (c & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0x0FFF);
    return entry >= 0xFF8 ? 0 : entry;
}

bool is_data_cluster(const volume_state& volume, uint16_t c)
{
    return c >= 2 && uint32_t{c} < uint32_t{volume.cluster_count} + 2;
}
