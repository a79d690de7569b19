// JSON strings written straight into the text they belong to.
#include "driver/json_text.hpp"

#include "fat/dos_time.hpp"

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
    // Each part is appended at once, before room is reused. text must not view out itself, which
    // may reallocate as it grows.
    put_json_string_inside(text, [&out](std::string_view part) { out += part; });
    out += '"';
}

void append_json_string_or_null(std::string& out, const std::optional<std::string>& text)
{
    if (text)
        append_json_string(out, *text);
    else
        out += "null";
}

void append_json_dos_timestamp(std::string& out, uint16_t date, uint16_t time)
{
    // The text holds digits, '-', 'T' and ':' alone: nothing to escape.
    out += '"';
    if (append_dos_timestamp(out, date, time)) {
        out += '"';
    } else {
        // The opening quote is already in out, so it is overwritten to begin "null"; this relies
        // on a failed append_dos_timestamp adding nothing.
        out.back() = 'n';
        out += "ull";
    }
}
