// The tree loader: the root directory and then every subdirectory,
// depth-first, each read run by run into the arena, only up to its end
// mark, and pruned there into its entry list, by one reader for the root
// area and every chain.
#include "volume/tree_loader.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "fat/directory_entries.hpp"
#include "fat/long_names.hpp"
#include "pc/cp437.hpp"
#include "volume/entry_lists.hpp"

namespace {

// A deleted directory found to be one: the bytes read of it while its
// parent's list was made, kept until the walk reaches it, so that it is
// read once.
struct held_directory {
    uint32_t cluster = 0;
    std::vector<uint8_t> bytes;
};

// The directory a list is made of.
struct list_origin {
    uint32_t cluster = 0;  // its first cluster; 0 for the root
    bool deleted = false;  // a deleted directory: everything in it is deleted too
};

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
    // The deleted directories read ahead, by their record in the arena, and
    // their bytes: room the arena keeps for them until their lists are placed.
    std::unordered_map<uint32_t, held_directory> held;
    uint64_t held_bytes = 0;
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

bool holds_end_mark(const uint8_t* slots, uint32_t bytes)
{
    uint32_t at = 0;
    // Four slots a step (a sector holds sixteen), then any left.
    for (; at + 4 * entry_size <= bytes; at += 4 * entry_size) {
        if (slots[at] == slot_free_from_here || slots[at + entry_size] == slot_free_from_here ||
            slots[at + 2 * entry_size] == slot_free_from_here || slots[at + 3 * entry_size] == slot_free_from_here)
            return true;
    }
    for (; at + entry_size <= bytes; at += entry_size) {
        if (slots[at] == slot_free_from_here)
            return true;
    }
    return false;
}

// The most a directory holds: 65,536 entries.
constexpr uint32_t largest_directory_bytes = 65536 * entry_size;

// Whether a deleted directory's cluster may be read as its: a data cluster
// that the FAT has free and the scan hasn't read. Marks it read.
bool take_free_cluster(scan_context& context, uint32_t c)
{
    if (!is_data_cluster(context.volume.layout, c))
        return false;
    const std::optional<uint32_t> entry = stored_fat_entry(context.volume, context.dos, context.drive, c);
    return entry && *entry == 0 && take_cluster(context, c);
}

bool names_dot_entry(const uint8_t* slot, const char* name, uint32_t cluster, uint8_t fat_bits)
{
    return std::memcmp(slot, name, 11) == 0 && is_directory_attr(slot[entry_field::attr]) &&
        entry_first_cluster(slot, fat_bits) == cluster;
}

// The bytes of the deleted directory entry names, when they still are a
// directory: its first cluster free, starting with "." naming it and ".."
// naming parent_cluster (0 for the root). Its chain is gone, so it is taken
// to go on in the clusters that follow, while they are free and its entries
// haven't ended, and never into a cluster that begins with a "." entry:
// another directory's first. Each cluster is one read.
std::optional<held_directory> prove_deleted_directory(scan_context& context, const uint8_t* entry,
                                                      uint32_t parent_cluster)
{
    volume_state& volume = context.volume;
    const uint32_t first = entry_first_cluster(entry, volume.layout.fat_bits);
    if (stopping(context) || !take_free_cluster(context, first))
        return std::nullopt;
    const uint8_t cluster_sectors = sectors_per_cluster(volume);
    const uint32_t cluster_bytes = uint32_t{cluster_sectors} * bytes_per_sector(volume);
    held_directory held{first, {}};
    // What is held counts against the arena's limit as if it were in it already.
    const auto room_for_cluster = [&] {
        const bool room =
            fits(context, uint64_t{context.scan.tree_free} + context.held_bytes + held.bytes.size(), cluster_bytes);
        if (!room)
            ++context.scan.directories_cut;
        return room;
    };
    if (!room_for_cluster())
        return std::nullopt;
    for (uint32_t c = first;; ++c) {
        const size_t at = held.bytes.size();
        held.bytes.resize(at + cluster_bytes);
        const std::span<uint8_t> destination(held.bytes.data() + at, cluster_bytes);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const auto first_sector = static_cast<uint32_t>(cluster_first_sector(volume.layout, c));
        if (!read_volume_sectors(volume, context.dos, context.drive, first_sector, cluster_sectors, destination).ok) {
            if (c == first)
                return std::nullopt;
            held.bytes.resize(at);
            break;
        }
        if (c != first && std::memcmp(destination.data(), ".          ", 11) == 0 &&
            is_directory_attr(destination[entry_field::attr])) {
            context.scan.cluster_read.unmark(c);
            held.bytes.resize(at);
            break;
        }
        if (c == first) {
            if (cluster_bytes < 2 * entry_size)
                return std::nullopt;
            // A directory in the FAT32 root may name the root by its cluster or, as most do, by 0.
            const uint8_t* dot = held.bytes.data();
            const bool parent_named =
                names_dot_entry(dot + entry_size, "..         ", parent_cluster, volume.layout.fat_bits) ||
                (parent_cluster == 0 && volume.layout.fat_bits == 32 &&
                 names_dot_entry(dot + entry_size, "..         ", volume.layout.root_cluster, volume.layout.fat_bits));
            if (!names_dot_entry(dot, ".          ", first, volume.layout.fat_bits) || !parent_named)
                return std::nullopt;
        }
        if (holds_end_mark(destination.data(), cluster_bytes) ||
            held.bytes.size() + cluster_bytes > largest_directory_bytes || stopping(context) || !room_for_cluster() ||
            !take_free_cluster(context, c + 1))
            break;
    }
    context.held_bytes += held.bytes.size();
    return held;
}

// What the scan keeps of one deleted slot before the list is sorted.
struct deleted_slot {
    uint32_t slot;
    deleted_record record;  // its record's offset is filled in once sorted
    std::string long_name;  // from its deleted long-name slots, when asked for
};

// The deleted entries among the slots that the list keeps (scan_options.deleted):
// the tables into deleted, with the first byte back where their long name
// gives it; the deleted directories that prove to be directories into held,
// their slot numbers into directories.
void find_deleted(scan_context& context, std::span<uint8_t> slots, const list_origin& origin,
                  std::vector<deleted_slot>& deleted, std::vector<uint32_t>& directories,
                  std::vector<std::pair<uint32_t, held_directory>>& held)
{
    const bool read_subdirectories = context.scan.scan_level + 1u <= context.options.deepest_level;
    const uint32_t count = static_cast<uint32_t>(slots.size() / entry_size);
    for (uint32_t index = 0; index < count; ++index) {
        uint8_t* slot = slots.data() + size_t{index} * entry_size;
        if (slot[0] == slot_free_from_here)
            break;
        const bool lost_first = slot[0] == slot_deleted;
        if (slot[0] == slot_dot || is_label_or_long_name(slot[entry_field::attr]) || (!lost_first && !origin.deleted))
            continue;
        if (is_directory_attr(slot[entry_field::attr])) {
            if (!read_subdirectories)
                continue;
            std::optional<held_directory> proved = prove_deleted_directory(context, slot, origin.cluster);
            if (!proved)
                continue;
            directories.push_back(index);
            held.emplace_back(index, std::move(*proved));
        } else if (!is_table(slot, context.options.tables)) {
            continue;
        }
        deleted_slot found{index, {0, lost_first, false}, {}};
        if (lost_first) {
            if (std::optional<deleted_long_name> named = find_deleted_long_name(slots, index, cp437_to_unicode)) {
                slot[0] = named->first_byte;
                found.record.first_from_long_name = true;
                if (context.options.long_names)
                    found.long_name = std::move(named->name);
            }
        }
        deleted.push_back(std::move(found));
    }
}

// finish_list for a scan that keeps long names or deleted entries.
// glance is what the slots may hold, looked at when long names are kept.
[[gnu::noinline]] uint32_t finish_list_keeping(scan_context& context, uint32_t list, uint32_t slot_bytes,
                                               const list_origin& origin, slot_glance glance)
{
    tree_scan& scan = context.scan;
    uint32_t records = 0;
    const std::span<uint8_t> slots(scan.tree_buffer.data() + list, slot_bytes);
    std::vector<deleted_slot> deleted;
    std::vector<uint32_t> deleted_directories;
    std::vector<std::pair<uint32_t, held_directory>> held;
    if (context.options.deleted)
        find_deleted(context, slots, origin, deleted, deleted_directories, held);
    const deleted_kept kept{context.options.deleted, origin.deleted, deleted_directories};
    if (!context.options.long_names && deleted.empty()) {
        scan.tree_free = prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables,
                                        scan.sort_room, kept, scan.scan_level);
        return records;
    }
    // The long-name slots are pruned and the case flags' byte reused, so
    // both are read first and follow their short entries to where the sort
    // puts them.
    std::vector<found_long_name> found;
    std::vector<flagged_short_name> flagged;
    if (context.options.long_names) {
        if (glance.label_bit)
            found = find_long_names(slots, cp437_to_unicode);
        if (glance.case_flags)
            flagged = find_case_flags(slots);
    }
    scan.tree_free = prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables,
                                    scan.sort_room, kept, scan.scan_level);
    if (found.empty() && flagged.empty() && deleted.empty())
        return records;
    for (uint32_t i = 0; i + 1 < records; ++i) {
        const auto origin_slot = static_cast<uint32_t>(scan.sort_room.keys[i].low & 0xFFFFFFFF);
        const uint32_t record = list + i * static_cast<uint32_t>(entry_size);
        const auto by_slot = [](const auto& f, uint32_t slot) { return f.slot < slot; };
        if (const auto gone = std::lower_bound(deleted.begin(), deleted.end(), origin_slot, by_slot);
            gone != deleted.end() && gone->slot == origin_slot) {
            gone->record.record = record;
            scan.deleted_records.push_back(gone->record);
            if (!gone->long_name.empty())
                scan.long_names.emplace_back(record, std::move(gone->long_name));
            const auto ahead = std::lower_bound(held.begin(), held.end(), origin_slot,
                                                [](const auto& h, uint32_t slot) { return h.first < slot; });
            if (ahead != held.end() && ahead->first == origin_slot)
                context.held.emplace(record, std::move(ahead->second));
            continue;
        }
        const auto name = std::lower_bound(found.begin(), found.end(), origin_slot, by_slot);
        if (name != found.end() && name->slot == origin_slot) {
            scan.long_names.emplace_back(record, name->name);
            continue;
        }
        const auto flags = std::lower_bound(flagged.begin(), flagged.end(), origin_slot, by_slot);
        if (flags != flagged.end() && flags->slot == origin_slot)
            scan.lower_case_names.emplace_back(record, flags->flags);
    }
    return records;
}

