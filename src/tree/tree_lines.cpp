// The tree line table: built once per drive from the entry lists, read by
// the panes, the browse keys and the path of a line.
#include "tree/tree_lines.hpp"

#include <cassert>
#include <cstring>

#include "volume/entry_lists.hpp"
#include "volume/volume_geometry.hpp"

namespace {

// Levels up to this one have a layout of their own; deeper ones share its name column.
constexpr uint8_t deepest_laid_out_level = 6;

tree_line blank_line()
{
    tree_line line;
    line.level = ' ';
    line.text.fill(' ');
    line.text[29] = 0;
    return line;
}

const tree_line blank = blank_line();

void ensure_line(tree_lines& lines, line_index line)
{
    const auto needed = static_cast<size_t>(line) + 1;
    if (lines.line_table.size() < needed) {
        lines.line_table.resize(needed, blank);
        lines.line_files.resize(needed, 0);
        lines.line_dirs.resize(needed, 0);
    }
}

// The 179 of level L on the lines between a directory and its previous
// sibling: the lines of that sibling's subtree.
void back_fill(tree_lines& lines, line_index line, int column)
{
    const uint8_t level = lines.line_table[line].level;
    for (line_index above = line - 1; level < lines.line_table[above].level && above > 1; --above)
        set_line_byte(lines.line_table[above], column, line_bar);
}

}  // namespace

uint8_t line_byte(const tree_line& line, int k)
{
    return k == 0 ? line.level : line.text[k - 1];
}

void set_line_byte(tree_line& line, int k, uint8_t value)
{
    if (k == 0)
        line.level = value;
    else
        line.text[k - 1] = value;
}

const tree_line& line_at(const tree_lines& lines, line_index line)
{
    if (line < 0 || static_cast<size_t>(line) >= lines.line_table.size())
        return blank;
    return lines.line_table[line];
}

int name_column(uint8_t level)
{
    return level <= deepest_laid_out_level ? 3 * level + 4 : 3 * deepest_laid_out_level + 4;
}

tree_lines fresh_tree_lines()
{
    tree_lines lines;
    lines.line_table.assign(initial_line_table_size, blank);
    lines.line_files.assign(initial_line_table_size, 0);
    lines.line_dirs.assign(initial_line_table_size, 0);
    return lines;
}

void reserve_tree_lines(tree_lines& lines, size_t count)
{
    lines.line_table.reserve(count);
    lines.line_files.reserve(count);
    lines.line_dirs.reserve(count);
}

void add_root_line(tree_lines& lines)
{
    ensure_line(lines, lines.line_count);
    tree_line& line = lines.line_table[lines.line_count];
    static constexpr char root_text[] = " (root)\\";  // with its NUL: bytes 0 to 8
    for (int k = 0; k < 9; ++k)
        set_line_byte(line, k, static_cast<uint8_t>(root_text[k]));
    ++lines.line_count;
    lines.line_table[0].level = 0;
}

uint32_t build_tree_lines(tree_lines& lines, const tree_scan& scan, uint32_t list_offset)
{
    const auto& arena = scan.tree_buffer;
    uint32_t record = list_offset;
    while (arena[record + entry_field::attr] == directory_attr) {
        const line_index number = lines.line_count;
        ensure_line(lines, number);
        tree_line& line = lines.line_table[number];
        const auto level = static_cast<uint8_t>(load_le16(arena.data(), record + entry_level_offset));
        const int name_start = name_column(level);
        line.level = level;

        for (int i = 0; i < 8; ++i)
            set_line_byte(line, name_start + i, arena[record + entry_field::name + i]);
        int cut = name_start;
        while (cut < name_start + 8 && line_byte(line, cut) != ' ')
            ++cut;
        set_line_byte(line, cut, 0);

        const bool sibling_follows = arena[record + entry_size + entry_field::attr] == directory_attr;
        const uint8_t connector = sibling_follows ? line_tee : line_corner;
        if (level <= deepest_laid_out_level) {
            set_line_byte(line, name_start - 3, connector);
            set_line_byte(line, name_start - 2, line_dash);
            set_line_byte(line, name_start - 1, line_dash);
            back_fill(lines, number, name_start - 3);
        } else {
            // Deeper levels share the name column of the deepest laid-out one:
            // column name_start - 3 carries that level's bar, so the connector moves
            // one cell right and these levels draw no bars of their own.
            set_line_byte(line, name_start - 2, connector);
            set_line_byte(line, name_start - 1, line_dash);
        }

        lines.line_count = number + 1;
        lines.line_dirs[number] = record;
        const uint32_t child = load_le32(arena.data(), record + child_list_offset);
        assert(child < scan.tree_free);
        lines.line_files[number] = build_tree_lines(lines, scan, child);
        record += static_cast<uint32_t>(entry_size);
    }
    return record;
}
