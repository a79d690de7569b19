// Partition tables and GPTs written into disks in memory.
#include "fatimage/disk_image.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "dos/partitions.hpp"
#include "fat/little_endian.hpp"

namespace {

constexpr size_t sector_bytes = table_sector_size;
constexpr uint32_t gpt_header_size = 92;
constexpr uint32_t gpt_entry_size = 128;

// The sector's bytes, or an empty span when the disk doesn't hold it whole.
std::span<uint8_t> sector_of(std::vector<uint8_t>& disk, uint64_t sector)
{
    if (sector >= disk.size() / sector_bytes)
        return {};
    return std::span(disk).subspan(static_cast<size_t>(sector * sector_bytes), sector_bytes);
}

}  // namespace

std::vector<uint8_t> blank_disk(uint64_t sectors)
{
    return std::vector<uint8_t>(static_cast<size_t>(sectors * sector_bytes), 0);
}

void put_table(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<table_entry>& entries)
{
    const std::span<uint8_t> base = sector_of(disk, sector);
    if (base.empty())
        return;
    for (size_t slot = 0; slot < entries.size() && slot < 4; ++slot) {
        uint8_t* entry = base.data() + 0x1BE + slot * 16;
        entry[0] = entries[slot].boot_flag;
        entry[4] = entries[slot].type;
        store_le32(entry, 8, entries[slot].first_sector);
        store_le32(entry, 12, entries[slot].sector_count);
    }
    base[510] = 0x55;
    base[511] = 0xAA;
}

std::vector<uint64_t> put_extended_chain(std::vector<uint8_t>& disk, uint32_t extended_start, unsigned drives,
                                         uint32_t stride, uint8_t type, uint32_t first_gap)
{
    std::vector<uint64_t> starts;
    for (unsigned index = 0; index < drives; ++index) {
        const uint32_t record = extended_start + index * stride;
        std::vector<table_entry> entries{{type, first_gap, stride - first_gap}};
        if (index + 1 < drives)
            entries.push_back({0x05, (index + 1) * stride, stride});
        put_table(disk, record, entries);
        starts.push_back(uint64_t{record} + first_gap);
    }
    return starts;
}

void put_volume(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<uint8_t>& volume)
{
    const uint64_t at = sector * sector_bytes;
    if (at >= disk.size())
        return;
    const size_t count = std::min<size_t>(volume.size(), disk.size() - static_cast<size_t>(at));
    std::copy_n(volume.begin(), count, disk.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_gpt(std::vector<uint8_t>& disk, const std::vector<gpt_partition>& partitions, uint32_t entry_count)
{
    const uint64_t disk_sectors = disk.size() / sector_bytes;
    const uint64_t entry_sectors = (uint64_t{entry_count} * gpt_entry_size + sector_bytes - 1) / sector_bytes;
    if (disk_sectors < 2 + entry_sectors)
        return;
    put_table(disk, 0, {{0xEE, 1, static_cast<uint32_t>(std::min<uint64_t>(disk_sectors - 1, UINT32_MAX))}});

    const std::span<uint8_t> entries = std::span(disk).subspan(2 * sector_bytes, size_t{entry_count} * gpt_entry_size);
    for (size_t k = 0; k < partitions.size() && k < entry_count; ++k) {
        uint8_t* entry = entries.data() + k * gpt_entry_size;
        entry[0] = 0xA2;  // any type GUID that isn't all zero
        entry[16] = static_cast<uint8_t>(k + 1);
        store_le64(entry, 32, partitions[k].first_sector);
        store_le64(entry, 40, partitions[k].last_sector);
    }

    uint8_t* header = sector_of(disk, 1).data();
    std::memcpy(header, "EFI PART", 8);
    store_le32(header, 8, 0x00010000);  // revision 1.0
    store_le32(header, 12, gpt_header_size);
    store_le32(header, 24, 1);  // this header's own sector
    store_le32(header, 72, 2);  // the entries' first sector
    store_le32(header, 80, entry_count);
    store_le32(header, 84, gpt_entry_size);
    store_le32(header, 88, gpt_crc32(entries));
    store_le32(header, 16, 0);  // the header's CRC is taken with its own field at 0
    store_le32(header, 16, gpt_crc32({header, gpt_header_size}));
}