// Turns the slot_bytes just read at list into its entry list, each record
// stamped with its level, and returns how many records it holds,
// terminator included.
uint32_t finish_list(scan_context& context, uint32_t list, uint32_t slot_bytes, const list_origin& origin = {})
{
    tree_scan& scan = context.scan;
    reserve_arena(context, uint64_t{list} + slot_bytes + entry_size);
    scan.list_starts.push_back(list);
    // Most directories hold neither long names nor case flags: one look at
    // every slot says so, and their lists are made as plain ones.
    slot_glance glance;
    if (context.options.long_names)
        glance = glance_at_slots(std::span(scan.tree_buffer.data() + list, slot_bytes));
    if (context.options.deleted || glance.label_bit || glance.case_flags)
        return finish_list_keeping(context, list, slot_bytes, origin, glance);
    uint32_t records = 0;
    scan.tree_free =
        prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables, scan.sort_room, {},
                       scan.scan_level);
    return records;
}

struct list_walk {
    uint32_t list;
    uint32_t records;
    uint32_t next = 0;  // the record to visit next
};

// Where a directory's slots lie: the FAT12/16 root area, one run of
// sectors that no chain follows, or a chain of clusters.
struct directory_place {
    bool root_area = false;
    uint32_t first_cluster = 0;
};

