// The tree pane and the selection bar.
#include "tree/tree_pane.hpp"

namespace {

constexpr int first_pane_row = 5;
constexpr uint16_t pane_width = 30;
constexpr uint16_t bar_length = 12;

}  // namespace

void draw_tree_pane(text_screen& screen, const tree_lines& lines, const settings& config, line_index first_line)
{
    for (int row = first_pane_row; row < config.screen_rows - 2; ++row) {
        const tree_line& line = line_at(lines, first_line + (row - first_pane_row));
        put_string(screen, static_cast<uint8_t>(row), 1, pane_width, line.text,
                   static_cast<uint8_t>(config.normal_attr));
    }
}

int bar_column(const tree_line& line)
{
    // The bar starts at the first byte from '0' to 'l' (0x30 to 0x6C), a rule
    // kept on purpose: it skips the connectors and spaces, and also leading
    // characters outside the range, such as '$', '-', '~' or the lower-case
    // letters past 'l', so on the root line it starts at the backslash.
    for (int k = 1; k <= 30; ++k) {
        const uint8_t byte = line_byte(line, k);
        if (byte >= 0x30 && byte <= 0x6C)
            return k;
    }
    // A name with no character in the range: the bar covers the name itself.
    return name_column(line.level);
}

void move_bar(text_screen& screen, const tree_lines& lines, const settings& config, int16_t pane_row)
{
    const tree_line& line = line_at(lines, lines.top_line + pane_row);
    const auto row = static_cast<uint8_t>(pane_row + first_pane_row);
    fill_attr(screen, row, static_cast<uint8_t>(bar_column(line)), bar_length,
              static_cast<uint8_t>(config.select_attr));
    if (pane_row > 0)
        fill_attr(screen, static_cast<uint8_t>(row - 1), 1, pane_width, static_cast<uint8_t>(config.normal_attr));
    if (pane_row < config.screen_rows - 8)
        fill_attr(screen, static_cast<uint8_t>(row + 1), 1, pane_width, static_cast<uint8_t>(config.normal_attr));
}
