// The mouse as keys: a click, double click or wheel turn on the screen
// becomes the keys that would do the same, so the key loop needs nothing new.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/program.hpp"

enum class pointer_action { click, double_click, wheel_up, wheel_down };

struct pointer_event {
    pointer_action action;
    int row;  // screen cell, counted from 0
    int column;
};

// A click on a tree line: Up or Down keys that bring the bar to it, and with
// a double click Enter after them; the wheel: three Up or Down keys. A click
// anywhere else gives no keys.
std::vector<uint16_t> pointer_keys(const program& p, const pointer_event& event);