// Reads the count sectors of a FAT12 or FAT16 directory's run from
// first_sector to the arena at position, in pieces that double from one
// sector (piece carries on from run to run), until a piece holds the end
// mark; ended tells whether one did. A directory of a few entries thus costs
// one read of one sector, whatever its cluster size. Returns the sectors read.
uint32_t read_run_to_end_mark(scan_context& context, uint32_t first_sector, uint16_t count, uint32_t position,
                              uint32_t& piece, bool& ended)
{
    const uint32_t sector_bytes = context.volume.layout.bytes_per_sector;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t sectors = std::min<uint32_t>(piece, count - done);
        const uint32_t at = position + done * sector_bytes;
        reserve_arena(context, uint64_t{at} + sectors * sector_bytes + entry_size);
        read_sectors(context, first_sector + done, static_cast<uint16_t>(sectors), at);
        done += sectors;
        if (holds_end_mark(context.scan.tree_buffer.data() + at, sectors * sector_bytes)) {
            ended = true;
            return done;
        }
        piece = std::min<uint32_t>(piece * 2, 0xFFFF);
    }
    return done;
}

// The one directory reader, for the root area and every chain of every
// width: the directory at place read to position and on, run by run, a run
// being clusters that follow one another on the disk. Each run is read in
// pieces as the volume's reading says (directory_reading_of); the FAT is
// asked for the next cluster only when the piece to read reaches past the
// clusters known. A FAT12 or FAT16 chain is taken whole and each run
// weighed whole against the arena's limit, as its whole runs are read, but
// read only up to its end mark (read_run_to_end_mark): the runs behind the
// one that holds it are counted, never read. Returns the position behind
// the bytes read.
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
    // A chain read whole by runs: behind the bytes read, the piece its runs are
    // read in, and whether the end mark was met.
    const bool to_end_mark = !reading.by_pieces && !place.root_area;
    uint32_t read_end = position;
    uint32_t end_mark_piece = 1;
    bool mark_met = false;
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
                return to_end_mark ? read_end : position;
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
            return to_end_mark ? read_end : position;
        }
        // The areas and data clusters lie inside the volume, so their sectors are 32-bit numbers.
        const uint64_t run_start = place.root_area ? layout.root_start : cluster_first_sector(layout, run_first);
        if (to_end_mark) {
            if (!mark_met)
                read_end = position + read_run_to_end_mark(context, static_cast<uint32_t>(run_start + done),
                                                           static_cast<uint16_t>(count), position, end_mark_piece,
                                                           mark_met) *
                        sector_bytes;
            position += bytes;
            done += count;
            continue;
        }
        reserve_arena(context, uint64_t{position} + bytes + entry_size);
        read_sectors(context, static_cast<uint32_t>(run_start + done), static_cast<uint16_t>(count), position);
        const bool ended = reading.by_pieces && holds_end_mark(context.scan.tree_buffer.data() + position, bytes);
        position += bytes;
        done += count;
        if (ended)
            return position;
        if (reading.by_pieces)
            piece = std::min(piece * 2, reading.largest_piece);
    }
    return to_end_mark ? read_end : position;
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

    if (const auto ahead = context.held.find(entry); ahead != context.held.end()) {
        held_directory held = std::move(ahead->second);
        context.held.erase(ahead);
        context.held_bytes -= held.bytes.size();
        const uint32_t list = scan.tree_free;
        uint32_t bytes = static_cast<uint32_t>(held.bytes.size());
        if (!fits(context, list, bytes)) {
            ++scan.directories_cut;
            bytes = 0;
        }
        reserve_arena(context, uint64_t{list} + bytes + entry_size);
        std::copy_n(held.bytes.begin(), bytes, scan.tree_buffer.begin() + list);
        return {list, finish_list(context, list, bytes, {held.cluster, true})};
    }
    const uint32_t first = entry_first_cluster(scan.tree_buffer.data() + entry, context.volume.layout.fat_bits);
    const uint32_t list = scan.tree_free;
    uint32_t end = list;
    if (scan.scan_level <= context.options.deepest_level)
        end = read_directory_slots(context, {.first_cluster = first}, list);
    return {list, finish_list(context, list, end - list, {first, false})};
}

