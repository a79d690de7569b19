// The table pane: slots filled down each column, then across.
#include "tree/table_pane.hpp"

#include <array>
#include <cstring>

#include "volume/entry_lists.hpp"

namespace {

constexpr int first_pane_row = 5;
constexpr int first_slot_column = 34;
constexpr int slot_width = 14;

struct slot_position {
    int row = first_pane_row;
    int column = first_slot_column;
};

void advance(slot_position& position, const settings& config)
{
    ++position.row;
    // With 25 screen rows a column fills rows 5 to 22; reaching row 23 moves on to row 5, 14 cells
    // to the right.
    if (position.row == config.screen_rows - 2) {
        position.row = first_pane_row;
        position.column += slot_width;
    }
}

}  // namespace

void draw_table_pane(text_screen& screen, const tree_lines& lines, const tree_scan& scan, const settings& config,
                     int16_t pane_row)
{
    const auto attr = static_cast<uint8_t>(config.normal_attr);
    // Three columns of screen_rows - 7 rows each, the same range advance walks: 54 slots on 25
    // rows. Tables beyond that aren't drawn.
    const int slots = 3 * (config.screen_rows - 7);
    // build_tree_lines stored the offset just past the directory's subdirectories, so the walk
    // starts at its first table or at the terminator.
    uint32_t record = lines.line_files[lines.top_line + pane_row];
    slot_position position;
    int slot = 0;
    auto at = [](int value) { return static_cast<uint8_t>(value); };

    // The walk ends at the terminator, whose first byte is a space.
    while (slot < slots && scan.tree_buffer[record] != ' ') {
        // Name, dot and extension go to the screen as one run of 12 cells.
        std::array<uint8_t, 12> slot_text;
        // The name keeps its padding spaces, which puts the dot in the ninth cell of every slot.
        // The two copies and the dot fill all 12 bytes of the uninitialized array.
        std::memcpy(slot_text.data(), scan.tree_buffer.data() + record + entry_field::name, 8);
        slot_text[8] = '.';
        std::memcpy(slot_text.data() + 9, scan.tree_buffer.data() + record + entry_field::ext, 3);
        put_string(screen, at(position.row), at(position.column), 12, slot_text, attr);
        advance(position, config);
        ++slot;
        record += static_cast<uint32_t>(entry_size);
    }
    // The notice uses up the first slot, so the blanking below starts after it.
    if (slot == 0) {
        put_string(screen, first_pane_row, first_slot_column, 12, "> NO FILES <", no_files_attr);
        advance(position, config);
        ++slot;
    }
    // Blanking the remaining slots wipes names left by a directory with more tables.
    for (; slot < slots; ++slot) {
        put_string(screen, at(position.row), at(position.column), 14, "              ", attr);
        advance(position, config);
    }
}
