// Code pages from the C library's tables: the characters users of each
// region see, and the tree's lines unchanged in every one.
#include <gtest/gtest.h>

#include "host/code_page_tables.hpp"

namespace {

// Gives one code of the page as UTF-8 text. append_utf8 adds to the string it is handed, so this
// starts from an empty one.
std::string shown(const code_page& page, uint8_t code)
{
    std::string out;
    append_utf8(out, page, code);
    return out;
}

TEST(CodePageTables, CharactersOfEachRegion)
{
    struct character_case {
        uint16_t number;
        uint8_t code;
        const char* utf8;
    };
    // Several rows share a code and differ only in the page, so a table loaded under the wrong
    // number is noticed: 0xC7 is a line piece in 437 but a letter in 850, and 0xD5 is ı in 850 but
    // the euro sign in 858. An undefined code must give U+FFFD.
    constexpr character_case cases[] = {
        {437, 0xC7, "╟"}, {850, 0xC7, "Ã"}, {850, 0x80, "Ç"}, {850, 0xD5, "ı"},      {850, 0xE5, "Õ"},
        {858, 0xD5, "€"}, {852, 0xA5, "ą"}, {857, 0x98, "İ"}, {857, 0xD5, "\uFFFD"},  // 857 leaves 0xD5 undefined
        {860, 0x84, "ã"}, {861, 0x8B, "Ð"}, {863, 0x84, "Â"}, {865, 0x9B, "ø"},      {866, 0x80, "А"},
        {866, 0xE0, "р"}, {866, 0xF0, "Ё"}, {737, 0x80, "Α"}, {869, 0xA4, "Α"},
    };
    for (const auto& c : cases) {
        // The code is widened to int because a stream prints a uint8_t as a character.
        SCOPED_TRACE(testing::Message() << c.number << " code 0x" << std::hex << int{c.code});
        const code_page_result loaded = load_code_page(c.number);
        ASSERT_TRUE(loaded.ok()) << loaded.words;
        EXPECT_EQ(loaded.page.number, c.number);
        EXPECT_EQ(shown(loaded.page, c.code), c.utf8);
    }
}

TEST(CodePageTables, EveryCodePageKeepsThePicturesAndTheTreeLines)
{
    for (const uint16_t number : {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869}) {
        SCOPED_TRACE(number);
        const code_page_result loaded = load_code_page(number);
        ASSERT_TRUE(loaded.ok()) << loaded.words;
        const code_page& page = loaded.page;
        // The lower half must match the 437 table entry for entry, control codes included.
        for (int code = 0; code < 0x80; ++code)
            EXPECT_EQ(page.unicode[code], cp437_to_unicode[code]) << code;
        // The connectors of the tree pane, and the bar and corners of its frame.
        EXPECT_EQ(shown(page, 0xB3), "│");
        EXPECT_EQ(shown(page, 0xC0), "└");
        EXPECT_EQ(shown(page, 0xC3), "├");
        EXPECT_EQ(shown(page, 0xC4), "─");
        EXPECT_EQ(code_page_box_part(page, 0xC3), box_part::left_tee);
        // The range U+0080 to U+009F holds control characters, so the upper half must start at
        // U+00A0. U+FFFD for an undefined code passes.
        for (int code = 0x80; code < 0x100; ++code) {
            const char32_t point = page.unicode[code];
            EXPECT_TRUE(point >= 0xA0 && point != 0x7F) << "code " << code << " shows a control code";
        }
    }
}

TEST(CodePageTables, UnknownNumbersAreRefused)
{
    for (const uint16_t number : {0, 1, 864, 932, 999}) {
        SCOPED_TRACE(number);
        const code_page_result loaded = load_code_page(number);
        // The message lists the pages that load, the same fifteen as in the loop of the test
        // above. A new page has to be added in both places.
        EXPECT_EQ(loaded.problem, code_page_problem::unknown_number);
        EXPECT_EQ(loaded.words,
                  "code page " + std::to_string(number) +
                      " is not one of 437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, "
                      "865, 866, 869");
    }
}

}  // namespace
