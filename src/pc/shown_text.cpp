// Echoing what the user typed without letting it steer the terminal.
#include "pc/shown_text.hpp"

#include <cstdint>

namespace {

// Makes typed text printable: well-formed, non-control characters pass through unchanged and every
// other byte becomes a \xNN escape. shown_text walks the input, character_length decodes and
// checks the character at each position, and append_escape writes one rejected byte.
void append_escape(std::string& out, uint8_t byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The length of the well-formed UTF-8 character at text[at], or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not well formed.
size_t character_length(std::string_view text, size_t at, char32_t& code_point)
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
    // The caller keeps at below text.size(), so this subtraction can't wrap.
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        code_point = code_point << 6 | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, so it is refused as overlong.
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string shown_text(std::string_view typed)
{
    std::string out;
    out.reserve(typed.size());
    for (size_t at = 0; at < typed.size();) {
        char32_t code_point = 0;
        const size_t length = character_length(typed, at, code_point);
        const bool control = code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point < 0xA0);
        if (length == 0 || control) {
            append_escape(out, static_cast<uint8_t>(typed[at]));
            // Stepping one byte, not the whole character, escapes C2 9B as \xC2\x9B: the leftover
            // 9B can't start a character and fails on the next pass.
            ++at;
            continue;
        }
        out.append(typed.substr(at, length));
        at += length;
    }
    return out;
}
