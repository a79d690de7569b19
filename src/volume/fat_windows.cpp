// The FAT32 FAT in windows: which window holds an entry, reading it, and
// giving up the least recently used one when the cache is full.
#include "volume/fat_windows.hpp"

#include <algorithm>

#include "fat/fat_entries.hpp"

namespace {

uint32_t window_sectors(const volume_layout& layout)
{
    return std::max<uint32_t>(1, fat_window_bytes / layout.bytes_per_sector);
}

fat_window& window_for(fat_window_cache& cache, const volume_layout& layout, dos_state& dos, uint8_t drive,
                       uint32_t first_sector)
{
    // A chain mostly stays in the window of its last entry.
    if (cache.last_window < cache.windows.size() && cache.windows[cache.last_window].first_sector == first_sector)
        return cache.windows[cache.last_window];
    for (size_t index = 0; index < cache.windows.size(); ++index) {
        if (cache.windows[index].first_sector == first_sector) {
            cache.last_window = index;
            return cache.windows[index];
        }
    }
    fat_window* slot = nullptr;
    if (cache.windows.size() < fat_window_limit) {
        slot = &cache.windows.emplace_back();
    } else {
        slot = &*std::min_element(cache.windows.begin(), cache.windows.end(),
                                  [](const fat_window& a, const fat_window& b) { return a.last_used < b.last_used; });
    }
    cache.last_window = static_cast<size_t>(slot - cache.windows.data());
    // The FAT's last window may be short: the read stops at the FAT's end.
    const auto count = static_cast<uint16_t>(std::min(window_sectors(layout), layout.fat_sectors - first_sector));
    slot->first_sector = first_sector;
    // The read fills the window; a window given up is reused without being cleared first.
    slot->bytes.resize(size_t{count} * layout.bytes_per_sector);
    ++cache.window_reads;
    // Only FAT32 reads its FAT in windows, and FAT32 drives are read through 7305h.
    // The volume is open: its FAT starts inside its 32-bit count of sectors.
    const disk_packet packet{static_cast<uint32_t>(layout.fat_start) + first_sector, count, slot->bytes};
    if (!extended_absolute_read(dos, extended_read_call{.dl = static_cast<uint8_t>(drive + 1)}, packet).ok)
        std::fill(slot->bytes.begin(), slot->bytes.end(), uint8_t{0});
    return *slot;
}

}  // namespace

std::optional<uint32_t> fat32_entry(fat_window_cache& cache, const volume_layout& layout, dos_state& dos, uint8_t drive,
                                    uint32_t cluster)
{
    const uint64_t offset = uint64_t{cluster} * 4;
    const uint64_t sector = offset / layout.bytes_per_sector;
    if (sector >= layout.fat_sectors)
        return std::nullopt;
    const auto first_sector = static_cast<uint32_t>(sector - sector % window_sectors(layout));
    fat_window& window = window_for(cache, layout, dos, drive, first_sector);
    window.last_used = ++cache.clock;
    const size_t at = static_cast<size_t>(offset - uint64_t{first_sector} * layout.bytes_per_sector);
    return decode_fat_entry(32, cluster, window.bytes.data() + at);
}
