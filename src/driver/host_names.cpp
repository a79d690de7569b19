// Safe host names and the clashes within one host folder.
#include "driver/host_names.hpp"

#include <algorithm>

#include "fat/utf8.hpp"

namespace {

// "." and ".." name the folder itself and its parent; an empty name names nothing.
void replace_special_names(host_name& result)
{
    if (result.name.empty() || result.name == "." || result.name == "..") {
        // The count is at least 1, so an empty name becomes "_", as "." does, and ".." becomes
        // "__".
        result.name = std::string(std::max<size_t>(result.name.size(), 1), '_');
        result.made_safe = true;
    }
}

// Cut at a character's start, keeping an extension of up to 16 bytes.
void cut_long_name(host_name& result)
{
    std::string& name = result.name;
    if (name.size() <= longest_host_name)
        return;
    const size_t dot = name.rfind('.');
    // The 16 bytes count the dot. A dot in first place starts no extension, so ".profile" is cut
    // as a plain name.
    const std::string extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    size_t keep = longest_host_name - extension.size();
    // name[keep] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back. With ".txt" keep starts at 236, and the
    // result has at most 240 bytes.
    while (keep > 0 && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80)
        --keep;
    name = name.substr(0, keep) + extension;
    result.made_safe = true;
}

// The byte's character as a case-folding host compares it: ASCII letters folded.
char folded(char c)
{
    // Bytes of multi-byte UTF-8 characters lie above 'z' or below 'a', so they pass unchanged and
    // "é" stays apart from "É".
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

host_name host_short_name(const code_page& page, std::string_view name)
{
    host_name result;
    for (const char c : name) {
        const auto byte = static_cast<uint8_t>(c);
        // Tested on the raw byte, before the code page can turn a control code into a printable
        // picture.
        if (byte < 0x20 || byte == 0x7F || c == '/') {
            result.name += '_';
            result.made_safe = true;
        } else {
            append_utf8(result.name, page, byte);
        }
    }
    replace_special_names(result);
    cut_long_name(result);
    return result;
}

host_name host_long_name(std::string_view name)
{
    host_name result;
    size_t start = 0;
    while (start < name.size()) {
        char32_t point = 0;
        const size_t length = utf8_character_length(name, start, point);
        if (length == 0 || is_control_point(point) || point == '/') {
            result.name += '_';
            result.made_safe = true;
            // An ill-formed byte has length 0; stepping at least one byte keeps the loop moving,
            // with one '_' for each such byte.
            start += std::max<size_t>(length, 1);
        } else {
            result.name += name.substr(start, length);
            start += length;
        }
    }
    replace_special_names(result);
    cut_long_name(result);
    return result;
}

bool same_folded(std::string_view a, std::string_view b)
{
    // Given both ends, std::equal returns false for names of different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return folded(x) == folded(y); });
}

std::string folder_names::claim(const std::string& name, bool& renamed)
{
    const auto fold = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), folded);
        return text;
    };
    renamed = false;
    // One insert both tests and records the folded name; the caller gets its own spelling back.
    if (taken.insert(fold(name)).second)
        return name;
    renamed = true;
    const size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string base = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    for (unsigned number = 2;; ++number) {
        std::string candidate = base + "~" + std::to_string(number) + extension;
        // The new name is recorded too, so a later "items~2.db" becomes "items~2~2.db".
        if (taken.insert(fold(candidate)).second)
            return candidate;
    }
}
