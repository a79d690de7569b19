/*
 * Builds partitioned disks as plain byte vectors: blank_disk allocates one, and the other
 * functions write into it in place at a sector times 512. put_extended_chain lays down its records
 * through put_table, and the start sectors it returns are where put_volume can then place the
 * logical drives' contents.
 */
#include "support/disks.hpp"

#include <algorithm>

#include "fat/little_endian.hpp"

std::vector<uint8_t> blank_disk(uint64_t sectors)
{
    return std::vector<uint8_t>(sectors * 512, 0);
}

void put_table(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<table_entry>& entries)
{
    uint8_t* base = disk.data() + sector * 512;
    for (size_t slot = 0; slot < entries.size() && slot < 4; ++slot) {
        uint8_t* entry = base + 0x1BE + slot * 16;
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
        // The drive's start counts from its own record, and its size fills the rest of the stride,
        // so stride must be larger than first_gap or the unsigned subtraction wraps.
        std::vector<table_entry> entries{{type, first_gap, stride - first_gap}};
        // Links count from extended_start, not from the record holding them: with a stride of
        // 1000, record 0 links to 1000 and record 1 to 2000. The last record gets no link, which
        // ends the chain.
        if (index + 1 < drives)
            entries.push_back({0x05, (index + 1) * stride, stride});
        put_table(disk, record, entries);
        starts.push_back(uint64_t{record} + first_gap);
    }
    return starts;
}

void put_volume(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<uint8_t>& volume)
{
    const size_t at = static_cast<size_t>(sector * 512);
    // The copy is cut at the disk's end: 10 sectors put at sector 95 of a 100-sector disk copy
    // only 5.
    std::copy_n(volume.begin(), std::min(volume.size(), disk.size() - std::min(disk.size(), at)), disk.begin() + at);
}
