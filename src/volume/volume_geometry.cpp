// Volume geometry: the boot sector's fields, the layout derived from them,
// which volumes are refused, the FAT in memory and the lookup in it.
#include "volume/volume_geometry.hpp"

#include <algorithm>
#include <cstdio>

#include "dos/partitions.hpp"
#include "fat/fat_entries.hpp"

namespace {

// The FAT is held in memory: up to 128 KiB, enough for every cluster of FAT16.
constexpr uint32_t max_fat_bytes = 128 * 1024;

// The sectors of a FAT12 or FAT16 volume's first FAT that are held. On
// sectors of 512 bytes or fewer, the whole FAT; a larger one is refused. On
// larger sectors, mkfs.fat pads the FAT out to whole clusters, so only the
// sectors that hold an entry for each of the volume's clusters.
uint32_t held_fat_sectors(const boot_parameters& fields, const volume_layout& layout)
{
    const uint32_t sector = fields.bytes_per_sector;
    if (sector <= 512)
        return fields.sectors_per_fat_16;
    const uint64_t entry_bytes = ((uint64_t{layout.cluster_count} + 2) * layout.fat_bits + 7) / 8;
    return static_cast<uint32_t>(std::min<uint64_t>(fields.sectors_per_fat_16, (entry_bytes + sector - 1) / sector));
}

std::string format(const char* pattern, unsigned value)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A boot sector with no sound BPB: a DOS 1.x floppy when its FAT names one
// of the formats and the volume holds that format's sectors (its last one
// can be read).
std::optional<boot_parameters> dos1_floppy(std::span<const uint8_t> boot, uint8_t drive, dos_state& dos)
{
    if (has_sound_bpb(boot))
        return std::nullopt;
    std::array<uint8_t, 512> sector_one{};
    if (!read_volume_sectors(dos, drive, 1, 1, sector_one).ok)
        return std::nullopt;
    const std::optional<boot_parameters> format = recognise_dos1_floppy(boot, sector_one);
    if (!format)
        return std::nullopt;
    std::array<uint8_t, 512> last{};
    if (!read_volume_sectors(dos, drive, format->total_sectors() - 1, 1, last).ok)
        return std::nullopt;
    return format;
}

// The limits a FAT32 volume must keep to be read soundly.
volume_check check_fat32(const boot_parameters& fields)
{
    // A 16-bit FAT size of 0 makes FAT32, whatever else the sector holds.
    if (fields.root_entries != 0)
        return {refusal::fat32_root_area,
                format("FAT32 volume with a root directory area (%u entries)", fields.root_entries)};
    if (fields.fs_version != 0)
        return {refusal::fat32_version,
                format("unsupported FAT32 version (%u.", fields.fs_version >> 8) +
                    format("%u)", fields.fs_version & 0xFF)};
    if (fields.sectors_per_fat_32 == 0)
        return {refusal::empty_fat, "empty FAT"};
    if (fields.active_fat() >= fields.fat_count)
        return {refusal::active_fat, format("active FAT %u", fields.active_fat()) + format(" of %u", fields.fat_count)};
    const volume_layout layout = layout_of_volume(fields);
    if (layout.cluster_count == 0)
        return {refusal::no_data_area, "no data area"};
    // Cluster numbers from 0x0FFFFFF7 up are the bad-cluster and end marks.
    if (layout.cluster_count > fat32_max_clusters)
        return {refusal::too_many_clusters, format("too many clusters for FAT32 (%u)", layout.cluster_count)};
    const uint64_t fat_entries = uint64_t{fields.sectors_per_fat_32} * fields.bytes_per_sector / 4;
    if (fat_entries < uint64_t{layout.cluster_count} + 2)
        return {refusal::fat_too_small,
                format("FAT too small (%u sectors", fields.sectors_per_fat_32) +
                    format(" for %u clusters)", layout.cluster_count)};
    const uint32_t root = fields.root_cluster;
    if (root != 0 && !is_data_cluster(layout, root))
        return {refusal::root_cluster_outside, format("root cluster %u outside the data area", root)};
    return {};
}

}  // namespace

volume_check check_volume(const boot_parameters& fields)
{
    if (!has_fat_geometry(fields))
        return {refusal::not_fat, "not a FAT volume"};
    // Sectors of 128 to 4,096 bytes are read alike: has_fat_geometry has checked the size.
    const uint16_t sector = fields.bytes_per_sector;
    if (fields.fat_count > 127)
        return {refusal::fat_count, format("unsupported FAT count (%u)", fields.fat_count)};
    if (fields.fat32())
        return check_fat32(fields);
    if (sector <= 512 && uint32_t{fields.sectors_per_fat_16} * sector > max_fat_bytes)
        return {refusal::fat_too_large, format("FAT too large (%u sectors)", fields.sectors_per_fat_16)};
    if (fields.root_entries == 0)
        return {refusal::no_root_directory, "no root directory"};
    if (uint32_t{fields.root_entries} * 32 % sector != 0)
        return {refusal::root_part_sector,
                format("root directory of %u entries does not fill whole sectors", fields.root_entries)};
    const volume_layout layout = layout_of_volume(fields);
    if (layout.cluster_count == 0)
        return {refusal::no_data_area, "no data area"};
    if (layout.cluster_count >= fat32_min_clusters)
        return {refusal::too_many_clusters, format("too many clusters for FAT16 (%u)", layout.cluster_count)};
    if (uint64_t{held_fat_sectors(fields, layout)} * sector > max_fat_bytes)
        return {refusal::fat_too_large, format("FAT too large (%u sectors)", fields.sectors_per_fat_16)};
    return {};
}

