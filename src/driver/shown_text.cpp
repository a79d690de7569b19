// Echoing what the user typed without letting it steer the terminal.
#include "driver/shown_text.hpp"

#include <cstdint>

#include "fat/utf8.hpp"

namespace {

void append_escape(std::string& out, uint8_t byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string shown_text(std::string_view typed)
{
    std::string out;
    out.reserve(typed.size());
    for (size_t at = 0; at < typed.size();) {
        char32_t code_point = 0;
        const size_t length = utf8_character_length(typed, at, code_point);
        if (length == 0 || is_control_point(code_point)) {
            // Every byte of a control character, so a bidirectional one
            // shows as all three of its bytes.
            const size_t escaped = length == 0 ? 1 : length;
            for (size_t k = 0; k < escaped; ++k)
                append_escape(out, static_cast<uint8_t>(typed[at + k]));
            at += escaped;
            continue;
        }
        out.append(typed.substr(at, length));
        at += length;
    }
    return out;
}
