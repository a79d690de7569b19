// JSON strings written straight into the text they belong to.
#include "driver/json_text.hpp"

#include <cstdint>

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char character : text) {
        const auto byte = static_cast<uint8_t>(character);
        switch (character) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                constexpr char hex_digits[] = "0123456789abcdef";
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0x0F];
            } else {
                out += character;
            }
        }
    }
    out += '"';
}
