// Words pasted back into a shell.

#include "driver/shell_word.hpp"

#include <algorithm>
#include <string_view>

std::string shell_word(const std::string& word)
{
    // all_of is true of an empty word, so emptiness is tested apart: unquoted, the word would
    // vanish from the command line, while '' keeps it as an argument.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("._/@%+=:,-").find(c) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
