// How a PC text attribute looks on the terminal: colour pairs where the
// terminal has colours, and otherwise the attributes a monochrome adapter
// shows (reverse, bold, blink), so that the selection bar always stands out.
#pragma once

#include <cstdint>

enum class colour_depth { none, eight, sixteen };

struct screen_look {
    colour_depth colours = colour_depth::sixteen;
    uint8_t normal_attr = 0x3F;  // the panes' attribute: the one a monochrome screen shows plain
    uint8_t select_attr = 0x1F;  // the bar's
};

struct cell_look {
    short foreground = -1;  // curses colour numbers; -1 without colours
    short background = -1;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const cell_look&) const = default;
};

cell_look look_of(uint8_t attribute, const screen_look& look);
