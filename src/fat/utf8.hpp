// UTF-8 for the names a volume holds: long names come as UTF-16, and 8.3
// names are shown through a code page's Unicode table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The format controls that reorder text on a bidirectional display: the
// embeddings and overrides (U+202A-U+202E), the isolates (U+2066-U+2069),
// the left-to-right and right-to-left marks (U+200E, U+200F) and the Arabic
// letter mark (U+061C). A name holding one could show its characters in
// another order than they are ("EXE.TXT" as "TXT.EXE").
constexpr bool is_bidirectional_control(char32_t point)
{
    return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x200E ||
        point == 0x200F || point == 0x061C;
}

// What no output shows as it is: the C0 controls, DEL, the C1 controls and
// the bidirectional controls.
constexpr bool is_control_point(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point < 0xA0) || is_bidirectional_control(point);
}

// Writes point's UTF-8 form, one to four bytes, at at; returns the end.
inline char* put_utf8(char* at, char32_t point)
{
    if (point < 0x80) {
        *at++ = static_cast<char>(point);
    } else if (point < 0x800) {
        *at++ = static_cast<char>(0xC0 | (point >> 6));
        *at++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (point >> 12));
        *at++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (point >> 18));
        *at++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return at;
}

inline void append_utf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
        return;
    }
    char bytes[4];
    out.append(bytes, put_utf8(bytes, point));
}

// The length of the well-formed UTF-8 character at text[at], or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not well formed.
inline size_t utf8_character_length(std::string_view text, size_t at, char32_t& code_point)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = code_point << 6 | (next & 0x3F);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

// Where no well-formed character starts at text[at]: how many bytes from
// there form one ill-formed sequence, the byte and those that could still
// have continued it (1 to 3). Each such sequence stands for one U+FFFD.
inline size_t utf8_ill_formed_length(std::string_view text, size_t at)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    uint8_t lowest = 0x80, highest = 0xBF;  // what the second byte may be
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = lead == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
        highest = lead == 0xED ? 0x9F : 0xBF;  // past that, surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = lead == 0xF0 ? 0x90 : 0x80;
        highest = lead == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF
    } else {
        return 1;
    }
    size_t taken = 1;
    while (taken < length && at + taken < text.size()) {
        const auto next = static_cast<uint8_t>(text[at + taken]);
        if (next < lowest || next > highest)
            break;
        lowest = 0x80;
        highest = 0xBF;
        ++taken;
    }
    return taken;
}
