// Code page tables: 437 built in, others from an upper half given at start.
#include "pc/code_page.hpp"

#include <algorithm>

#include "fat/utf8.hpp"

std::array<uint8_t, 256> code_page::identity_codes()
{
    std::array<uint8_t, 256> codes{};
    for (int code = 0; code < 256; ++code)
        codes[code] = static_cast<uint8_t>(code);
    return codes;
}

code_page code_page_with_upper_half(uint16_t number, const std::array<char32_t, 128>& upper)
{
    code_page page;
    page.number = number;
    for (int i = 0; i < 128; ++i) {
        const char32_t point = upper[i];
        // A control code, a surrogate, or 0 (a byte the code page leaves undefined).
        const bool control = is_control_point(point) || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000);
        page.unicode[0x80 + i] = control ? U'\uFFFD' : point;
        page.ascii[0x80 + i] = '?';
        page.cp437_code[0x80 + i] = 0;
        for (int code = 0x80; code < 0x100; ++code) {
            if (cp437_to_unicode[code] == page.unicode[0x80 + i]) {
                page.ascii[0x80 + i] = cp437_to_ascii[code];
                page.cp437_code[0x80 + i] = static_cast<uint8_t>(code);
                break;
            }
        }
    }
    return page;
}

void append_utf8(std::string& out, const code_page& page, uint8_t byte)
{
    append_utf8(out, page.unicode[byte]);
}

void append_utf8(std::string& out, const code_page& page, std::string_view bytes)
{
    // Every code page here shares ASCII's printable characters (its lower
    // half is 437's): a name of them alone, the most, goes in as it is.
    if (std::ranges::all_of(bytes, [](char byte) { return byte >= 0x20 && byte < 0x7F; })) {
        out += bytes;
        return;
    }
    // Made in pieces on the stack, each appended at once.
    constexpr size_t piece_bytes = 16;
    char piece[piece_bytes * 4];
    for (size_t start = 0; start < bytes.size(); start += piece_bytes) {
        const size_t end = std::min(bytes.size(), start + piece_bytes);
        char* at = piece;
        for (size_t index = start; index < end; ++index) {
            const char32_t point = page.unicode[static_cast<uint8_t>(bytes[index])];
            if (point < 0x80)
                *at++ = static_cast<char>(point);
            else
                at = put_utf8(at, point);
        }
        out.append(piece, at);
    }
}

std::string to_utf8(const code_page& page, std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const uint8_t byte : bytes)
        append_utf8(out, page, byte);
    return out;
}

std::string to_utf8(const code_page& page, std::string_view bytes)
{
    return to_utf8(page, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

box_part code_page_box_part(const code_page& page, uint8_t code)
{
    return page.cp437_code[code] == 0 ? box_part::none : cp437_box_part(page.cp437_code[code]);
}
