// Code pages: 437 as the PC's own, and another upper half over the same lower one.
#include <gtest/gtest.h>

#include "pc/code_page.hpp"

namespace {

struct utf8_case {
    uint8_t code;
    const char* utf8;
};

TEST(CodePage, The437PageAsUtf8OfOneTwoAndThreeBytes)
{
    constexpr utf8_case cases[] = {
        {0x00, " "},  // code 0: a blank, never a NUL byte
        {0x41, "A"},
        {0x1B, "\xE2\x86\x90"},  // escape shows as the left arrow and sends no ESC
        {0x82, "\xC3\xA9"},      // é
        {0x9F, "\xC6\x92"},      // ƒ
        {0xC3, "\xE2\x94\x9C"},  // ├
        {0xCD, "\xE2\x95\x90"},  // ═
        {0xFF, "\xC2\xA0"},      // no-break space
    };
    const code_page page;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        std::string out = "x";
        append_utf8(out, page, c.code);
        EXPECT_EQ(out, std::string("x") + c.utf8);
    }
    const uint8_t bytes[] = {0xC3, 0xC4, 0xC4, 0x00, 'D', 0x1B};
    EXPECT_EQ(to_utf8(page, bytes), "├── D←");
}

// An upper half as a code page 850 would give it in part: the rest keeps
// whatever it is given, and the lower half stays the PC's.
TEST(CodePage, AnotherUpperHalfKeepsTheLowerOne)
{
    std::array<char32_t, 128> upper{};
    for (int i = 0; i < 128; ++i)
        upper[i] = U'\u0100' + static_cast<char32_t>(i);  // Ā and on: none of them in 437
    upper[0x80 - 0x80] = U'Ç';                            // as in 437
    upper[0xC7 - 0x80] = U'Ã';                            // 437 has ╟ here
    upper[0xB3 - 0x80] = U'│';
    upper[0x90 - 0x80] = 0;        // undefined
    upper[0x91 - 0x80] = U'\x85';  // a C1 control code
    upper[0x92 - 0x80] = U'\x1B';
    upper[0x93 - 0x80] = 0x1F600;  // beyond the Basic Multilingual Plane
    const code_page page = code_page_with_upper_half(850, upper);
    EXPECT_EQ(page.number, 850);

    struct page_case {
        uint8_t code;
        const char* utf8;
        char ascii;
        box_part shape;
    };
    constexpr page_case cases[] = {
        {0x07, "•", '*', box_part::none},  // the lower half: pictures and ASCII as in 437
        {0x1B, "←", '<', box_part::none},
        {0x7F, "⌂", '^', box_part::none},
        {'A', "A", 'A', box_part::none},
        {0x80, "Ç", 'C', box_part::none},  // a character 437 has: its look-alike
        {0xC7, "Ã", '?', box_part::none},  // one it hasn't: no look-alike, no line
        {0xB3, "│", '|', box_part::vertical},
        {0x90, "\uFFFD", '?', box_part::none},
        {0x91, "\uFFFD", '?', box_part::none},
        {0x92, "\uFFFD", '?', box_part::none},
        {0x93, "\xF0\x9F\x98\x80", '?', box_part::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        std::string out;
        append_utf8(out, page, c.code);
        EXPECT_EQ(out, c.utf8);
        EXPECT_EQ(page.ascii[c.code], c.ascii);
        EXPECT_EQ(code_page_box_part(page, c.code), c.shape);
    }
}

}  // namespace
