// The shape of terminal input sequences, by their introducers.
#include "host/terminal/escape_sequence.hpp"

namespace {

constexpr char32_t escape = 0x1B;

bool control_sequence_complete(std::u32string_view body)
{
    // X10 mouse report: "[M" and three bytes of button and position.
    if (!body.empty() && body[0] == U'M')
        return body.size() >= 4;
    for (const char32_t c : body) {
        if (c >= 0x20 && c <= 0x3F)
            continue;  // parameter and intermediate bytes
        return true;   // the final byte, or something that can't belong and ends it
    }
    return false;
}

bool shift_three_complete(std::u32string_view body)
{
    for (const char32_t c : body) {
        if (c >= 0x30 && c <= 0x3F)
            continue;  // modifiers some terminals put before the final byte
        return true;
    }
    return false;
}

bool control_string_complete(std::u32string_view body)
{
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == 0x07 || (body[i] == escape && i + 1 < body.size() && body[i + 1] == U'\\'))
            return true;
    }
    return false;
}

}  // namespace

bool escape_sequence_complete(std::u32string_view after_escape)
{
    // Alt with a key that itself sends a sequence: Esc, then that sequence.
    while (!after_escape.empty() && after_escape[0] == escape)
        after_escape.remove_prefix(1);
    if (after_escape.empty())
        return false;
    const char32_t introducer = after_escape[0];
    const std::u32string_view body = after_escape.substr(1);
    switch (introducer) {
    case U'[':
        return control_sequence_complete(body);
    case U'O':
        return shift_three_complete(body);
    case U']':
    case U'P':
    case U'_':
    case U'^':
    case U'X':
        return control_string_complete(body);
    default:
        return true;  // Alt with a key
    }
}

bool escapes_alone(std::u32string_view after_escape)
{
    return !after_escape.empty() && after_escape.find_first_not_of(escape) == std::u32string_view::npos;
}
