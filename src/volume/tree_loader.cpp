// The tree loader: the root directory and then every subdirectory,
// depth-first, each read run by run into the arena, only up to its end
// mark, and pruned there into its entry list.
#include "volume/tree_loader.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "fat/directory_entries.hpp"
#include "fat/long_names.hpp"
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

struct scan_context {
    uint8_t drive;
    volume_state& volume;
    tree_scan& scan;
    dos_state& dos;
    scan_progress& progress;
    const scan_options& options;
    // The root list's terminator: an empty list for each directory the full
    // arena holds no list of its own for.
    uint32_t empty_list = 0;
    // The deleted directories read ahead, by their record in the arena.
    std::unordered_map<uint32_t, held_directory> held;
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
    const uint64_t most = uint64_t{volume.root_sectors} * sector_bytes +
        uint64_t{volume.cluster_count} * sectors_per_cluster(volume) * sector_bytes +
        (uint64_t{volume.cluster_count} + 2) * entry_size;
    return std::clamp<uint64_t>(most, initial_arena_size, reservation_cap);
}

// Makes room for bytes at the end of the lists; the arena grows, and the
// lists keep their offsets. It doubles, but not past its limit.
void reserve_arena(scan_context& context, uint64_t end)
{
    std::vector<uint8_t, zeroed_allocator<uint8_t>>& arena = context.scan.tree_buffer;
    if (end <= arena.size())
        return;
    const uint64_t doubled = std::min<uint64_t>(uint64_t{arena.size()} * 2, context.options.arena_limit);
    arena.resize(std::max(end, doubled));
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
// yet read in this scan. Marks it read.
bool take_cluster(scan_context& context, uint32_t c)
{
    return c != 0 && is_data_cluster(context.volume, c) && context.scan.cluster_read.mark(c);
}

bool holds_end_mark(const uint8_t* slots, uint32_t bytes)
{
    for (uint32_t at = 0; at + entry_size <= bytes; at += entry_size) {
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
    if (!is_data_cluster(context.volume, c))
        return false;
    const std::optional<uint32_t> entry = stored_fat_entry(context.volume, context.dos, context.drive, c);
    return entry && *entry == 0 && take_cluster(context, c);
}

bool names_dot_entry(const uint8_t* slot, const char* name, uint32_t cluster, uint8_t fat_bits)
{
    return std::memcmp(slot, name, 11) == 0 && is_directory_attr(slot[attr_offset]) &&
        entry_first_cluster(slot, fat_bits) == cluster;
}

// The bytes of the deleted directory entry names, when they still are a
// directory: its first cluster free, starting with "." naming it and ".."
// naming parent_cluster (0 for the root). Its chain is gone, so it is taken
// to go on in the clusters that follow, while they are free and its entries
// haven't ended. Each cluster is one read.
std::optional<held_directory> prove_deleted_directory(scan_context& context, const uint8_t* entry,
                                                      uint32_t parent_cluster)
{
    volume_state& volume = context.volume;
    const uint32_t first = entry_first_cluster(entry, volume.fat_bits);
    if (stopping(context) || !take_free_cluster(context, first))
        return std::nullopt;
    const uint8_t cluster_sectors = sectors_per_cluster(volume);
    const uint32_t cluster_bytes = uint32_t{cluster_sectors} * bytes_per_sector(volume);
    held_directory held{first, {}};
    for (uint32_t c = first;; ++c) {
        const size_t at = held.bytes.size();
        held.bytes.resize(at + cluster_bytes);
        const std::span<uint8_t> destination(held.bytes.data() + at, cluster_bytes);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const uint32_t first_sector = (c - 2) * cluster_sectors + volume.first_data_sector;
        if (!read_volume_sectors(volume, context.dos, context.drive, first_sector, cluster_sectors, destination).ok) {
            if (c == first)
                return std::nullopt;
            held.bytes.resize(at);
            break;
        }
        if (c == first) {
            if (cluster_bytes < 2 * entry_size)
                return std::nullopt;
            // A directory in the FAT32 root may name the root by its cluster or, as most do, by 0.
            const uint8_t* dot = held.bytes.data();
            const bool parent_named =
                names_dot_entry(dot + entry_size, "..         ", parent_cluster, volume.fat_bits) ||
                (parent_cluster == 0 && volume.fat_bits == 32 &&
                 names_dot_entry(dot + entry_size, "..         ", volume.root_cluster, volume.fat_bits));
            if (!names_dot_entry(dot, ".          ", first, volume.fat_bits) || !parent_named)
                return std::nullopt;
        }
        if (holds_end_mark(destination.data(), cluster_bytes) ||
            held.bytes.size() + cluster_bytes > largest_directory_bytes || stopping(context) ||
            !take_free_cluster(context, c + 1))
            break;
    }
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
        if (slot[0] == slot_dot || is_label_or_long_name(slot[attr_offset]) || (!lost_first && !origin.deleted))
            continue;
        if (is_directory_attr(slot[attr_offset])) {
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
            if (std::optional<deleted_long_name> named = find_deleted_long_name(slots, index)) {
                slot[0] = named->first_byte;
                found.record.first_from_long_name = true;
                if (context.options.long_names)
                    found.long_name = std::move(named->name);
            }
        }
        deleted.push_back(std::move(found));
    }
}

// Gives every record of the list, terminator included, the level of the
// directory being read.
void stamp_levels(tree_scan& scan, uint32_t list, uint32_t records)
{
    uint8_t* record = scan.tree_buffer.data() + list;
    for (uint32_t i = 0; i < records; ++i, record += entry_size)
        store_le16(record, entry_level_offset, scan.scan_level);
}

// Turns the slot_bytes just read at list into its entry list, each record
// stamped with its level, and returns how many records it holds,
// terminator included.
uint32_t finish_list(scan_context& context, uint32_t list, uint32_t slot_bytes, const list_origin& origin = {})
{
    tree_scan& scan = context.scan;
    reserve_arena(context, uint64_t{list} + slot_bytes + entry_size);
    uint32_t records = 0;
    scan.list_starts.push_back(list);
    const std::span<uint8_t> slots(scan.tree_buffer.data() + list, slot_bytes);
    std::vector<deleted_slot> deleted;
    std::vector<uint32_t> deleted_directories;
    std::vector<std::pair<uint32_t, held_directory>> held;
    if (context.options.deleted)
        find_deleted(context, slots, origin, deleted, deleted_directories, held);
    const deleted_kept kept{context.options.deleted, origin.deleted, deleted_directories};
    if (!context.options.long_names && deleted.empty()) {
        scan.tree_free =
            prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables, scan.sort_room, kept);
        stamp_levels(scan, list, records);
        return records;
    }
    // The long-name slots are pruned and the case flags' byte reused, so
    // both are read first and follow their short entries to where the sort
    // puts them.
    std::vector<found_long_name> found;
    std::vector<flagged_short_name> flagged;
    if (context.options.long_names) {
        found = find_long_names(slots);
        flagged = find_case_flags(slots);
    }
    scan.tree_free =
        prune_and_sort(scan.tree_buffer, list, slot_bytes, records, context.options.tables, scan.sort_room, kept);
    stamp_levels(scan, list, records);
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

// The clusters of a subdirectory, in chain order, into chain. The chain ends at its
// last sound cluster: one outside the data area, or one already read in
// this scan (a loop, a cross-link, or an entry naming a directory again),
// ends it. So every directory cluster is read at most once.
void collect_chain(scan_context& context, uint32_t first, std::vector<uint32_t>& chain)
{
    chain.clear();
    for (uint32_t c = first; take_cluster(context, c); c = next_cluster(context.volume, c))
        chain.push_back(c);
}

struct list_walk {
    uint32_t list;
    uint32_t records;
    uint32_t next = 0;  // the record to visit next
};

// A FAT32 directory from the chain at first, read to position and on: only
// up to its end mark, the slot of first byte 0 behind which it holds
// nothing. A run of consecutive clusters is read from its start in pieces
// that double from one sector, at most 64 KiB each (what one read
// carries), and the FAT is asked for the next cluster only when the piece
// to read reaches past the clusters known. A directory of a few entries
// thus costs one read of one sector and no FAT at all, whatever its
// cluster size; a large one about twice as many reads as it has 64 KiB.
// The chain ends as collect_chain ends it, and the read ends before any
// piece once the scan is stopping. Returns the position behind the bytes
// read.
uint32_t read_fat32_directory(scan_context& context, uint32_t first, uint32_t position)
{
    volume_state& volume = context.volume;
    const uint32_t sector_bytes = bytes_per_sector(volume);
    const uint32_t cluster_sectors = sectors_per_cluster(volume);
    const uint32_t largest_piece = fat_window_bytes / sector_bytes;
    if (!take_cluster(context, first))
        return position;
    uint32_t run_first = first, run_last = first;  // the run being read
    uint32_t done = 0;                             // its sectors read so far
    uint32_t piece = 1;
    uint32_t pending = 0;  // the cluster that starts the next run, once the FAT has named it
    bool chain_ended = false;
    while (!stopping(context)) {
        // Grow the run while it is shorter than the piece and the chain goes on next door.
        while (!chain_ended && pending == 0 && (run_last - run_first + 1) * cluster_sectors - done < piece) {
            const uint32_t next = next_cluster(volume, context.dos, context.drive, run_last);
            if (next == run_last + 1 && take_cluster(context, next))
                run_last = next;
            else if (next != run_last + 1 && take_cluster(context, next))
                pending = next;
            else
                chain_ended = true;
        }
        const uint32_t run_sectors = (run_last - run_first + 1) * cluster_sectors;
        if (done == run_sectors) {
            if (pending == 0)
                return position;
            run_first = run_last = pending;
            pending = 0;
            done = 0;
            continue;
        }
        const uint32_t count = std::min({piece, run_sectors - done, largest_piece});
        const uint32_t bytes = count * sector_bytes;
        if (!fits(context, position, bytes)) {
            ++context.scan.directories_cut;
            return position;
        }
        reserve_arena(context, uint64_t{position} + bytes + entry_size);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        read_sectors(context, (run_first - 2) * cluster_sectors + volume.first_data_sector + done,
                     static_cast<uint16_t>(count), position);
        const bool ended = holds_end_mark(context.scan.tree_buffer.data() + position, bytes);
        position += bytes;
        done += count;
        if (ended)
            return position;
        piece = std::min(piece * 2, largest_piece);
    }
    return position;
}

// Reads the count sectors of a FAT12 or FAT16 directory's run from
// first_sector to the arena at position, in pieces that double from one
// sector (piece carries on from run to run), until a piece holds the end
// mark; ended tells whether one did. A directory of a few entries thus costs
// one read of one sector, whatever its cluster size. Returns the sectors read.
uint32_t read_run_to_end_mark(scan_context& context, uint32_t first_sector, uint16_t count, uint32_t position,
                              uint32_t& piece, bool& ended)
{
    const uint32_t sector_bytes = bytes_per_sector(context.volume);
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

// Reads the subdirectory of entry into the arena behind the lists already
// there and turns it into its entry list.
list_walk read_directory(scan_context& context, uint32_t entry)
{
    tree_scan& scan = context.scan;
    const volume_state& volume = context.volume;
    ++scan.dirs_read;
    context.progress.directories_read(scan.dirs_read);
    if (!fits(context, scan.tree_free, 0)) {
        ++scan.directories_cut;
        return {context.empty_list, 0};
    }

    if (const auto ahead = context.held.find(entry); ahead != context.held.end()) {
        held_directory held = std::move(ahead->second);
        context.held.erase(ahead);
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
    const uint32_t first = entry_first_cluster(scan.tree_buffer.data() + entry, volume.fat_bits);
    if (volume.fat_bits == 32) {
        const uint32_t list = scan.tree_free;
        uint32_t end = list;
        if (scan.scan_level <= context.options.deepest_level)
            end = read_fat32_directory(context, first, list);
        return {list, finish_list(context, list, end - list, {first, false})};
    }
    std::vector<uint32_t>& chain = scan.chain_room;
    chain.clear();
    if (scan.scan_level <= context.options.deepest_level)
        collect_chain(context, first, chain);

    // The whole chain is taken and weighed against the arena's limit, run by
    // run, but read only up to its end mark: the runs past the one that
    // holds it are counted, never read.
    const uint32_t list = scan.tree_free;
    uint32_t position = list;
    uint32_t read_end = list;
    uint32_t piece = 1;
    bool ended = false;
    const uint8_t cluster_sectors = sectors_per_cluster(volume);
    // One read carries at most 65,535 sectors, its count being 16 bits.
    const size_t run_limit = 0xFFFF / cluster_sectors;
    for (size_t run_start = 0; run_start < chain.size();) {
        size_t run_end = run_start + 1;
        while (run_end < chain.size() && chain[run_end] == chain[run_end - 1] + 1 && run_end - run_start < run_limit)
            ++run_end;
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const uint32_t first_sector = (chain[run_start] - 2) * cluster_sectors + volume.first_data_sector;
        const auto count = static_cast<uint16_t>((run_end - run_start) * cluster_sectors);
        const uint32_t bytes = uint32_t{count} * bytes_per_sector(volume);
        if (!fits(context, position, bytes)) {
            ++scan.directories_cut;
            break;
        }
        if (!ended)
            read_end = position + read_run_to_end_mark(context, first_sector, count, position, piece, ended) *
                    bytes_per_sector(volume);
        position += bytes;
        run_start = run_end;
    }
    return {list, finish_list(context, list, read_end - list, {first, false})};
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
        if (walk.next == walk.records || scan.tree_buffer[record + attr_offset] != directory_attr) {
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
    scan.cluster_read.reset(volume.cluster_count + 2);

    scan.list_starts.clear();
    scan.long_names.clear();
    scan.lower_case_names.clear();
    scan.deleted_records.clear();
    scan_context context{drive, volume, scan, dos, progress, options, 0, {}};
    if (volume.fat_bits == 32) {
        // The root is a chain like any directory; a root cluster of 0 is an empty root.
        const uint32_t end = read_fat32_directory(context, volume.root_cluster, 0);
        load_root(context, finish_list(context, 0, end));
        return {};
    }
    uint32_t root_bytes = uint32_t{volume.root_sectors} * bytes_per_sector(volume);
    if (fits(context, 0, root_bytes)) {
        reserve_arena(context, uint64_t{root_bytes} + entry_size);
        // At most 65,535 slots of 32 bytes in sectors of 128 bytes and more: a 16-bit count.
        read_sectors(context, volume.root_start, static_cast<uint16_t>(volume.root_sectors), 0);
    } else {
        ++scan.directories_cut;
        root_bytes = 0;
    }
    load_root(context, finish_list(context, 0, root_bytes));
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
