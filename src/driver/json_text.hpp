// JSON text as the listings, the drive table, the manifest and the catalog
// write it: straight into the text it belongs to, in the form nlohmann::json's
// dump() gives, without building the document in memory first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fat/utf8.hpp"

// The escape that a JSON string, as nlohmann::json writes one, gives a byte
// of its text: the quote, the backslash and the control codes; empty for a
// byte that stands as it is (UTF-8 stays as it is). A \u00XX escape is made
// in room.
std::string_view json_escape(uint8_t byte, std::array<char, 6>& room);

// The inside of a JSON string as nlohmann::json writes one, handed to put
// as string_views: well-formed UTF-8 as it is, the quote, the backslash and
// the control codes escaped, and each ill-formed sequence (a host path in
// bytes of another encoding) as U+FFFD, as its replacing error handler does.
template <typename put_text>
void put_json_string_inside(std::string_view text, put_text&& put)
{
    // Runs of bytes that need no escape go in at once.
    std::array<char, 6> room;
    size_t plain = 0;  // where the run began
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\')
            continue;
        std::string_view instead;
        size_t taken = 1;
        if (byte >= 0x80) {
            char32_t point = 0;
            if (const size_t length = utf8_character_length(text, at, point); length > 0) {
                at += length - 1;
                continue;
            }
            instead = "\xEF\xBF\xBD";
            taken = utf8_ill_formed_length(text, at);
        } else {
            instead = json_escape(byte, room);
            if (instead.empty())
                continue;
        }
        put(text.substr(plain, at - plain));
        put(instead);
        at += taken - 1;
        plain = at + 1;
    }
    put(text.substr(plain));
}

// A JSON string as nlohmann::json writes one, as put_json_string_inside gives it.
void append_json_string(std::string& out, std::string_view text);
// The text as a JSON string, or null.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text);
// A DOS date and time as a JSON string, or null where they name no moment.
void append_json_dos_timestamp(std::string& out, uint16_t date, uint16_t time);
