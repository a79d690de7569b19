// The DOS code page the PC model has loaded: the character each byte of
// the screen, of a name or of a path shows as. Code page 437 is the PC's
// own; another one changes only the upper half (0x80 to 0xFF). The lower
// half is the same for every code page: 0x20 to 0x7E as ASCII, 0x00 to 0x1F
// and 0x7F as the PC's pictures, so no byte ever reaches an output as a
// control code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/cp437.hpp"

struct code_page {
    uint16_t number = 437;
    std::array<char32_t, 256> unicode = cp437_to_unicode;
    // One printable ASCII character per code, for terminals without UTF-8.
    std::array<char, 256> ascii = cp437_to_ascii;
    // The code of 437 that shows the same character, for the line-drawing
    // shapes of a terminal's alternate character set; 0 for none.
    std::array<uint8_t, 256> cp437_code = identity_codes();

    static std::array<uint8_t, 256> identity_codes();
};

// Code page number with this upper half (the characters of 0x80 to 0xFF).
// A code that would be a control code, or that names no character (0),
// shows U+FFFD. A character that 437 also has takes its ASCII look-alike and
// line shape; any other shows as '?' without UTF-8.
code_page code_page_with_upper_half(uint16_t number, const std::array<char32_t, 128>& upper);

void append_utf8(std::string& out, const code_page& page, uint8_t byte);
void append_utf8(std::string& out, const code_page& page, std::string_view bytes);
std::string to_utf8(const code_page& page, std::span<const uint8_t> bytes);
std::string to_utf8(const code_page& page, std::string_view bytes);
// The line-drawing shape of a code, as cp437_box_part gives it for 437.
box_part code_page_box_part(const code_page& page, uint8_t code);
