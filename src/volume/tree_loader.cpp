// The tree loader: the root directory and then every subdirectory,
// depth-first, each read run by run into the arena and pruned there into
// its entry list, by one reader for the root area and every chain.
#include "volume/tree_loader.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "fat/directory_entries.hpp"
#include "fat/long_names.hpp"
#include "pc/cp437.hpp"
#include "volume/entry_lists.hpp"

namespace {

// How a volume's directories are read, decided once when it opens.
struct directory_reading {
    uint32_t first_piece;         // sectors of a run's first read
    uint32_t largest_piece;       // and of any read
    uint32_t run_clusters_limit;  // a run longer than this is read as several
    // Pieces that double from first_piece: the stop is asked before each,
    // and the directory is read only up to the piece that holds its end
    // mark, the slot of first byte 0 behind which it holds nothing.
    bool by_pieces;
};

// FAT12 and FAT16 read each run whole, in one read (whose count of sectors
// is 16 bits): an unfragmented directory costs one read. FAT32, whose
// clusters can be 32 KiB or more and whose FAT is read from the disk in
// windows, reads from one sector up, at most 64 KiB at a time: a directory
// of a few entries costs one read of one sector and no FAT at all, a large
// one about twice as many reads as it has 64 KiB.
directory_reading directory_reading_of(const volume_layout& layout)
{
    if (layout.fat_bits == 32)
        return {1, fat_window_bytes / layout.bytes_per_sector, UINT32_MAX, true};
    const uint32_t run_clusters_limit = 0xFFFF / layout.sectors_per_cluster;
    const uint32_t whole_run = run_clusters_limit * layout.sectors_per_cluster;
    return {whole_run, whole_run, run_clusters_limit, false};
}

struct scan_context {
    uint8_t drive;
    volume_state& volume;
    tree_scan& scan;
    dos_state& dos;
    scan_progress& progress;
    const scan_options& options;
    const directory_reading reading;
    // The root list's terminator: an empty list for each directory the full
    // arena holds no list of its own for.
    uint32_t empty_list = 0;
};

// Whether bytes more fit in the arena at position, with room behind them
// for the terminator of the list they end in.
bool fits(const scan_context& context, uint64_t position, uint64_t bytes)
{
    return position + bytes + entry_size <= context.options.arena_limit;
}

// The most the arena can need for this volume (the root, every data
// cluster read once, and a terminator for each list), up to a cap. The
// arena reserves it at the start: calloc maps it without touching it, so
// the arena grows in place, with no copy and no page touched twice, and
// only the pages the lists reach are ever used.
uint64_t arena_reservation(const volume_state& volume)
{
    constexpr uint64_t reservation_cap = uint64_t{64} << 20;
    const uint64_t sector_bytes = bytes_per_sector(volume);
    const uint64_t most = uint64_t{volume.layout.root_sectors} * sector_bytes +
        uint64_t{volume.layout.cluster_count} * sectors_per_cluster(volume) * sector_bytes +
        (uint64_t{volume.layout.cluster_count} + 2) * entry_size;
    return std::clamp<uint64_t>(most, initial_arena_size, reservation_cap);
}

// The arena grown to hold end bytes; the lists keep their offsets. It
// doubles, but not past its limit.
[[gnu::noinline]] void grow_arena(scan_context& context, uint64_t end)
{
    std::vector<uint8_t, zeroed_allocator<uint8_t>>& arena = context.scan.tree_buffer;
    const uint64_t doubled = std::min<uint64_t>(uint64_t{arena.size()} * 2, context.options.arena_limit);
    arena.resize(std::max(end, doubled));
}

// Makes room for bytes at the end of the lists. Asked before every read,
// and it seldom has to grow.
inline void reserve_arena(scan_context& context, uint64_t end)
{
    if (end > context.scan.tree_buffer.size())
        grow_arena(context, end);
}

// Reads count sectors from first_sector to the arena at position. A failed
// read leaves zeros, which read as the end of the directory: a directory
// whose sectors are missing shows empty, never stale bytes.
void read_sectors(scan_context& context, uint32_t first_sector, uint16_t count, uint32_t position)
{
    const uint32_t bytes = uint32_t{count} * bytes_per_sector(context.volume);
    const std::span<uint8_t> destination(context.scan.tree_buffer.data() + position, bytes);
    if (!read_volume_sectors(context.volume, context.dos, context.drive, first_sector, count, destination).ok)
        std::fill(destination.begin(), destination.end(), uint8_t{0});
}

// Turns the slot_bytes just read at list into its entry list and returns
// how many records it holds, terminator included.
uint32_t finish_list(scan_context& context, uint32_t list, uint32_t slot_bytes)
{
    tree_scan& scan = context.scan;
    reserve_arena(context, uint64_t{list} + slot_bytes + entry_size);
    uint32_t records = 0;
    scan.list_starts.push_back(list);
    if (!context.options.long_names) {
        scan.tree_free =
            prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables, scan.sort_room);
        return records;
    }
    // The long-name slots are pruned and the case flags' byte reused, so
    // both are read first and follow their short entries to where the sort
    // puts them.
    const std::span<const uint8_t> slots(scan.tree_buffer.data() + list, slot_bytes);
    const std::vector<found_long_name> found = find_long_names(slots, cp437_to_unicode);
    const std::vector<flagged_short_name> flagged = find_case_flags(slots);
    scan.tree_free =
        prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables, scan.sort_room);
    if (found.empty() && flagged.empty())
        return records;
    for (uint32_t i = 0; i + 1 < records; ++i) {
        const auto origin = static_cast<uint32_t>(scan.sort_room.keys[i].low & 0xFFFFFFFF);
        const uint32_t record = list + i * static_cast<uint32_t>(entry_size);
        const auto name = std::lower_bound(found.begin(), found.end(), origin,
                                           [](const found_long_name& f, uint32_t slot) { return f.slot < slot; });
        if (name != found.end() && name->slot == origin) {
            scan.long_names.emplace_back(record, name->name);
            continue;
        }
        const auto flags = std::lower_bound(flagged.begin(), flagged.end(), origin,
                                            [](const flagged_short_name& f, uint32_t slot) { return f.slot < slot; });
        if (flags != flagged.end() && flags->slot == origin)
            scan.lower_case_names.emplace_back(record, flags->flags);
    }
    return records;
}

