// Mouse events turned into browse keys.
#include "driver/pointer_keys.hpp"

#include "pc/key_names.hpp"

namespace {

constexpr int first_pane_row = 5;
constexpr int first_pane_column = 1;
constexpr int pane_width = 30;
constexpr int wheel_keys = 3;

}  // namespace

std::vector<uint16_t> pointer_keys(const program& p, const pointer_event& event)
{
    // Both wheel cases return before the position checks, so the wheel works wherever the pointer
    // is.
    if (event.action == pointer_action::wheel_up)
        return std::vector<uint16_t>(wheel_keys, key_up);
    if (event.action == pointer_action::wheel_down)
        return std::vector<uint16_t>(wheel_keys, key_down);

    const int pane_row = event.row - first_pane_row;
    // Seven screen rows lie outside the pane: 25 rows leave 18 pane lines, on screen rows 5 to 22.
    const int pane_height = p.config.screen_rows - 7;
    if (pane_row < 0 || pane_row >= pane_height || event.column < first_pane_column ||
        event.column >= first_pane_column + pane_width)
        return {};
    if (p.lines.top_line + pane_row >= p.lines.line_count)
        return {};  // below the last line
    // Both terms are pane rows, so the scroll position cancels out: the bar on 4 and a click on 7
    // give three Down keys. A click on the bar itself gives none, and a double click there only
    // Enter.
    const int steps = pane_row - p.browse.bar_row;
    std::vector<uint16_t> keys(static_cast<size_t>(steps < 0 ? -steps : steps), steps < 0 ? key_up : key_down);
    if (event.action == pointer_action::double_click)
        keys.push_back(key_enter);
    return keys;
}
