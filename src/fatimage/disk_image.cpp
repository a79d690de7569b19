// Partition tables and GPTs written into disks in memory.
#include "fatimage/disk_image.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "dos/partitions.hpp"
#include "fat/boot_sector.hpp"
#include "fat/little_endian.hpp"

namespace {

// Lays out partition structures directly in a byte vector that stands for the disk. put_table is
// the shared step: put_extended_chain calls it for each record and put_gpt calls it for the
// protective MBR. Bounds are checked before writing, and a structure that doesn't fit is left out
// without an error. Fields that no function sets keep what the disk held, so a disk from
// blank_disk has zeros there.
constexpr uint32_t gpt_header_size = 92;
constexpr uint32_t gpt_entry_size = 128;

// The sector's bytes, or an empty span when the disk doesn't hold it whole.
std::span<uint8_t> sector_of(std::vector<uint8_t>& disk, uint64_t sector, uint64_t sector_bytes)
{
    // Dividing the disk size, rather than multiplying the sector, can't overflow for a huge sector
    // number. A partial sector at the end doesn't count: 1,000 bytes hold one sector of 512, so
    // sector 1 gives an empty span.
    if (sector >= disk.size() / sector_bytes)
        return {};
    return std::span(disk).subspan(static_cast<size_t>(sector * sector_bytes), sector_bytes);
}

}  // namespace

std::vector<uint8_t> blank_disk(uint64_t sectors, uint64_t sector_bytes)
{
    return std::vector<uint8_t>(static_cast<size_t>(sectors * sector_bytes), 0);
}

void put_table(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<table_entry>& entries,
               uint64_t sector_bytes)
{
    const std::span<uint8_t> base = sector_of(disk, sector, sector_bytes);
    if (base.empty())
        return;
    // Entries past the fourth are dropped, and slots without an entry keep their bytes.
    for (size_t slot = 0; slot < entries.size() && slot < 4; ++slot) {
        uint8_t* entry = base.data() + mbr_entries_offset + slot * mbr_entry_size;
        entry[mbr_entry_field::boot_flag] = entries[slot].boot_flag;
        entry[mbr_entry_field::type] = entries[slot].type;
        store_le32(entry, mbr_entry_field::first_sector, entries[slot].first_sector);
        store_le32(entry, mbr_entry_field::sector_count, entries[slot].sector_count);
    }
    base[mbr_signature_offset] = boot_signature_low;
    base[mbr_signature_offset + 1] = boot_signature_high;
}

std::vector<uint64_t> put_extended_chain(std::vector<uint8_t>& disk, uint32_t extended_start, unsigned drives,
                                         uint32_t stride, uint8_t type, uint32_t first_gap)
{
    std::vector<uint64_t> starts;
    for (unsigned index = 0; index < drives; ++index) {
        const uint32_t record = extended_start + index * stride;
        std::vector<table_entry> entries{{type, first_gap, stride - first_gap}};
        // The link counts from extended_start, while the drive's own entry counts from its record.
        // With extended_start 1000, stride 500 and first_gap 63, the second record lies at 1500,
        // is linked as 500, and its drive starts at 1563. The last record gets no link, which ends
        // the chain.
        if (index + 1 < drives)
            entries.push_back({0x05, (index + 1) * stride, stride});
        put_table(disk, record, entries);
        starts.push_back(uint64_t{record} + first_gap);
    }
    return starts;
}

void put_volume(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<uint8_t>& volume, uint64_t sector_bytes)
{
    const uint64_t at = sector * sector_bytes;
    // Returning here keeps the subtraction below from wrapping.
    if (at >= disk.size())
        return;
    const size_t count = std::min<size_t>(volume.size(), disk.size() - static_cast<size_t>(at));
    std::copy_n(volume.begin(), count, disk.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_gpt(std::vector<uint8_t>& disk, const std::vector<gpt_partition>& partitions, uint32_t entry_count,
             uint64_t sector_bytes)
{
    const uint64_t disk_sectors = disk.size() / sector_bytes;
    // Rounded up to whole sectors: 128 entries take 16,384 bytes, or 32 sectors of 512, so with
    // the MBR and the header the disk needs at least 34.
    const uint64_t entry_sectors = (uint64_t{entry_count} * gpt_entry_size + sector_bytes - 1) / sector_bytes;
    if (disk_sectors < 2 + entry_sectors)
        return;
    put_table(disk, 0,
              {{type_gpt_protective, 1, static_cast<uint32_t>(std::min<uint64_t>(disk_sectors - 1, UINT32_MAX))}},
              sector_bytes);

    const std::span<uint8_t> entries = std::span(disk).subspan(2 * sector_bytes, size_t{entry_count} * gpt_entry_size);
    for (size_t k = 0; k < partitions.size() && k < entry_count; ++k) {
        uint8_t* entry = entries.data() + k * gpt_entry_size;
        entry[gpt_entry_field::type_guid] = 0xA2;  // any type GUID that isn't all zero
        entry[gpt_entry_field::partition_guid] = static_cast<uint8_t>(k + 1);
        store_le64(entry, gpt_entry_field::first_lba, partitions[k].first_sector);
        store_le64(entry, gpt_entry_field::last_lba, partitions[k].last_sector);
    }

    uint8_t* header = sector_of(disk, 1, sector_bytes).data();
    std::memcpy(header + gpt_header_field::signature, gpt_signature, gpt_signature_size);
    store_le32(header, gpt_header_field::revision, 0x00010000);  // 1.0
    store_le32(header, gpt_header_field::header_size, gpt_header_size);
    store_le32(header, gpt_header_field::header_lba, 1);
    store_le32(header, gpt_header_field::entries_lba, 2);
    store_le32(header, gpt_header_field::entry_count, entry_count);
    store_le32(header, gpt_header_field::entry_size, gpt_entry_size);
    // This CRC covers all entry_count entries, unused ones included, so they must be filled in
    // first. The header's CRC covers this value in turn and is stored last.
    store_le32(header, gpt_header_field::entries_crc32, gpt_crc32(entries));
    store_le32(header, gpt_header_field::header_crc32, 0);  // the header's CRC is taken with its own field at 0
    store_le32(header, gpt_header_field::header_crc32, gpt_crc32({header, gpt_header_size}));
}
