// JSON text as the listings, the drive table and the manifest write it.
#pragma once

#include <string>
#include <string_view>

// A JSON string as nlohmann::json writes one: UTF-8 as it is, the quote, the
// backslash and the control codes escaped.
void append_json_string(std::string& out, std::string_view text);
