// The terminal's rendering of PC text attributes.
#include "host/terminal/terminal_look.hpp"

namespace {

// The PC's colour order (blue before red) in curses numbers (black 0, red 1,
// green 2, yellow 3, blue 4, magenta 5, cyan 6, white 7; bright ones 8 on).
constexpr short curses_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

cell_look colour_look(uint8_t attribute, colour_depth colours)
{
    cell_look cell;
    const int foreground = attribute & 0x0F;
    cell.background = curses_colour[(attribute >> 4) & 0x07];
    cell.foreground = curses_colour[foreground & 0x07];
    if (foreground & 0x08) {
        if (colours == colour_depth::sixteen)
            cell.foreground = static_cast<short>(cell.foreground + 8);
        else
            cell.bold = true;
    }
    cell.blink = (attribute & 0x80) != 0;
    return cell;
}

}  // namespace

cell_look look_of(uint8_t attribute, const screen_look& look)
{
    const bool bar = attribute == look.select_attr && look.select_attr != look.normal_attr;
    if (look.colours == colour_depth::none) {
        // A monochrome adapter: a background other than the panes' shows as
        // reverse video, and so does the bar whatever its background.
        cell_look cell;
        cell.bold = (attribute & 0x08) != 0;
        cell.blink = (attribute & 0x80) != 0;
        cell.reverse = bar || (attribute & 0x70) != (look.normal_attr & 0x70);
        return cell;
    }
    cell_look cell = colour_look(attribute, look.colours);
    if (bar) {
        // Colours that come out as the panes' own on this terminal (after
        // bright foregrounds are reduced to bold) would hide the bar.
        const cell_look normal = colour_look(look.normal_attr, look.colours);
        if (cell.foreground == normal.foreground && cell.background == normal.background)
            cell.reverse = true;
    }
    return cell;
}
