// The table pane: the tables of the selected directory in three columns of
// 14-cell slots, or the notice "> NO FILES <".
#pragma once

#include <cstdint>

#include "console/settings.hpp"
#include "console/text_screen.hpp"
#include "tree/tree_lines.hpp"

constexpr uint8_t no_files_attr = 0x74;

void draw_table_pane(text_screen& screen, const tree_lines& lines, const tree_scan& scan, const settings& config,
                     int16_t pane_row);
