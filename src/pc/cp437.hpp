// Code page 437, the PC's character set, as the screen shows it: each of
// the 256 codes as a Unicode picture, as an ASCII look-alike for terminals
// that take no UTF-8, and, for the line-drawing codes, the curses line part.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Every code has a picture, so no byte of the screen ever reaches a
// terminal as a control code: 0x00 is a blank and 0x01-0x1F and 0x7F are
// the pictures the PC's character generator shows for them.
extern const std::array<char32_t, 256> cp437_to_unicode;

// One printable ASCII character per code: box drawing as + - | =, letters
// with accents as the letter, the rest as the nearest sign or '?'.
extern const std::array<char, 256> cp437_to_ascii;

// The line-drawing codes, by the shape a terminal's alternate character
// set can draw; double lines become single ones.
enum class box_part : uint8_t {
    none,
    vertical,
    horizontal,
    upper_left,
    upper_right,
    lower_left,
    lower_right,
    left_tee,    // ├: the stem points right
    right_tee,   // ┤
    top_tee,     // ┬
    bottom_tee,  // ┴
    cross,
    shade,
    full_block,
};
box_part cp437_box_part(uint8_t code);
