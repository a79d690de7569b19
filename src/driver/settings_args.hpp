// The three settings from the command line's numbers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/settings.hpp"
#include "pc/pc_machine.hpp"

// The fewest screen rows: the headings, a pane of one line, and the foot.
constexpr int16_t fewest_screen_rows = 8;

// Leading white space, one sign, digits up to the first non-digit, reduced to
// 16 bits; no digits give 0. So "  40x" is 40 and "-5" is -5.
int16_t parse_setting(std::string_view text);
// The first three numbers; a missing one, or one that comes to 0, keeps its default.
settings parse_settings(std::span<const std::string> numbers);
// Why these settings can't be shown on this screen, or empty when they can.
std::string screen_settings_error(const pc_machine& pc, const settings& config);
