// JSON strings written straight into the text they belong to.
#include "driver/json_text.hpp"

#include <cstdint>

#include "fat/dos_time.hpp"
#include "fat/utf8.hpp"

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    // Runs of bytes that need no escape go in at once.
    size_t run = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const auto byte = static_cast<uint8_t>(character);
        if (byte >= 0x80) {
            char32_t point = 0;
            if (const size_t length = utf8_character_length(text, index, point); length > 0) {
                index += length - 1;
                continue;
            }
            // Bytes that are no UTF-8 (a host path as the shell gave it)
            // would make the whole text invalid JSON.
            out.append(text, run, index - run);
            out += "\xEF\xBF\xBD";
            index += utf8_ill_formed_length(text, index) - 1;
            run = index + 1;
            continue;
        }
        if (byte >= 0x20 && character != '"' && character != '\\')
            continue;
        out.append(text, run, index - run);
        run = index + 1;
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
        default: {
            constexpr char hex_digits[] = "0123456789abcdef";
            out += "\\u00";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0x0F];
        }
        }
    }
    out.append(text, run, text.size() - run);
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
        out.back() = 'n';
        out += "ull";
    }
}
