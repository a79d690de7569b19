// Entry lists: pruning a directory's slots to its subdirectories and
// tables, their order, and the terminator that closes every list.
#include "volume/entry_lists.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

const std::array<uint8_t, entry_size> list_terminator = [] {
    std::array<uint8_t, entry_size> record;
    record.fill(' ');
    record[attr_offset] = terminator_attr;
    return record;
}();

namespace {

constexpr uint8_t end_of_directory = 0x00;
constexpr uint8_t deleted_mark = 0xE5;
constexpr uint8_t dot_mark = 0x2E;

bool is_table_ext(const uint8_t* slot)
{
    return slot[ext_offset] == 'D' && slot[ext_offset + 1] == 'B' && slot[ext_offset + 2] == ' ';
}

bool is_pruned(const uint8_t* slot)
{
    if (slot[0] == dot_mark || slot[0] == deleted_mark)
        return true;
    return !is_table_ext(slot) && slot[attr_offset] != directory_attr;
}

uint8_t upper(uint8_t byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

int16_t compare_field(const uint8_t* a, const uint8_t* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const int difference = upper(a[i]) - upper(b[i]);
        if (difference != 0)
            return static_cast<int16_t>(difference);
    }
    return 0;
}

}  // namespace

int16_t compare_names(const uint8_t* a, const uint8_t* b)
{
    if (const int16_t by_ext = compare_field(a + ext_offset, b + ext_offset, 3); by_ext != 0)
        return by_ext;
    return compare_field(a + name_offset, b + name_offset, 8);
}

int16_t compare_entries(const uint8_t* a, const uint8_t* b)
{
    if (a[attr_offset] == pruned_attr)
        return 1;
    if (b[attr_offset] == pruned_attr)
        return -1;
    const bool a_directory = a[attr_offset] == directory_attr;
    const bool b_directory = b[attr_offset] == directory_attr;
    if (a_directory == b_directory)
        return compare_names(a, b);
    return a_directory ? -1 : 1;
}

uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count)
{
    uint8_t* const slots = arena.data() + first;
    const auto slot_limit = static_cast<uint32_t>(slot_bytes / entry_size);

    uint32_t visited = 0;
    while (visited < slot_limit && slots[visited * entry_size] != end_of_directory) {
        uint8_t* slot = slots + visited * entry_size;
        if (is_pruned(slot))
            slot[attr_offset] = pruned_attr;
        ++visited;
    }

    // A directory that shows nothing (its first slot is 0x00, or nothing was
    // read of it) has nothing to sort; memcpy must not see the empty vector's null data.
    if (visited > 0) {
        using record = std::array<uint8_t, entry_size>;
        std::vector<record> records(visited);
        std::memcpy(records.data(), slots, size_t{visited} * entry_size);
        std::stable_sort(records.begin(), records.end(), [](const record& a, const record& b) {
            return compare_entries(a.data(), b.data()) < 0;
        });
        std::memcpy(slots, records.data(), size_t{visited} * entry_size);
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
