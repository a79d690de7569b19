// The keys of the US keyboard as BIOS key codes (scan code high, character
// low), by name and by character, and key scripts such as
// "Down,Down,PgDn,c,Enter,0x5000".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t key_enter = 0x1C0D;
constexpr uint16_t key_escape = 0x011B;
constexpr uint16_t key_space = 0x3920;
constexpr uint16_t key_tab = 0x0F09;
constexpr uint16_t key_backspace = 0x0E08;
constexpr uint16_t key_up = 0x4800;
constexpr uint16_t key_down = 0x5000;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint16_t key_page_up = 0x4900;
constexpr uint16_t key_page_down = 0x5100;
constexpr uint16_t key_home = 0x4700;
constexpr uint16_t key_end = 0x4F00;
constexpr uint16_t key_insert = 0x5200;
constexpr uint16_t key_delete = 0x5300;
constexpr uint16_t key_comma = 0x332C;

// F1-F10 are 0x3B00-0x4400; F11 and F12 came later and sit at 0x8500 and 0x8600.
std::optional<uint16_t> function_key_code(int number);

// A named key, the name in any case: Up Down Left Right PgUp PgDn Home End
// Enter Esc Space Tab Backspace Insert Delete F1-F12, and Comma, since a
// comma separates the keys of a script.
std::optional<uint16_t> key_code_for_name(std::string_view name);

// The key that types this character: printable ASCII with its scan code
// ('c' 0x2E63, 'C' 0x2E43, '!' 0x0221), and the control characters as the
// BIOS gives them (Enter 0x0D, Esc 0x1B, Ctrl+letter as the letter's scan code).
std::optional<uint16_t> key_code_for_character(uint8_t character);

// A comma-separated list of keys; each item is a name, one printable
// character taken as typed ("c" and "C" differ), or a raw code 0xHHHH.
// Nothing is trimmed: " c" is an error, " " is the space bar. An empty
// script is no keys.
enum class key_script_problem {
    none,
    empty_key,    // two commas together, or one at either end
    unknown_key,  // neither a name, one printable character, nor 0xHHHH
};

struct key_script_result {
    std::vector<uint16_t> codes;  // none when the script doesn't parse
    key_script_problem problem = key_script_problem::none;
    std::string words;  // names the first item that doesn't parse: "unknown key "Foo" in the key script"
    bool ok() const { return problem == key_script_problem::none; }
};
[[nodiscard]] key_script_result parse_key_script(std::string_view script);
