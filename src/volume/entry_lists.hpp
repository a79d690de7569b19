// Directory entry lists: a directory's 32-byte slots pruned to its
// subdirectories and tables, sorted, and closed by the list terminator,
// in place in the arena.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct dir_entry {
    std::array<uint8_t, 8> name;
    std::array<uint8_t, 3> ext;
    uint8_t attr;
    std::array<uint8_t, 4> child_list;   // in memory: offset of the subdirectory's list in the arena
    std::array<uint8_t, 2> entry_level;  // in memory: nesting level of the directory holding the entry
    std::array<uint8_t, 4> reserved;
    std::array<uint8_t, 2> write_time;
    std::array<uint8_t, 2> write_date;
    std::array<uint8_t, 2> first_cluster;
    std::array<uint8_t, 4> file_size;
};
static_assert(sizeof(dir_entry) == 32);

constexpr size_t entry_size = 32;
// A kept directory's attribute in a list; the directory rule itself is is_directory_attr's.
constexpr uint8_t directory_attr = 0x10;
constexpr uint8_t pruned_attr = 0xFF;
constexpr uint8_t terminator_attr = 0xAD;

// Byte offsets of the fields within a record.
constexpr size_t name_offset = 0;
constexpr size_t ext_offset = 8;
constexpr size_t attr_offset = 11;
constexpr size_t child_list_offset = 12;
constexpr size_t entry_level_offset = 16;
constexpr size_t first_cluster_offset = 26;

extern const std::array<uint8_t, entry_size> list_terminator;

// Sorts and prunes the slots of one directory that start at first in arena.
// slot_bytes bounds the directory (what was read of it); the slot after it
// must lie inside arena, for the terminator of a directory with no free slot.
// Stores the records of the finished list, terminator included, in count and
// returns the offset just behind the terminator.
uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count);

int16_t compare_entries(const uint8_t* a, const uint8_t* b);
int16_t compare_names(const uint8_t* a, const uint8_t* b);
