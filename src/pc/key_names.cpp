// BIOS key codes of the US keyboard.
#include "pc/key_names.hpp"

#include <array>
#include <cctype>

#include "pc/digits.hpp"

namespace {

struct named_key {
    std::string_view name;
    uint16_t code;
};

constexpr std::array<named_key, 16> named_keys = {{
    {"up", key_up},
    {"down", key_down},
    {"left", key_left},
    {"right", key_right},
    {"pgup", key_page_up},
    {"pgdn", key_page_down},
    {"home", key_home},
    {"end", key_end},
    {"enter", key_enter},
    {"esc", key_escape},
    {"space", key_space},
    {"tab", key_tab},
    {"backspace", key_backspace},
    {"insert", key_insert},
    {"delete", key_delete},
    {"comma", key_comma},
}};

// Scan codes of the printable characters 0x20-0x7E, unshifted and shifted
// alike: the key is the same, the character tells them apart.
constexpr std::array<uint8_t, 95> printable_scan_codes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "0x" and one to four hex digits.
std::optional<uint16_t> raw_code(std::string_view item)
{
    if (item.size() < 3 || item.size() > 6 || item[0] != '0' || (item[1] != 'x' && item[1] != 'X'))
        return std::nullopt;
    uint16_t code = 0;
    for (const char c : item.substr(2)) {
        const std::optional<uint8_t> digit = digit_value(c);
        if (!digit)
            return std::nullopt;
        code = static_cast<uint16_t>(code * 16 + *digit);
    }
    return code;
}

// F and a number from 1 to 12.
std::optional<uint16_t> function_key_by_name(std::string_view item)
{
    if (item.size() < 2 || item.size() > 3 || (item[0] != 'f' && item[0] != 'F'))
        return std::nullopt;
    int number = 0;
    for (const char c : item.substr(1)) {
        const std::optional<uint8_t> digit = digit_value(c, 10);
        if (!digit)
            return std::nullopt;
        number = number * 10 + *digit;
    }
    if (item[1] == '0')
        return std::nullopt;
    return function_key_code(number);
}

std::optional<uint16_t> key_code_for_item(std::string_view item)
{
    if (item.size() == 1) {
        const auto character = static_cast<uint8_t>(item[0]);
        if (character < 0x20 || character > 0x7E)
            return std::nullopt;
        return key_code_for_character(character);
    }
    if (const auto code = raw_code(item))
        return code;
    return key_code_for_name(item);
}

}  // namespace

std::optional<uint16_t> function_key_code(int number)
{
    if (number >= 1 && number <= 10)
        return static_cast<uint16_t>((0x3A + number) << 8);
    if (number == 11 || number == 12)
        return static_cast<uint16_t>((0x85 + number - 11) << 8);
    return std::nullopt;
}

std::optional<uint16_t> key_code_for_name(std::string_view name)
{
    for (const auto& key : named_keys) {
        if (equal_ignoring_case(name, key.name))
            return key.code;
    }
    return function_key_by_name(name);
}

std::optional<uint16_t> key_code_for_character(uint8_t character)
{
    if (character >= 0x20 && character <= 0x7E)
        return static_cast<uint16_t>(printable_scan_codes[character - 0x20] << 8 | character);
    switch (character) {
    case 0x08:
        return key_backspace;
    case 0x09:
        return key_tab;
    case 0x0D:
        return key_enter;
    case 0x1B:
        return key_escape;
    case 0x7F:
        return key_backspace;  // what most terminals send for Backspace
    default:
        break;
    }
    if (character >= 0x01 && character <= 0x1A) {
        // Ctrl with a letter: the letter's key, the character 1-26.
        return static_cast<uint16_t>(printable_scan_codes['a' - 0x20 + character - 1] << 8 | character);
    }
    return std::nullopt;
}

key_script_result parse_key_script(std::string_view script)
{
    key_script_result result;
    if (script.empty())
        return result;
    size_t start = 0;
    while (true) {
        const size_t comma = script.find(',', start);
        const std::string_view item =
            script.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto code = key_code_for_item(item);
        if (!code) {
            result.codes.clear();
            if (item.empty()) {
                result.problem = key_script_problem::empty_key;
                result.words = "empty key in the key script at character " + std::to_string(start + 1);
            } else {
                result.problem = key_script_problem::unknown_key;
                result.words = "unknown key \"" + std::string(item) + "\" in the key script";
            }
            return result;
        }
        result.codes.push_back(*code);
        if (comma == std::string_view::npos)
            return result;
        start = comma + 1;
    }
}
