// The volume of a drive: its boot sector, the layout derived from it, and
// its FAT: FAT12 and FAT16 hold the first copy whole in memory, FAT32 reads
// windows of its active copy as chains need them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_services.hpp"
#include "fat/boot_sector.hpp"
#include "fat/fat_entries.hpp"
#include "fat/little_endian.hpp"
#include "pc/zeroed_allocator.hpp"
#include "volume/fat_windows.hpp"

struct volume_state {
    // Room for the largest sector a drive can have; the fields sit in the first 512 bytes.
    std::array<uint8_t, 4096> boot_sector{};
    // The fields of boot_sector, or the fixed format of a DOS 1.x floppy that has none.
    boot_parameters fields;
    // What the fields lay out, worked out once the volume is found sound;
    // every area it names then starts inside the volume's 32-bit count of sectors.
    volume_layout layout;
    std::vector<uint8_t, unfilled_allocator<uint8_t>> fat_table;  // FAT12 and FAT16
    fat_window_cache fat_windows;                                 // FAT32
    // The drive failed the large INT 25h form with 0207h, as DOS 7.1 fails it
    // on a FAT32 drive: every read goes through INT 21h 7305h instead.
    bool extended_reads = false;
};

// The volume's fields.
uint16_t bytes_per_sector(const volume_state& volume);
uint8_t sectors_per_cluster(const volume_state& volume);
uint8_t fat_count(const volume_state& volume);
uint16_t root_entries(const volume_state& volume);
uint32_t total_sectors(const volume_state& volume);
uint32_t sectors_per_fat(const volume_state& volume);

enum class open_outcome { opened, read_error, refused };

// Why the fields of a boot sector describe no volume that is read.
enum class refusal : uint8_t {
    none,
    not_fat,          // no FAT geometry
    fat_count,        // more FATs than DOS takes
    fat32_root_area,  // FAT32 with root entries
    fat32_version,
    empty_fat,
    active_fat,  // FAT32's active FAT past the FAT count
    no_data_area,
    too_many_clusters,     // for the width
    fat_too_small,         // FAT32: fewer entries than clusters
    root_cluster_outside,  // FAT32's root cluster outside the data area
    fat_too_large,         // FAT12/16: more than is held in memory
    no_root_directory,     // FAT12/16 without root entries
    root_part_sector,      // FAT12/16: a root area that doesn't fill whole sectors
};

struct volume_check {
    refusal code = refusal::none;
    std::string words;  // "unsupported FAT count (200)"; empty for none
    bool readable() const { return code == refusal::none; }
};

struct open_result {
    open_outcome outcome = open_outcome::opened;
    uint16_t error_value = 0;  // of the failed boot-sector read
    std::string reason;        // why the volume is refused
};

// What stopped a volume, in words: "read error # 408", or why it is refused.
std::string volume_failure_words(const open_result& result);
// The line the driver prints when a volume can't be read:
// "\ndrive C: read error # 408\n", or "\ndrive C: <reason>\n".
std::string volume_failure_message(uint8_t drive, const open_result& result);

[[nodiscard]] open_result open_volume(uint8_t drive, volume_state& volume, dos_state& dos);
// Whether a volume with these fields is read, and if not, why.
[[nodiscard]] volume_check check_volume(const boot_parameters& fields);
// The FAT12/16 lookup as DOS programs of the time made it: the entry after
// cluster, 0 for an end mark or a free entry (and outside fat_table); the
// reserved and bad marks come back as numbers. next_link below is what
// walks chains.
uint32_t next_cluster(const volume_state& volume, uint32_t cluster);
// The FAT entry of cluster as stored (FAT32's top four bits dropped); empty
// when it lies past the FAT's end. FAT12 and FAT16 look in fat_table; FAT32
// reads the window holding it when no kept one does.
[[nodiscard]] inline std::optional<uint32_t> stored_fat_entry(volume_state& volume, dos_state& dos, uint8_t drive,
                                                              uint32_t cluster)
{
    const volume_layout& layout = volume.layout;
    if (layout.fat_bits == 32)
        return fat32_entry(volume.fat_windows, layout, dos, drive, cluster);
    return fat_entry(volume.fat_table, layout.fat_bits, cluster);
}
// The chain walker of every width, for the scan, the file reader and the
// search for deleted files alike: what comes after cluster in its chain, or
// why nothing does.
inline chain_link next_link(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t cluster)
{
    return link_of_entry(volume.layout, stored_fat_entry(volume, dos, drive, cluster));
}
// The whole-volume reads of the scanner: the large form of absolute read.
[[nodiscard]] disk_result read_volume_sectors(dos_state& dos, uint8_t drive, uint32_t first_sector, uint16_t count,
                                              std::span<uint8_t> destination);
// The same read once the volume is open: through INT 21h 7305h on a drive that refused the large form.
[[nodiscard]] inline disk_result read_volume_sectors(const volume_state& volume, dos_state& dos, uint8_t drive,
                                                     uint32_t first_sector, uint16_t count,
                                                     std::span<uint8_t> destination)
{
    const disk_packet packet{first_sector, count, destination};
    if (volume.extended_reads)
        return extended_absolute_read(dos, extended_read_call{.dl = static_cast<uint8_t>(drive + 1)}, packet);
    return absolute_read_large(dos, drive, packet);
}
