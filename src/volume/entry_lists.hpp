// Directory entry lists: a directory's 32-byte slots pruned to its
// subdirectories and tables, sorted, and closed by the list terminator,
// in place in the arena.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "fat/directory_entries.hpp"

// A record of a list is a copy of its directory entry, read at the fields
// of fat/directory_entries.hpp.
constexpr size_t entry_size = directory_entry_size;
// A kept directory's attribute in a list; the directory rule itself is is_directory_attr's.
constexpr uint8_t directory_attr = entry_attr::directory;
constexpr uint8_t terminator_attr = 0xAD;

// Two reserved fields of the entry are reused in memory, in the arena's copy.
constexpr size_t child_list_offset =
    entry_field::case_flags;  // 4 bytes: where the subdirectory's list starts in the arena
constexpr size_t entry_level_offset =
    entry_field::create_date;  // 2 bytes: nesting level of the directory holding the entry
constexpr size_t disk_attr_offset = entry_field::access_date;  // 1 byte: a directory's attribute as the disk holds it

extern const std::array<uint8_t, entry_size> list_terminator;

// Whether the record closes its list. A name may begin with a space, so the
// attribute, which no entry on the disk carries, says it too.
inline bool ends_list(const uint8_t* record)
{
    return record[0] == ' ' && record[entry_field::attr] == terminator_attr;
}

// A record's attribute byte as its directory entry on the disk holds it.
inline uint8_t disk_attr(const uint8_t* record)
{
    return record[entry_field::attr] == directory_attr ? record[disk_attr_offset] : record[entry_field::attr];
}

// Which files are tables: those whose extension field is one of a few
// (upper case, space-filled, compared exactly as they are stored), or every
// file. The default is the one extension "DB ".
constexpr size_t max_table_extensions = 16;
struct table_types {
    bool every_file = false;
    uint8_t count = 1;
    std::array<std::array<uint8_t, 3>, max_table_extensions> extensions{{{'D', 'B', ' '}}};
};

// Whether the file of this slot is a table: by its extension, whatever its other attribute bits.
bool is_table(const uint8_t* slot, const table_types& tables);

// Whether a file is a table, as is_table says, with the table extensions
// made numbers of three bytes once: a file's extension is one load and a
// compare or two.
class table_matcher {
public:
    explicit table_matcher(const table_types& tables) : every_file_(tables.every_file), count_(tables.count)
    {
        for (uint8_t k = 0; k < count_; ++k)
            codes_[k] = code_of(tables.extensions[k].data());
    }
    bool operator()(const uint8_t* entry) const
    {
        if (every_file_)
            return true;
        // The extension's three bytes and the attribute byte behind them, as one load.
        uint32_t code;
        std::memcpy(&code, entry + entry_field::ext, sizeof code);
        code = le_to_host(code) & 0xFFFFFFu;
        for (uint8_t k = 0; k < count_; ++k)
            if (code == codes_[k])
                return true;
        return false;
    }

private:
    static uint32_t le_to_host(uint32_t value)
    {
        return std::endian::native == std::endian::little ? value : __builtin_bswap32(value);
    }
    static uint32_t code_of(const uint8_t* bytes)
    {
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    }
    bool every_file_;
    uint8_t count_;
    std::array<uint32_t, max_table_extensions> codes_{};
};

// Sorts and prunes the slots of one directory that start at first in arena,
// keeping its subdirectories and its tables.
// slot_bytes bounds the directory (what was read of it); the slot after it
// must lie inside arena, for the terminator of a directory with no free slot.
// Stores the records of the finished list, terminator included, in count and
// returns the offset just behind the terminator.
uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count,
                        const table_types& tables = {});

// A record's place in its directory's order, as entry_lists.cpp makes it.
struct sort_key {
    uint64_t high;
    uint64_t low;
    // As one 128-bit number: a compare and a subtract with borrow, no branch.
    bool operator<(const sort_key& other) const
    {
        __extension__ typedef unsigned __int128 wide;
        return (wide{high} << 64 | low) < (wide{other.high} << 64 | other.low);
    }
};
// Room that prune_and_sort reuses from one directory to the next. After a
// call, keys[i] is the key of the list's record i (for each record before
// the terminator; keys may hold more), whose low 32 bits are the slot that
// record came from.
struct sort_scratch {
    std::vector<sort_key> keys;
    std::vector<uint8_t> records;
};
// Which deleted entries a list keeps besides its live ones; by default none.
struct deleted_kept {
    bool files = false;       // deleted files that are tables (every deleted file with tables.every_file)
    bool whole_list = false;  // the list is a deleted directory's: its files are kept as deleted ones
    // The slots, ascending, of the deleted directories found to be directories
    // still; a deleted directory slot not among them is pruned.
    std::span<const uint32_t> directories;
};
// With a level, every record of the list, terminator included, holds it at
// entry_level_offset.
uint32_t prune_and_sort(std::span<uint8_t> arena, uint32_t first, uint32_t slot_bytes, uint32_t& count,
                        const table_types& tables, sort_scratch& scratch, const deleted_kept& deleted = {},
                        std::optional<uint16_t> level = {});
