// Partition tables (MBR, extended boot records, GPT) read through a disk's
// sector source, and DOS's drive lettering over the volumes they hold.
#include "dos/partitions.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "fat/boot_sector.hpp"
#include "fat/little_endian.hpp"

namespace {

using table_sector = std::array<uint8_t, table_sector_size>;

// A disk as its tables count it: in sectors of 512 bytes, or of 4,096 on
// a 4Kn disk. A table sector's fields lie in its first 512 bytes.
struct table_disk {
    const sector_source& source;
    uint64_t sector_bytes = table_sector_size;
    uint64_t sectors() const { return source.size_bytes() / sector_bytes; }
};

// The GPT header and its bounds: the header fits its sector, entries are at
// least 128 bytes, and the entry array (read whole) is at most 1 MiB.
constexpr uint32_t gpt_min_header_size = 92;
constexpr uint32_t gpt_min_entry_size = 128;
constexpr uint64_t gpt_max_entry_bytes = 1 << 20;

struct mbr_entry {
    uint8_t boot_flag;
    uint8_t type;
    uint32_t first_sector;  // LBA; CHS is never used
    uint32_t sector_count;
};

mbr_entry entry_at(const table_sector& sector, unsigned slot)
{
    const uint8_t* entry = sector.data() + mbr_entries_offset + slot * mbr_entry_size;
    return {entry[mbr_entry_field::boot_flag], entry[mbr_entry_field::type],
            load_le32(entry, mbr_entry_field::first_sector), load_le32(entry, mbr_entry_field::sector_count)};
}

bool has_signature(const table_sector& sector)
{
    return sector[mbr_signature_offset] == boot_signature_low &&
        sector[mbr_signature_offset + 1] == boot_signature_high;
}

bool read_table_sector(const table_disk& disk, uint64_t sector, table_sector& into)
{
    const uint64_t sectors = disk.sectors();
    return sector < sectors && disk.source.read_at(sector * disk.sector_bytes, into);
}

// An MBR: the signature, every boot flag 00 or 80, and at least one entry
// in use (a table of four empty entries partitions nothing: a blank or
// damaged boot sector holds one as well).
bool is_mbr(const table_sector& sector)
{
    if (!has_signature(sector))
        return false;
    bool used = false;
    for (unsigned slot = 0; slot < 4; ++slot) {
        const mbr_entry entry = entry_at(sector, slot);
        if (entry.boot_flag != 0x00 && entry.boot_flag != 0x80)
            return false;
        used = used || entry.type != 0;
    }
    return used;
}

bool has_fat_boot_sector(const table_disk& disk, uint64_t sector)
{
    table_sector boot{};
    return read_table_sector(disk, sector, boot) && has_sound_bpb(boot);
}

// Why the record at sector ends the chain, read into sector; none when it
// is sound. The first record of zeros is an extended partition that holds
// no logical drive yet, and ends the chain with nothing lost (empty).
volume_loss read_chain_record(const table_disk& disk, uint64_t record, bool first, table_sector& sector,
                              bool& empty)
{
    empty = false;
    if (record >= disk.sectors())
        return volume_loss::record_past_end;
    if (!disk.source.read_at(record * disk.sector_bytes, sector))
        return volume_loss::record_unreadable;
    if (has_signature(sector))
        return volume_loss::none;
    empty = first && std::all_of(sector.begin(), sector.end(), [](uint8_t byte) { return byte == 0; });
    return volume_loss::record_unsigned;
}

// The logical drives of the extended partition at extended_start: a chain of
// extended boot records. Each record's first entry is a logical drive,
// placed from the record's own sector; its second links to the next record,
// placed from the start of the extended partition. A link that doesn't lead
// forward (a loop, or backwards) ends the chain, as does a record that can't
// be read or lacks the signature: the logical drive it would hold is kept
// as lost, to be named.
void read_extended_chain(const table_disk& disk, uint64_t extended_start, disk_map& map)
{
    uint64_t record = extended_start;
    unsigned logical = 0;
    for (unsigned records = 0; records < max_logical_drives; ++records) {
        table_sector sector{};
        bool empty = false;
        if (const volume_loss loss = read_chain_record(disk, record, records == 0, sector, empty);
            loss != volume_loss::none) {
            if (!empty)
                map.volumes.push_back(
                    {.place = volume_place::logical, .number = ++logical, .first_sector = record, .loss = loss});
            return;
        }
        const mbr_entry drive = entry_at(sector, 0);
        if (drive.type != 0 && !is_extended_partition_type(drive.type)) {
            map.volumes.push_back({.place = volume_place::logical,
                                   .number = ++logical,
                                   .first_sector = record + drive.first_sector,
                                   .sector_count = drive.sector_count,
                                   .type = drive.type,
                                   .lettered_type = is_fat_partition_type(drive.type)});
        }
        const mbr_entry link = entry_at(sector, 1);
        if (!is_extended_partition_type(link.type))
            return;
        const uint64_t next = extended_start + link.first_sector;
        if (next <= record) {
            map.warnings.push_back("the extended partition's chain links back to sector " + std::to_string(next) +
                                   "; it ends there");
            return;
        }
        record = next;
    }
    map.warnings.push_back("the extended partition's chain is cut at " + std::to_string(max_logical_drives) +
                           " records");
}

void read_mbr(const table_disk& disk, const table_sector& sector, disk_map& map)
{
    std::optional<uint64_t> extended_start;
    for (unsigned slot = 0; slot < 4; ++slot) {
        const mbr_entry entry = entry_at(sector, slot);
        if (entry.type == 0)
            continue;
        if (is_extended_partition_type(entry.type)) {
            if (!extended_start)  // DOS follows one extended partition
                extended_start = entry.first_sector;
            continue;
        }
        map.volumes.push_back({.place = volume_place::primary,
                               .number = slot + 1,
                               .first_sector = entry.first_sector,
                               .sector_count = entry.sector_count,
                               .type = entry.type,
                               .active = entry.boot_flag == 0x80,
                               .lettered_type = is_fat_partition_type(entry.type)});
    }
    if (extended_start)
        read_extended_chain(disk, *extended_start, map);
}

void read_gpt(const table_disk& disk, const table_sector& header, disk_map& map)
{
    map.gpt = true;
    const uint32_t header_size = load_le32(header.data(), gpt_header_field::header_size);
    const uint64_t entries_lba = load_le64(header.data(), gpt_header_field::entries_lba);
    const uint32_t entry_count = load_le32(header.data(), gpt_header_field::entry_count);
    const uint32_t entry_size = load_le32(header.data(), gpt_header_field::entry_size);
    if (header_size < gpt_min_header_size || header_size > header.size()) {
        map.warnings.push_back("GPT header of " + std::to_string(header_size) + " bytes; its partitions are not read");
        return;
    }
    const uint64_t entry_bytes = uint64_t{entry_count} * entry_size;
    const uint64_t disk_sectors = disk.sectors();
    if (entry_size < gpt_min_entry_size || entry_size % 8 != 0 || entry_bytes > gpt_max_entry_bytes ||
        entries_lba < 2 || entries_lba >= disk_sectors ||
        entry_bytes > (disk_sectors - entries_lba) * disk.sector_bytes) {
        map.warnings.push_back("GPT partition entries outside the disk or of unsound size; they are not read");
        return;
    }

    table_sector zeroed = header;
    std::fill_n(zeroed.begin() + gpt_header_field::header_crc32, 4, uint8_t{0});
    if (gpt_crc32(std::span(zeroed).first(header_size)) != load_le32(header.data(), gpt_header_field::header_crc32))
        map.warnings.push_back("GPT header CRC does not match; read as it stands");

    std::vector<uint8_t> entries(static_cast<size_t>(entry_bytes));
    if (!disk.source.read_at(entries_lba * disk.sector_bytes, entries)) {
        map.warnings.push_back("GPT partition entries can't be read");
        return;
    }
    if (gpt_crc32(entries) != load_le32(header.data(), gpt_header_field::entries_crc32))
        map.warnings.push_back("GPT partition entries CRC does not match; read as they stand");

    // A table can hold thousands of unsound entries; the first few are each
    // said, the rest counted in one line.
    constexpr uint32_t entries_said = 8;
    uint32_t unsound_entries = 0;
    for (uint32_t index = 0; index < entry_count; ++index) {
        const uint8_t* entry = entries.data() + size_t{index} * entry_size;
        if (std::all_of(entry + gpt_entry_field::type_guid,
                        entry + gpt_entry_field::type_guid + gpt_entry_field::type_guid_size,
                        [](uint8_t byte) { return byte == 0; }))
            continue;  // an unused entry
        uint64_t first = load_le64(entry, gpt_entry_field::first_lba);
        uint64_t last = load_le64(entry, gpt_entry_field::last_lba);
        const std::string name = "GPT partition " + std::to_string(index + 1);
        if (last < first || last >= disk_sectors) {
            if (++unsound_entries <= entries_said && last < first)
                map.warnings.push_back(name + " ends (sector " + std::to_string(last) + ") before it starts (sector " +
                                       std::to_string(first) + "); read as empty");
            else if (unsound_entries <= entries_said && first < disk_sectors)
                map.warnings.push_back(name + " runs past the disk's end (sectors " + std::to_string(first) + " to " +
                                       std::to_string(last) + " of a disk of " + std::to_string(disk_sectors) +
                                       "); cut at the disk's end");
        }
        if (last >= first && first >= disk_sectors) {
            map.volumes.push_back({.place = volume_place::primary,
                                   .number = index + 1,
                                   .first_sector = first,
                                   .sector_count = last - first + 1,
                                   .gpt = true});
            continue;  // wholly past the end: lost, and named as such
        }
        // Cut at the disk's end.
        first = std::min(first, disk_sectors);
        last = std::min(last, disk_sectors - 1);
        map.volumes.push_back({.place = volume_place::primary,
                               .number = index + 1,
                               .first_sector = first,
                               .sector_count = last >= first ? last - first + 1 : 0,
                               .gpt = true,
                               .lettered_type = has_fat_boot_sector(disk, first)});
    }
    if (unsound_entries > entries_said)
        map.warnings.push_back("and " + std::to_string(unsound_entries - entries_said) +
                               " more GPT partitions outside the disk or ending before they start, read the same way");
}

bool is_gpt(const table_disk& disk, const table_sector& mbr, table_sector& header)
{
    bool protective = false;
    for (unsigned slot = 0; slot < 4; ++slot) {
        const mbr_entry entry = entry_at(mbr, slot);
        protective = protective || (entry.type == type_gpt_protective && entry.first_sector == 1);
    }
    return protective && read_table_sector(disk, 1, header) &&
        std::memcmp(header.data() + gpt_header_field::signature, gpt_signature, gpt_signature_size) == 0;
}

disk_volume whole_disk(const table_disk& disk)
{
    return {.place = volume_place::whole_disk, .number = 1, .sector_count = disk.sectors(), .lettered_type = true};
}

// The first volume of a disk in DOS's first round: its first active FAT
// primary, else its first FAT primary; a whole-disk volume is one.
std::optional<size_t> first_round_volume(const disk_map& map)
{
    std::optional<size_t> first;
    for (size_t index = 0; index < map.volumes.size(); ++index) {
        const disk_volume& volume = map.volumes[index];
        if (volume.place == volume_place::logical || !volume.lettered_type)
            continue;
        if (volume.active)
            return index;
        if (!first)
            first = index;
    }
    return first;
}

// The sector size the tables of the disk whose MBR is mbr count in. A
// disk of 512-byte sectors keeps a GPT's header in its second 512 bytes and
// the boot sector of its first partition where the entry's LBA times 512
// lands; a 4Kn disk (or one of 1,024 or 2,048) keeps them where its own
// sector size puts them, the boot sector saying that size. 512 when
// neither tells.
uint64_t table_sector_bytes(const table_disk& disk, const table_sector& mbr)
{
    constexpr uint64_t larger_sizes[] = {1024, 2048, 4096};
    table_sector header{};
    if (is_gpt(disk, mbr, header))
        return table_sector_size;
    for (const uint64_t size : larger_sizes) {
        if (is_gpt(table_disk{disk.source, size}, mbr, header))
            return size;
    }
    std::optional<mbr_entry> first;
    for (unsigned slot = 0; slot < 4 && !first; ++slot) {
        const mbr_entry entry = entry_at(mbr, slot);
        if (entry.type != 0 && entry.type != type_gpt_protective && !is_extended_partition_type(entry.type))
            first = entry;
    }
    if (!first || has_fat_boot_sector(disk, first->first_sector))
        return table_sector_size;
    for (const uint64_t size : larger_sizes) {
        table_sector boot{};
        if (read_table_sector(table_disk{disk.source, size}, first->first_sector, boot) && has_sound_bpb(boot) &&
            read_boot_parameters(boot).bytes_per_sector == size)
            return size;
    }
    return table_sector_size;
}

}  // namespace

