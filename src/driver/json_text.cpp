// JSON strings written straight into the text they belong to.
#include "driver/json_text.hpp"

std::string_view json_escape(uint8_t byte, std::array<char, 6>& room)
{
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        if (byte >= 0x20)
            return {};
        constexpr char hex_digits[] = "0123456789abcdef";
        room = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
        return {room.data(), room.size()};
    }
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    std::array<char, 6> room;
    for (const char character : text) {
        if (const std::string_view escape = json_escape(static_cast<uint8_t>(character), room); !escape.empty())
            out += escape;
        else
            out += character;
    }
    out += '"';
}
