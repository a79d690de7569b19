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
#include "fat/little_endian.hpp"
#include "pc/zeroed_allocator.hpp"
#include "volume/fat_windows.hpp"

struct volume_state {
    // Room for the largest sector a drive can have; the fields sit in the first 512 bytes.
    std::array<uint8_t, 4096> boot_sector{};
    // The fields of boot_sector, or the fixed format of a DOS 1.x floppy that has none.
    boot_parameters fields;
    uint16_t reserved_sectors = 0;
    uint32_t root_start = 0;
    uint32_t root_sectors = 0;
    uint32_t first_data_sector = 0;
    uint32_t cluster_count = 0;      // data clusters: numbers 2 to cluster_count + 1
    std::vector<uint8_t, zeroed_allocator<uint8_t>> fat_table;  // FAT12 and FAT16
    uint8_t fat_bits = 12;           // the width of a FAT entry
    uint32_t root_cluster = 0;       // FAT32: where the root's chain starts; 0 for an empty root
    fat_window_cache fat_windows;    // FAT32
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
// Why a volume with these fields is not read, or empty when it is read.
std::string volume_refusal(const boot_parameters& fields);
// The cluster after c in its chain, 0 at its end; an entry outside fat_table ends it too.
// FAT12 and FAT16 only: FAT32 reads its FAT from the drive, with the overload below.
uint32_t next_cluster(const volume_state& volume, uint32_t c);
// The same for every width; on FAT32 the window holding c's entry is read when no kept one does.
uint32_t next_cluster(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t c);
// The FAT entry of c as stored (FAT32's top four bits dropped); empty when it
// lies past the FAT's end. On FAT32 the window holding it is read when no kept one does.
[[nodiscard]] std::optional<uint32_t> stored_fat_entry(volume_state& volume, dos_state& dos, uint8_t drive,
                                                       uint32_t c);
// Whether c names a cluster of the data area.
bool is_data_cluster(const volume_state& volume, uint32_t c);
// The whole-volume reads of the scanner: the large form of absolute read.
[[nodiscard]] disk_result read_volume_sectors(dos_state& dos, uint8_t drive, uint32_t first_sector, uint16_t count,
                                              std::span<uint8_t> destination);
// The same read once the volume is open: through INT 21h 7305h on a drive that refused the large form.
[[nodiscard]] disk_result read_volume_sectors(const volume_state& volume, dos_state& dos, uint8_t drive,
                                              uint32_t first_sector, uint16_t count, std::span<uint8_t> destination);
