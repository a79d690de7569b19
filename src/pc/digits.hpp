// Digits in the bases that typed numbers use: decimal, octal and
// hexadecimal, its letters in either case.
#pragma once

#include <cstdint>
#include <optional>

// The value of character as a digit of base (up to 16); empty when it is none.
constexpr std::optional<uint8_t> digit_value(char character, unsigned base = 16)
{
    unsigned value = 16;
    if (character >= '0' && character <= '9')
        value = static_cast<unsigned>(character - '0');
    else if (character >= 'a' && character <= 'f')
        value = static_cast<unsigned>(character - 'a' + 10);
    else if (character >= 'A' && character <= 'F')
        value = static_cast<unsigned>(character - 'A' + 10);
    if (value >= base)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}
