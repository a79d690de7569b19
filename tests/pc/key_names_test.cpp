// Key names, characters and key scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/key_names.hpp"

namespace {

// The expected code has the scan code in its high byte and the character in its low byte: "c" is
// 0x2E63, scan code 0x2E and 'c' 0x63. Keys without a character, such as Up, have 0 there.
struct item_case {
    const char* item;
    uint16_t code;
};

TEST(KeyScript, EachKindOfItem)
{
    // Case is ignored in names but counts for single characters: "ESC" equals "Esc", while "c" and
    // "C" share scan code 0x2E and differ in the low byte. The comma needs a name because it
    // separates items. F11 and F12 don't continue the run of F1 to F10, 0x3B to 0x44.
    constexpr item_case cases[] = {
        {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"Space", 0x3920}, {"Tab", 0x0F09},    {"Backspace", 0x0E08},
        {"Up", 0x4800},    {"Down", 0x5000}, {"Left", 0x4B00},  {"Right", 0x4D00},  {"PgUp", 0x4900},
        {"PgDn", 0x5100},  {"Home", 0x4700}, {"End", 0x4F00},   {"Insert", 0x5200}, {"Delete", 0x5300},
        {"Comma", 0x332C}, {"F1", 0x3B00},   {"F10", 0x4400},   {"F11", 0x8500},    {"F12", 0x8600},
        {"pgdn", 0x5100},  {"ESC", 0x011B},  {"f5", 0x3F00},  // names in any case
        {"c", 0x2E63},     {"C", 0x2E43},    {"z", 0x2C7A},     {"A", 0x1E41},      {"1", 0x0231},
        {"0", 0x0B30},     {"!", 0x0221},    {"@", 0x0340},     {" ", 0x3920},      {"/", 0x352F},
        {"?", 0x353F},     {"'", 0x2827},    {"\"", 0x2822},    {";", 0x273B},      {"[", 0x1A5B},
        {"}", 0x1B7D},     {"\\", 0x2B5C},   {"`", 0x2960},     {"~", 0x297E},      {"=", 0x0D3D},
        {"_", 0x0C5F},     {".", 0x342E},    {"<", 0x333C},     {"0x5000", 0x5000}, {"0X1c0d", 0x1C0D},
        {"0x7", 0x0007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("item \"") + c.item + "\"");
        const key_script_result result = parse_key_script(c.item);
        EXPECT_TRUE(result.ok()) << result.words;
        EXPECT_EQ(result.codes, std::vector<uint16_t>{c.code});
    }
}

TEST(KeyScript, ListInOrder)
{
    const key_script_result result = parse_key_script("Down,Down,PgDn,c,Enter,0x5000");
    EXPECT_TRUE(result.ok()) << result.words;
    EXPECT_EQ(result.codes, (std::vector<uint16_t>{0x5000, 0x5000, 0x5100, 0x2E63, 0x1C0D, 0x5000}));
    // An empty script is valid and gives no keys, whereas a lone comma is an error, as the
    // malformed cases below show.
    EXPECT_TRUE(parse_key_script("").codes.empty());
    EXPECT_TRUE(parse_key_script("").ok());
}

struct bad_case {
    const char* script;
    const char* error;
};

TEST(KeyScript, MalformedItemsAreNamed)
{
    // Positions count from 1. In "Up,,Down" the empty item would start at character 4; in "Up,"
    // that is one past the end of the script. Hex items need one to four digits, and function keys
    // take no leading zero.
    constexpr bad_case cases[] = {
        {"Down,Dwn,Enter", "unknown key \"Dwn\" in the key script"},
        {"Down, Enter", "unknown key \" Enter\" in the key script"},  // nothing trimmed
        {"0x", "unknown key \"0x\" in the key script"},
        {"0x12345", "unknown key \"0x12345\" in the key script"},
        {"0x5g00", "unknown key \"0x5g00\" in the key script"},
        {"F0", "unknown key \"F0\" in the key script"},
        {"F13", "unknown key \"F13\" in the key script"},
        {"F01", "unknown key \"F01\" in the key script"},
        {"\t", "unknown key \"\t\" in the key script"},
        {"Up,,Down", "empty key in the key script at character 4"},
        {"Up,", "empty key in the key script at character 4"},
        {",", "empty key in the key script at character 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("script \"") + c.script + "\"");
        const key_script_result result = parse_key_script(c.script);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.words, c.error);
        // One bad item discards the whole script: "Down,Dwn,Enter" gives no codes, although its
        // first item is good.
        EXPECT_TRUE(result.codes.empty());
    }
}

struct character_case {
    uint8_t character;
    uint16_t code;
};

TEST(KeyCharacter, ControlCharactersAsTheBiosGivesThem)
{
    // Bytes that have a key of their own get that key's scan code: 0x09 is Tab, not Ctrl+I. Both
    // 0x08 and 0x7F become Backspace. Other control letters keep the letter's scan code, so Ctrl+C
    // is 0x2E03 beside 0x2E63 for "c".
    constexpr character_case cases[] = {
        {0x0D, 0x1C0D}, {0x1B, 0x011B}, {0x09, 0x0F09}, {0x08, 0x0E08}, {0x7F, 0x0E08}, {0x01, 0x1E01},  // Ctrl+A
        {0x03, 0x2E03},                                                                                  // Ctrl+C
        {0x1A, 0x2C1A},                                                                                  // Ctrl+Z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << int{c.character});
        // An empty optional compares unequal to every code, so a missing mapping fails here
        // without being dereferenced.
        EXPECT_EQ(key_code_for_character(c.character), c.code);
    }
    // No key is given for NUL, for 0x1C, the first value after Esc, or for 0x80, the first beyond
    // ASCII.
    EXPECT_FALSE(key_code_for_character(0x00).has_value());
    EXPECT_FALSE(key_code_for_character(0x1C).has_value());
    EXPECT_FALSE(key_code_for_character(0x80).has_value());
}

}  // namespace