// Whether the scan ends before its next read: the front end asked to stop.
// Once it has, nothing more is read.
bool stopping(scan_context& context)
{
    if (!context.scan.stopped && context.progress.stop_requested())
        context.scan.stopped = true;
    return context.scan.stopped;
}

// Whether a cluster may be read next in a chain: one of the data area not
// yet read in this scan. Marks it read. So every directory cluster is read
// at most once: a loop, a cross-link, or an entry naming a directory again
// ends the chain at its last sound cluster.
bool take_cluster(scan_context& context, uint32_t cluster)
{
    return cluster != 0 && is_data_cluster(context.volume.layout, cluster) && context.scan.cluster_read.mark(cluster);
}

struct list_walk {
    uint32_t list;
    uint32_t records;
    uint32_t next = 0;  // the record to visit next
};

bool holds_end_mark(const uint8_t* slots, uint32_t bytes)
{
    for (uint32_t at = 0; at + entry_size <= bytes; at += entry_size) {
        if (slots[at] == slot_free_from_here)
            return true;
    }
    return false;
}

// Where a directory's slots lie: the FAT12/16 root area, one run of
// sectors that no chain follows, or a chain of clusters.
struct directory_place {
    bool root_area = false;
    uint32_t first_cluster = 0;
};

// The one directory reader, for the root area and every chain of every
// width: the directory at place read to position and on, run by run, a run
// being clusters that follow one another on the disk. Each run is read in
// pieces as the volume's reading says (directory_reading_of); the FAT is
// asked for the next cluster only when the piece to read reaches past the
// clusters known. Returns the position behind the bytes read.
inline uint32_t read_directory_slots(scan_context& context, directory_place place, uint32_t position)
{
    volume_state& volume = context.volume;
    const volume_layout& layout = volume.layout;
    const directory_reading& reading = context.reading;
    const uint32_t sector_bytes = layout.bytes_per_sector;
    const uint32_t cluster_sectors = layout.sectors_per_cluster;
    if (!place.root_area && !take_cluster(context, place.first_cluster))
        return position;
    uint32_t run_first = place.first_cluster;  // the run being read, in clusters
    uint32_t run_clusters = 1;
    uint32_t run_sectors = place.root_area ? layout.root_sectors : cluster_sectors;
    uint32_t done = 0;  // its sectors read so far
    uint32_t piece = reading.first_piece;
    uint32_t pending = 0;  // the cluster that starts the next run, once the FAT has named it
    bool chain_ended = place.root_area;
    while (!reading.by_pieces || !stopping(context)) {
        // Grow the run while it is shorter than the piece and the chain goes on next door.
        while (!chain_ended && pending == 0 && run_sectors - done < piece) {
            const uint32_t run_last = run_first + run_clusters - 1;
            const chain_link link = next_link(volume, context.dos, context.drive, run_last);
            // A link that goes on names a data cluster: only whether it was read is asked.
            if (!link.goes_on() || !context.scan.cluster_read.mark(link.next)) {
                chain_ended = true;
            } else if (link.next == run_last + 1 && run_clusters < reading.run_clusters_limit) {
                ++run_clusters;
                run_sectors += cluster_sectors;
            } else {
                pending = link.next;
            }
        }
        if (done == run_sectors) {
            if (pending == 0)
                return position;
            run_first = pending;
            run_clusters = 1;
            run_sectors = cluster_sectors;
            pending = 0;
            done = 0;
            continue;
        }
        // Whole runs always fit a piece.
        const uint32_t count =
            reading.by_pieces ? std::min({piece, run_sectors - done, reading.largest_piece}) : run_sectors - done;
        const uint32_t bytes = count * sector_bytes;
        if (!fits(context, position, bytes)) {
            ++context.scan.directories_cut;
            return position;
        }
        reserve_arena(context, uint64_t{position} + bytes + entry_size);
        // The areas and data clusters lie inside the volume, so their sectors are 32-bit numbers.
        const uint64_t run_start = place.root_area ? layout.root_start : cluster_first_sector(layout, run_first);
        read_sectors(context, static_cast<uint32_t>(run_start + done), static_cast<uint16_t>(count), position);
        const bool ended = reading.by_pieces && holds_end_mark(context.scan.tree_buffer.data() + position, bytes);
        position += bytes;
        done += count;
        if (ended)
            return position;
        if (reading.by_pieces)
            piece = std::min(piece * 2, reading.largest_piece);
    }
    return position;
}

