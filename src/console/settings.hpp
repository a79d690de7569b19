// The three settings from the command line. The driver owns and fills them
// once at start; every layer that draws takes them as they are.
#pragma once

#include <cstdint>

struct settings {
    int16_t screen_rows = 25;
    int16_t normal_attr = 63;  // 0x3F: bright white on cyan
    int16_t select_attr = 31;  // 0x1F: bright white on blue
};
