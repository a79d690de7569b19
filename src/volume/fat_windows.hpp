// The FAT of a FAT32 volume, read as chains need it: a window of up to
// 64 KiB of FAT sectors at a time (what one absolute read carries), a few
// windows kept, the one used least recently given up for the next. A FAT32
// FAT can be 256 MiB; a scan needs the entries of directory chains only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/dos_services.hpp"
#include "fat/boot_sector.hpp"

constexpr uint32_t fat_window_bytes = 65536;
// 32 windows: at most 2 MiB of FAT in memory, whatever the volume.
constexpr size_t fat_window_limit = 32;

struct fat_window {
    uint32_t first_sector = 0;  // counted from the start of the FAT
    uint64_t last_used = 0;
    std::vector<uint8_t> bytes;
};

// Where the FAT lies is the volume's layout's: its fat_start (the active
// copy), fat_sectors and bytes_per_sector.
struct fat_window_cache {
    uint64_t clock = 0;  // counts lookups, for least recently used
    std::vector<fat_window> windows;
    size_t last_window = 0;  // the one the last lookup found
    uint32_t window_reads = 0;  // absolute reads made for windows
};

// The 28-bit FAT32 entry of cluster (its top four bits dropped), reading the
// window that holds it when no kept window does. Empty when the entry lies
// past the FAT's last sector. A window that can't be read holds zeros: free
// entries, so the chains through it end there.
[[nodiscard]] std::optional<uint32_t> fat32_entry(fat_window_cache& cache, const volume_layout& layout,
                                                  dos_state& dos, uint8_t drive, uint32_t cluster);
