// The tree line table: one fixed-width drawn line per directory, depth-first,
// each with its level, connectors and name, and beside it where the
// directory's tables begin in the arena.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "volume/tree_loader.hpp"

struct tree_line {
    uint8_t level;
    std::array<uint8_t, 30> text;  // text[k - 1] is byte k of the line, shown in screen column k
};
static_assert(sizeof(tree_line) == 31);

// The connector characters of the lines, in code page 437.
constexpr uint8_t line_bar = 179;     // │
constexpr uint8_t line_tee = 195;     // ├
constexpr uint8_t line_corner = 192;  // └
constexpr uint8_t line_dash = 196;    // ─

// Line indices are wider than 16 bits: a volume of one-sector clusters can
// hold more directories than a 16-bit count reaches.
using line_index = int32_t;

constexpr line_index initial_line_table_size = 200;

struct tree_lines {
    std::vector<tree_line> line_table;  // grows past 200 lines on larger trees
    std::vector<uint32_t> line_files;   // arena offset of each line's first table (or its terminator)
    std::vector<uint32_t> line_dirs;    // arena offset of each line's own directory entry (0 for the root)
    line_index line_count = 0;
    line_index top_line = 0;
};

// Byte k (0 to 30) of a line: 0 is the level, 1 to 30 the text.
uint8_t line_byte(const tree_line& line, int k);
void set_line_byte(tree_line& line, int k, uint8_t value);

// Lines past the table read as blank.
const tree_line& line_at(const tree_lines& lines, line_index line);

// The table a drive's tree starts from: 200 blank lines, none of them built.
tree_lines fresh_tree_lines();
// Room for count lines at once, so a large tree's table grows without copies.
void reserve_tree_lines(tree_lines& lines, size_t count);
// Writes the root line as line 0.
void add_root_line(tree_lines& lines);
// Appends the lines of every directory below the list at list_offset and
// returns the offset of the list's first record that isn't a directory.
uint32_t build_tree_lines(tree_lines& lines, const tree_scan& scan, uint32_t list_offset);

// Where a line's name starts, and the connector column before it.
int name_column(uint8_t level);
