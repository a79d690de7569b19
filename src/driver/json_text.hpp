// JSON written as it is walked, in the form nlohmann::json's dump() gives,
// without building the document in memory first: the listings and the catalog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A JSON string as nlohmann::json writes one: UTF-8 as it is, the quote, the
// backslash and the control codes escaped.
void append_json_string(std::string& out, std::string_view text);
// The text as a JSON string, or null.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text);