// Reads the subdirectory of entry into the arena behind the lists already
// there and turns it into its entry list.
list_walk read_directory(scan_context& context, uint32_t entry)
{
    tree_scan& scan = context.scan;
    ++scan.dirs_read;
    context.progress.directories_read(scan.dirs_read);
    if (!fits(context, scan.tree_free, 0)) {
        ++scan.directories_cut;
        return {context.empty_list, 0};
    }
    const uint32_t first = entry_first_cluster(scan.tree_buffer.data() + entry, context.volume.layout.fat_bits);
    const uint32_t list = scan.tree_free;
    uint32_t end = list;
    if (scan.scan_level <= context.options.deepest_level)
        end = read_directory_slots(context, {.first_cluster = first}, list);
    return {list, finish_list(context, list, end - list)};
}

// Stamps every record of the root's list and of each list below it with
// its level and loads the subdirectories each names, depth-first: each
// subdirectory's list, and all lists below it, before the next record of
// its parent. The walk keeps its own stack, so a deep tree costs no
// recursion. A stop ends it before the next subdirectory.
void load_tree(scan_context& context, list_walk root)
{
    tree_scan& scan = context.scan;
    std::vector<list_walk> walks{root};
    scan.scan_level = 0;
    while (!walks.empty()) {
        list_walk& walk = walks.back();
        if (walk.next == walk.records) {
            walks.pop_back();
            if (!walks.empty())
                --scan.scan_level;
            continue;
        }
        const uint32_t record = walk.list + walk.next * static_cast<uint32_t>(entry_size);
        ++walk.next;
        scan.tree_buffer[record + entry_level_offset] = static_cast<uint8_t>(scan.scan_level);
        scan.tree_buffer[record + entry_level_offset + 1] = static_cast<uint8_t>(scan.scan_level >> 8);
        if (scan.tree_buffer[record + entry_field::attr] == directory_attr) {
            if (stopping(context))
                return;
            ++scan.scan_level;
            const list_walk child = read_directory(context, record);
            store_le32(scan.tree_buffer.data(), record + child_list_offset, child.list);
            walks.push_back(child);  // walk is not used past this point
        }
    }
}

// The tree below the root list, once it holds its records.
void load_root(scan_context& context, uint32_t records)
{
    context.empty_list = (records - 1) * static_cast<uint32_t>(entry_size);
    load_tree(context, {0, records});
}

}  // namespace

open_result read_volume(uint8_t drive, volume_state& volume, tree_scan& scan, dos_state& dos, scan_progress& progress,
                        const scan_options& options)
{
    if (open_result opened = open_volume(drive, volume, dos); opened.outcome != open_outcome::opened)
        return opened;

    scan.tree_buffer = decltype(scan.tree_buffer)();
    scan.tree_buffer.reserve(arena_reservation(volume));
    scan.tree_buffer.resize(initial_arena_size);
    scan.tree_free = 0;
    scan.cluster_read.reset(volume.layout.cluster_count + 2);

    scan.list_starts.clear();
    scan.long_names.clear();
    scan.lower_case_names.clear();
    scan_context context{drive, volume, scan, dos, progress, options, directory_reading_of(volume.layout)};
    // FAT32's root is a chain like any directory; a root cluster of 0 is an empty root.
    const directory_place root{.root_area = volume.layout.fat_bits != 32, .first_cluster = volume.layout.root_cluster};
    load_root(context, finish_list(context, 0, read_directory_slots(context, root, 0)));
    return {};
}

const std::string* long_name_of(const tree_scan& scan, uint32_t record)
{
    const auto found = std::lower_bound(scan.long_names.begin(), scan.long_names.end(), record,
                                        [](const auto& kept, uint32_t offset) { return kept.first < offset; });
    return found != scan.long_names.end() && found->first == record ? &found->second : nullptr;
}

uint8_t case_flags_of(const tree_scan& scan, uint32_t record)
{
    const auto found = std::lower_bound(scan.lower_case_names.begin(), scan.lower_case_names.end(), record,
                                        [](const auto& kept, uint32_t offset) { return kept.first < offset; });
    return found != scan.lower_case_names.end() && found->first == record ? found->second : 0;
}
