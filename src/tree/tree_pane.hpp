// The tree pane (rows 5 to screen_rows - 3, columns 1 to 30) and its selection bar.
#pragma once

#include <cstdint>

#include "console/settings.hpp"
#include "console/text_screen.hpp"
#include "tree/tree_lines.hpp"

void draw_tree_pane(text_screen& screen, const tree_lines& lines, const settings& config, line_index first_line);
void move_bar(text_screen& screen, const tree_lines& lines, const settings& config, int16_t pane_row);
// The column where the bar starts on a line.
int bar_column(const tree_line& line);