// Loads the subdirectories that the root's list and each list below it
// name, depth-first: each subdirectory's list, and all lists below it,
// before the next record of its parent. A list's directories come first,
// so its walk ends at its first other record. The walk keeps its own stack,
// so a deep tree costs no recursion. A stop ends it before the next
// subdirectory.
void load_tree(scan_context& context, list_walk root)
{
    tree_scan& scan = context.scan;
    std::vector<list_walk> walks{root};
    scan.scan_level = 0;
    while (!walks.empty()) {
        list_walk& walk = walks.back();
        const uint32_t record = walk.list + walk.next * static_cast<uint32_t>(entry_size);
        if (walk.next == walk.records || scan.tree_buffer[record + entry_field::attr] != directory_attr) {
            walks.pop_back();
            if (!walks.empty())
                --scan.scan_level;
            continue;
        }
        ++walk.next;
        if (stopping(context))
            return;
        ++scan.scan_level;
        const list_walk child = read_directory(context, record);
        store_le32(scan.tree_buffer.data(), record + child_list_offset, child.list);
        walks.push_back(child);  // walk is not used past this point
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
    scan.scan_level = 0;
    scan.cluster_read.reset(volume.layout.cluster_count + 2);

    scan.list_starts.clear();
    scan.long_names.clear();
    scan.lower_case_names.clear();
    scan.deleted_records.clear();
    scan_context context{drive, volume, scan, dos, progress, options, directory_reading_of(volume.layout), 0, {}};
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

const deleted_record* deleted_record_of(const tree_scan& scan, uint32_t record)
{
    const auto found =
        std::lower_bound(scan.deleted_records.begin(), scan.deleted_records.end(), record,
                         [](const deleted_record& kept, uint32_t offset) { return kept.record < offset; });
    return found != scan.deleted_records.end() && found->record == record ? &*found : nullptr;
}

uint8_t case_flags_of(const tree_scan& scan, uint32_t record)
{
    const auto found = std::lower_bound(scan.lower_case_names.begin(), scan.lower_case_names.end(), record,
                                        [](const auto& kept, uint32_t offset) { return kept.first < offset; });
    return found != scan.lower_case_names.end() && found->first == record ? found->second : 0;
}