uint32_t gpt_crc32(std::span<const uint8_t> bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

bool is_fat_partition_type(uint8_t type)
{
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E || type == 0x0B || type == 0x0C;
}

bool is_hidden_fat_partition_type(uint8_t type)
{
    return (type & 0x10) != 0 && is_fat_partition_type(type & ~0x10 & 0xFF);
}

bool is_extended_partition_type(uint8_t type)
{
    return type == 0x05 || type == 0x0F;
}

disk_map read_disk_map(const sector_source& source)
{
    disk_map map;
    const table_disk disk{source};
    table_sector sector{};
    // A boot sector is tested first: its code can look like a partition table.
    if (!read_table_sector(disk, 0, sector) || has_sound_bpb(sector) || !is_mbr(sector)) {
        map.disk_sectors = disk.sectors();
        map.volumes.push_back(whole_disk(disk));
        return map;
    }
    map.partitioned = true;
    const table_disk counted{source, table_sector_bytes(disk, sector)};
    map.sector_bytes = counted.sector_bytes;
    map.disk_sectors = counted.sectors();
    if (table_sector header{}; is_gpt(counted, sector, header))
        read_gpt(counted, header, map);
    else
        read_mbr(counted, sector, map);
    // A partition that starts past the disk's end (a copy cut short) holds
    // nothing to read: it is lost, not lettered.
    for (disk_volume& volume : map.volumes) {
        if (volume.loss == volume_loss::none && volume.first_sector >= map.disk_sectors)
            volume.loss = volume_loss::past_end;
        if (volume.loss != volume_loss::none)
            volume.lettered_type = false;
    }
    return map;
}

std::vector<volume_letter> assign_drive_letters(const std::vector<disk_map>& disks, const std::array<bool, 26>& taken)
{
    std::vector<std::vector<std::optional<uint8_t>>> letters(disks.size());
    for (size_t disk = 0; disk < disks.size(); ++disk)
        letters[disk].resize(disks[disk].volumes.size());
    uint8_t next = 2;  // C
    auto give = [&](size_t disk, size_t volume) {
        while (next < taken.size() && taken[next])
            ++next;
        if (next < taken.size())
            letters[disk][volume] = next++;
    };
    for (size_t disk = 0; disk < disks.size(); ++disk) {
        if (const std::optional<size_t> first = first_round_volume(disks[disk]))
            give(disk, *first);
    }
    for (size_t disk = 0; disk < disks.size(); ++disk) {
        for (size_t volume = 0; volume < disks[disk].volumes.size(); ++volume) {
            const disk_volume& v = disks[disk].volumes[volume];
            if (v.place == volume_place::logical && v.lettered_type)
                give(disk, volume);
        }
    }
    for (size_t disk = 0; disk < disks.size(); ++disk) {
        for (size_t volume = 0; volume < disks[disk].volumes.size(); ++volume) {
            const disk_volume& v = disks[disk].volumes[volume];
            if (v.place != volume_place::logical && v.lettered_type && !letters[disk][volume])
                give(disk, volume);
        }
    }

    std::vector<volume_letter> lettered, unlettered;
    for (size_t disk = 0; disk < disks.size(); ++disk) {
        for (size_t volume = 0; volume < disks[disk].volumes.size(); ++volume)
            (letters[disk][volume] ? lettered : unlettered).push_back({disk, volume, letters[disk][volume]});
    }
    std::stable_sort(lettered.begin(), lettered.end(),
                     [](const volume_letter& a, const volume_letter& b) { return *a.drive < *b.drive; });
    lettered.insert(lettered.end(), unlettered.begin(), unlettered.end());
    return lettered;
}

std::string volume_place_text(size_t disk, const disk_volume& volume)
{
    std::string text = "disk " + std::to_string(disk + 1) + ", ";
    switch (volume.place) {
    case volume_place::whole_disk:
        return text + "whole disk";
    case volume_place::primary:
        return text + "primary " + std::to_string(volume.number);
    case volume_place::logical:
        return text + "logical " + std::to_string(volume.number);
    }
    return text;
}

std::string partitioned_disk_note(const dos_state& dos, uint8_t drive)
{
    if (drive >= dos.drives.size() || !dos.drives[drive])
        return {};
    const dos_drive& mapped = *dos.drives[drive];
    if (mapped.volume_offset != 0 || mapped.volume_bytes)
        return {};
    const disk_map map = read_disk_map(*mapped.source);
    if (!map.partitioned)
        return {};
    std::string starts;
    std::string first;
    for (const disk_volume& volume : map.volumes) {
        if (!volume.lettered_type)
            continue;
        // In 512-byte sectors, as the command line counts them, whatever the tables count in.
        const std::string start = std::to_string(volume.first_sector * (map.sector_bytes / table_sector_size)) + "S";
        starts += (starts.empty() ? "" : ", ") + start;
        if (first.empty())
            first = start;
    }
    const std::string name = mapped.source_name.empty() ? std::string("DISK") : mapped.source_name;
    if (starts.empty())
        return "a partitioned disk with no FAT partition (dbtree --drives " + name + " lists what it holds)";
    const char letter = static_cast<char>('A' + drive);
    return "a partitioned disk; its FAT partitions start at " + starts + " (use " + letter + "=" + name + "@@" + first +
        ", or open the disk itself: dbtree " + name + ")";
}
