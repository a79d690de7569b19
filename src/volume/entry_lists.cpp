// Entry lists: pruning a directory's slots to its subdirectories and
// tables, their order, and the terminator that closes every list.
#include "volume/entry_lists.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "fat/directory_entries.hpp"

const std::array<uint8_t, entry_size> list_terminator = [] {
    std::array<uint8_t, entry_size> record;
    record.fill(' ');
    record[attr_offset] = terminator_attr;
    return record;
}();

namespace {

constexpr uint8_t end_of_directory = slot_free_from_here;
constexpr uint8_t deleted_mark = slot_deleted;
constexpr uint8_t dot_mark = slot_dot;

// A file is a table by its extension, whatever its other attribute bits.
bool is_table(const uint8_t* slot, const table_types& tables)
{
    if (tables.every_file)
        return true;
    for (uint8_t k = 0; k < tables.count; ++k)
        if (std::memcmp(slot + ext_offset, tables.extensions[k].data(), 3) == 0)
            return true;
    return false;
}

bool is_pruned(const uint8_t* slot, const table_types& tables)
{
    if (slot[0] == dot_mark || slot[0] == deleted_mark || is_label_or_long_name(slot[attr_offset]))
        return true;
    return !is_directory_attr(slot[attr_offset]) && !is_table(slot, tables);
}

// A record's place in the order as one 16-byte number: directories, then
// tables, then pruned slots; within the first two by extension and then
// name, each byte upper-cased; last, the slot number, which keeps records
// that compare equal in slot order. Two integer compares order two records.
struct sort_key {
    uint64_t high;
    uint64_t low;
    bool operator<(const sort_key& other) const { return high != other.high ? high < other.high : low < other.low; }
};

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

// Upper case for each byte of a word at once: a byte below 0x80 that lies
// in 'a'..'z' loses 0x20. Each per-byte sum stays below 0x100, so nothing
// carries into the next byte.
uint64_t upper_bytes(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x80 * ones;
    const uint64_t low7 = word & ~high_bits;
    const uint64_t at_least_a = low7 + (0x80 - 'a') * ones;
    const uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;
    const uint64_t lower = at_least_a & ~past_z & ~word & high_bits;
    return word - (lower >> 2);
}

sort_key key_of(const uint8_t* slot, uint32_t slot_number)
{
    if (slot[attr_offset] == pruned_attr)
        return {uint64_t{2} << 56, slot_number};
    const uint64_t rank = slot[attr_offset] == directory_attr ? 0 : 1;
    // The extension is the top three of the eight bytes from offset 8 (the attribute and more follow).
    const uint64_t ext = upper_bytes(load_be64(slot + ext_offset) >> 40);
    const uint64_t name = upper_bytes(load_be64(slot + name_offset));
    return {rank << 56 | ext << 32 | name >> 32, name << 32 | slot_number};
}

}  // namespace

uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count,
                        const table_types& tables)
{
    uint8_t* const slots = arena.data() + first;
    const uint32_t slot_limit = slot_bytes / static_cast<uint32_t>(entry_size);

    uint32_t visited = 0;
    std::vector<sort_key> keys;
    keys.reserve(slot_limit);
    bool in_order = true;
    while (visited < slot_limit && slots[visited * entry_size] != end_of_directory) {
        uint8_t* slot = slots + visited * entry_size;
        // In the list a directory's attribute is exactly directory_attr, whatever other bits it had on disk.
        if (is_pruned(slot, tables))
            slot[attr_offset] = pruned_attr;
        else if (is_directory_attr(slot[attr_offset]))
            slot[attr_offset] = directory_attr;
        keys.push_back(key_of(slot, visited));
        in_order = in_order && (visited == 0 || keys[visited - 1] < keys[visited]);
        ++visited;
    }

    // The records move once each, whole, to their sorted places.
    if (!in_order) {
        std::sort(keys.begin(), keys.end());
        const std::vector<uint8_t> records(slots, slots + size_t{visited} * entry_size);
        for (uint32_t i = 0; i < visited; ++i)
            std::memcpy(slots + i * entry_size, records.data() + (keys[i].low & 0xFFFFFFFF) * entry_size, entry_size);
    }

    // The end: the first pruned slot, or the slot behind the visited ones
    // (the 0x00 slot, or the one after the data of a directory with no free slot).
    uint32_t end = 0;
    while (end < visited) {
        const uint8_t* slot = slots + end * entry_size;
        if (slot[0] == end_of_directory || slot[0] == deleted_mark || slot[attr_offset] == pruned_attr)
            break;
        ++end;
    }
    std::memcpy(slots + end * entry_size, list_terminator.data(), entry_size);
    count = end + 1;
    return first + (end + 1) * static_cast<uint32_t>(entry_size);
}