uint16_t bytes_per_sector(const volume_state& volume)
{
    return volume.fields.bytes_per_sector;
}
uint8_t sectors_per_cluster(const volume_state& volume)
{
    return volume.fields.sectors_per_cluster;
}
uint8_t fat_count(const volume_state& volume)
{
    return volume.fields.fat_count;
}
uint16_t root_entries(const volume_state& volume)
{
    return volume.fields.root_entries;
}
uint32_t total_sectors(const volume_state& volume)
{
    return volume.fields.total_sectors();
}
uint32_t sectors_per_fat(const volume_state& volume)
{
    return volume.fields.sectors_per_fat();
}

std::string volume_failure_words(const open_result& result)
{
    if (result.outcome != open_outcome::read_error)
        return result.reason;
    char text[32];
    std::snprintf(text, sizeof text, "read error # %X", unsigned{result.error_value});
    return text;
}

std::string volume_failure_message(uint8_t drive, const open_result& result)
{
    return "\ndrive " + std::string(1, static_cast<char>('A' + drive)) + ": " + volume_failure_words(result) + "\n";
}

disk_result read_volume_sectors(dos_state& dos, uint8_t drive, uint32_t first_sector, uint16_t count,
                                std::span<uint8_t> destination)
{
    return absolute_read_large(dos, drive, disk_packet{first_sector, count, destination});
}

open_result open_volume(uint8_t drive, volume_state& volume, dos_state& dos)
{
    volume = volume_state{};
    disk_result boot = read_volume_sectors(dos, drive, 0, 1, volume.boot_sector);
    // What DOS 7.1 asks of a program that meets a FAT32 drive: the same read through 7305h.
    if (!boot.ok && boot.error_value == error_fat32_drive) {
        volume.extended_reads = true;
        boot = read_volume_sectors(volume, dos, drive, 0, 1, volume.boot_sector);
    }
    // What the host found in place of a FAT volume says more than the read error or the refusal.
    std::optional<content_finding> content;
    if (drive < dos.drives.size() && dos.drives[drive])
        content = dos.drives[drive]->content;
    if (!boot.ok)
        return content ? open_result{open_outcome::refused, 0, content->reason}
                       : open_result{open_outcome::read_error, boot.error_value, {}};

    volume.fields = read_boot_parameters(volume.boot_sector);
    if (std::optional<boot_parameters> floppy = dos1_floppy(volume.boot_sector, drive, dos))
        volume.fields = *floppy;
    if (volume_check check = check_volume(volume.fields); !check.readable()) {
        if (content)
            return {open_outcome::refused, 0, content->reason};
        // The start of a partitioned disk holds no volume: say where its volumes are.
        if (check.code == refusal::not_fat)
            if (std::string note = partitioned_disk_note(dos, drive); !note.empty())
                check.words = std::move(note);
        return {open_outcome::refused, 0, std::move(check.words)};
    }

    // check_volume has made sure that the data area, and so every area
    // before it, starts inside the volume's 32-bit count of sectors.
    volume.layout = layout_of_volume(volume.fields);
    const volume_layout& layout = volume.layout;
    if (layout.fat_bits == 32) {
        // Nothing more is read now: the FAT comes in windows, the root is a chain.
        return {};
    }

    // Not cleared first: the read fills it at once, or the fill below does.
    // Only a drive read in sectors of another size than the volume's (a DOS
    // 1.x floppy whose boot sector names one) could fill it in part.
    const uint32_t held = held_fat_sectors(volume.fields, layout);
    volume.fat_table = decltype(volume.fat_table)(size_t{held} * bytes_per_sector(volume));
    if (drive >= dos.drives.size() || !dos.drives[drive] || dos.drives[drive]->sector_size != bytes_per_sector(volume))
        std::fill(volume.fat_table.begin(), volume.fat_table.end(), uint8_t{0});
    // A FAT that can't be read is not reported; it reads as free, so every chain ends at its first cluster.
    if (!read_volume_sectors(volume, dos, drive, static_cast<uint32_t>(layout.fat_start), static_cast<uint16_t>(held),
                             volume.fat_table)
             .ok)
        std::fill(volume.fat_table.begin(), volume.fat_table.end(), uint8_t{0});
    return {};
}

uint32_t next_cluster(const volume_state& volume, uint32_t cluster)
{
    const std::optional<uint32_t> entry = fat_entry(volume.fat_table, volume.layout.fat_bits, cluster);
    return entry ? chain_successor(volume.layout.fat_bits, *entry) : 0;
}
