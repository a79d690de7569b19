// The three settings from the command line's numbers.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/settings.hpp"
#include "pc/pc_machine.hpp"

// The fewest screen rows: the headings, a pane of one line, and the foot.
constexpr int16_t fewest_screen_rows = 8;

// Leading white space, one sign, digits up to the first non-digit, reduced to
// 16 bits; no digits give 0. So "  40x" is 40 and "-5" is -5.
int16_t parse_setting(std::string_view text);
// The first three numbers; a missing one, or one that comes to 0, keeps its default.
settings parse_settings(std::span<const std::string> numbers);
// Why settings can't be shown on a screen.
enum class screen_settings_problem {
    none,
    rows_out_of_range,  // fewer than fewest_screen_rows, or more than the video page holds
    too_narrow,         // the screen has fewer than 76 columns
};

struct [[nodiscard]] screen_settings_check {
    screen_settings_problem problem = screen_settings_problem::none;
    std::string words;  // "screen rows must be from 8 to 50 (got 7)"
    bool fits() const { return problem == screen_settings_problem::none; }
};

// Whether these settings can be shown on this screen.
screen_settings_check check_screen_settings(const pc_machine& pc, const settings& config);
// What the setting numbers[index] is read as: "ROWS", "NORMAL_ATTR",
// "SELECT_ATTR", or past the third "a setting past SELECT_ATTR, which is ignored".
std::string setting_role(size_t index);
// A note for each setting word that also names a file (names_file says
// which do), once per word: "'25' is read as ROWS; for the disk of that
// name use --disk 25".
std::vector<std::string> setting_file_notes(std::span<const std::string> numbers,
                                            const std::function<bool(const std::string&)>& names_file);
