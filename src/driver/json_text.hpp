// JSON text as the listings, the drive table, the manifest and the catalog
// write it: straight into the text it belongs to, in the form nlohmann::json's
// dump() gives, without building the document in memory first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The escape that a JSON string, as nlohmann::json writes one, gives a byte
// of its text: the quote, the backslash and the control codes; empty for a
// byte that stands as it is (UTF-8 stays as it is). A \u00XX escape is made
// in room.
std::string_view json_escape(uint8_t byte, std::array<char, 6>& room);

// A JSON string as nlohmann::json writes one: UTF-8 as it is, the quote, the
// backslash and the control codes escaped.
void append_json_string(std::string& out, std::string_view text);
// The text as a JSON string, or null.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text);
// A DOS date and time as a JSON string, or null where they name no moment.
void append_json_dos_timestamp(std::string& out, uint16_t date, uint16_t time);
