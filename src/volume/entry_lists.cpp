// Entry lists: pruning a directory's slots to its subdirectories and
// tables, their order, and the terminator that closes every list.
#include "volume/entry_lists.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"

const std::array<uint8_t, entry_size> list_terminator = [] {
    std::array<uint8_t, entry_size> record;
    record.fill(' ');
    record[entry_field::attr] = terminator_attr;
    return record;
}();

bool is_table(const uint8_t* slot, const table_types& tables)
{
    if (tables.every_file)
        return true;
    for (uint8_t k = 0; k < tables.count; ++k) {
        const std::array<uint8_t, 3>& ext = tables.extensions[k];
        if (slot[entry_field::ext] == ext[0] && slot[entry_field::ext + 1] == ext[1] && slot[entry_field::ext + 2] == ext[2])
            return true;
    }
    return false;
}

namespace {

constexpr uint8_t end_of_directory = slot_free_from_here;
constexpr uint8_t deleted_mark = slot_deleted;
constexpr uint8_t dot_mark = slot_dot;

bool is_pruned(const uint8_t* slot, uint32_t slot_number, const table_matcher& tables, const deleted_kept& deleted)
{
    if (slot[0] == dot_mark || is_label_or_long_name(slot[entry_field::attr]))
        return true;
    const bool is_deleted = slot[0] == deleted_mark || deleted.whole_list;
    if (is_directory_attr(slot[entry_field::attr]))
        return is_deleted && !std::binary_search(deleted.directories.begin(), deleted.directories.end(), slot_number);
    if (is_deleted && !deleted.files)
        return true;
    return !tables(slot);
}

// Bytes in disk order as a big-endian number, so that comparing numbers
// compares the bytes left to right.
uint64_t load_be64(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little)
        value = __builtin_bswap64(value);
    return value;
}

// The first 16 bytes of a slot, name, extension and attribute among them,
// upper-cased at once: a byte in 'a'..'z' loses 0x20; every other stays.
typedef uint8_t slot_head __attribute__((vector_size(16)));

std::array<uint8_t, 16> upper_head(const uint8_t* slot)
{
    slot_head head;
    std::memcpy(&head, slot, sizeof head);
    const slot_head lower = reinterpret_cast<slot_head>(head - 'a' < 26);
    head -= lower & 0x20;
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
}

// A kept record's place in the order as one 16-byte number: directories,
// then tables; within each by extension and then name, each byte
// upper-cased; last, the slot number, which keeps records that compare equal
// in slot order. Two integer compares order two records.
sort_key key_of(const uint8_t* slot, bool directory, uint32_t slot_number)
{
    const uint64_t rank = directory ? 0 : 1;
    const std::array<uint8_t, 16> head = upper_head(slot);
    // The extension is the top three of the eight bytes from offset 8 (the attribute and more follow).
    const uint64_t ext = load_be64(head.data() + entry_field::ext) >> 40;
    const uint64_t name = load_be64(head.data() + entry_field::name);
    return {rank << 56 | ext << 32 | name >> 32, name << 32 | slot_number};
}

// The visit of a directory's slots up to its end mark: the kept ones get
// their key, a directory its attribute made exactly directory_attr (the
// bits it had on disk go to a byte of the last-access date, which nothing
// reads) and, with a level, each its level, which goes with the record
// wherever the sort moves it. Returns how many are kept; in_order tells
// whether the kept records are the first slots, their keys rising.
// Without deleted entries to keep, a slot's first byte and attribute say
// all: the dot entries, the deleted ones, labels and long-name slots go.
template <bool live_only>
uint32_t visit_slots(uint8_t* slots, uint32_t slot_limit, const table_matcher& tables,
                     const deleted_kept& deleted, std::optional<uint16_t> level, sort_key* keys, bool& in_order)
{
    uint32_t kept = 0;
    bool ordered = true;
    for (uint32_t visited = 0; visited < slot_limit; ++visited) {
        uint8_t* slot = slots + size_t{visited} * entry_size;
        const uint8_t first_byte = slot[0];
        if (first_byte == end_of_directory)
            break;
        const uint8_t attr = slot[entry_field::attr];
        bool directory;
        if constexpr (live_only) {
            if (first_byte == dot_mark || first_byte == deleted_mark || is_label_or_long_name(attr))
                continue;
            directory = is_directory_attr(attr);
            if (!directory && !tables(slot))
                continue;
        } else {
            if (is_pruned(slot, visited, tables, deleted))
                continue;
            directory = is_directory_attr(attr);
        }
        if (directory) {
            slot[disk_attr_offset] = attr;
            slot[entry_field::attr] = directory_attr;
        }
        if (level)
            store_le16(slot, entry_level_offset, *level);
        const sort_key key = key_of(slot, directory, visited);
        ordered = ordered && visited == kept && (kept == 0 || keys[kept - 1] < key);
        keys[kept++] = key;
    }
    in_order = ordered;
    return kept;
}

}  // namespace

uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count,
                        const table_types& tables, sort_scratch& scratch, const deleted_kept& deleted,
                        std::optional<uint16_t> level)
{
    uint8_t* const slots = arena.data() + first;
    const uint32_t slot_limit = slot_bytes / static_cast<uint32_t>(entry_size);

    // Pruned slots are passed over; only the kept records get a key. The
    // list is already in order when the kept records are the first slots
    // and their keys rise.
    // The keys' room only grows, to one key per slot, so that a key is
    // stored without a check of the room left.
    if (scratch.keys.size() < slot_limit)
        scratch.keys.resize(slot_limit);
    sort_key* const keys = scratch.keys.data();
    const table_matcher table_codes(tables);
    const bool live_only = !deleted.files && !deleted.whole_list && deleted.directories.empty();
    bool in_order = true;
    const uint32_t kept =
        live_only ? visit_slots<true>(slots, slot_limit, table_codes, deleted, level, keys, in_order)
                  : visit_slots<false>(slots, slot_limit, table_codes, deleted, level, keys, in_order);

    // The kept records move once each, whole, to their sorted places.
    if (!in_order) {
        std::sort(keys, keys + kept);
        // The scratch only grows: what it held before is overwritten, never cleared.
        const size_t bytes = size_t{kept} * entry_size;
        if (scratch.records.size() < bytes)
            scratch.records.resize(bytes);
        for (uint32_t i = 0; i < kept; ++i)
            std::memcpy(scratch.records.data() + i * entry_size, slots + (keys[i].low & 0xFFFFFFFF) * entry_size,
                        entry_size);
        std::memcpy(slots, scratch.records.data(), bytes);
    }

    // The terminator follows the kept records: in the slot of the first
    // pruned or free one, or behind the data of a directory with no free slot.
    std::memcpy(slots + kept * entry_size, list_terminator.data(), entry_size);
    if (level)
        store_le16(slots + kept * entry_size, entry_level_offset, *level);
    count = kept + 1;
    return first + (kept + 1) * static_cast<uint32_t>(entry_size);
}

uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count,
                        const table_types& tables)
{
    sort_scratch scratch;
    return prune_and_sort(arena, first, slot_bytes, count, tables, scratch);
}
