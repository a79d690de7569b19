// The code page 437 tables.
#include <gtest/gtest.h>

#include <string>

#include "pc/cp437.hpp"

namespace {

// 0x80-0xFF as Python's codecs module decodes code page 437.
constexpr char32_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The pictures of the control codes 0x01-0x1F: smileys, suits, arrows.
constexpr char32_t control_pictures[31] = {
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Entry 0 of upper_half belongs to code 0x80, so code 0xE1 is looked up at index 97 and must give
// U+00DF. The 128 entries match the loop's bounds exactly.
TEST(Cp437, UpperHalfMatchesPythonCodec)
{
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int code = 0x80; code <= 0xFF; ++code) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
        EXPECT_EQ(uint32_t{cp437_to_unicode[code]}, uint32_t{upper_half[code - 0x80]});
    }
}

// The lower half falls into four ranges, each with its own rule: the blank at 0x00, the pictures,
// the codes equal to their ASCII value, and 0x7F.
TEST(Cp437, LowCodesArePicturesOrAscii)
{
    EXPECT_EQ(uint32_t{cp437_to_unicode[0x00]}, 0x20u);
    for (int code = 0x01; code <= 0x1F; ++code) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
        // control_pictures starts at code 0x01, hence the shift by one: 0x1B reads index 26, which
        // is U+2190, the left arrow.
        EXPECT_EQ(uint32_t{cp437_to_unicode[code]}, uint32_t{control_pictures[code - 1]});
    }
    for (int code = 0x20; code <= 0x7E; ++code)
        EXPECT_EQ(uint32_t{cp437_to_unicode[code]}, uint32_t(code));
    // 0x7F is DEL in ASCII, so it can't follow the identity rule of the loop above; it has a
    // picture of its own, the house.
    EXPECT_EQ(uint32_t{cp437_to_unicode[0x7F]}, 0x2302u);
}

TEST(Cp437, NothingMapsToATerminalControlCode)
{
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
        const char32_t point = cp437_to_unicode[code];
        // Excluded are the control codes below 0x20, DEL, and the C1 range 0x80-0x9F. Code 0xFF
        // maps to U+00A0, the first value past them, and passes.
        EXPECT_FALSE(point < 0x20 || (point >= 0x7F && point <= 0x9F));
        const char ascii = cp437_to_ascii[code];
        // Where char is signed, a byte of 0x80 or more is negative and fails the lower bound;
        // where it is unsigned, it fails the upper one.
        EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E);
    }
}

struct look_alike_case {
    uint8_t code;
    char ascii;
};

TEST(Cp437, AsciiLookAlikes)
{
    // Single and double lines share a character: 0xB3 and 0xBA both give '|'. Codes with nothing
    // similar in ASCII, such as 0xAB (½) and 0xEC (∞), give '?', which still passes the printable
    // range checked above.
    constexpr look_alike_case cases[] = {
        {0x00, ' '}, {0x41, 'A'}, {0x7F, '^'},  // blank, ASCII, the house
        {0x18, '^'}, {0x1B, '<'},               // arrows
        {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xC0, '+'},
        {0xC3, '+'}, {0xC9, '+'}, {0xD9, '+'},                            // corners and tees
        {0x80, 'C'}, {0x82, 'e'}, {0x8E, 'A'}, {0x99, 'O'}, {0xA4, 'n'},  // accents dropped
        {0xAB, '?'}, {0xEC, '?'},                                         // no look-alike
    };
    for (const auto& c : cases) {
        // Without the int, the stream would write the uint8_t as a raw character instead of a hex
        // number.
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        EXPECT_EQ(cp437_to_ascii[c.code], c.ascii);
    }
}

struct box_case {
    uint8_t code;
    box_part part;
};

TEST(Cp437, BoxPartsForTheAlternateCharacterSet)
{
    // Here too a single line and its double twin give the same part, as 0xDA and 0xC9 are both
    // upper_left. The last row holds codes that must not be taken for box parts: », the lower half
    // block and a letter.
    constexpr box_case cases[] = {
        {0xB3, box_part::vertical},    {0xBA, box_part::vertical},    {0xC4, box_part::horizontal},
        {0xCD, box_part::horizontal},  {0xDA, box_part::upper_left},  {0xC9, box_part::upper_left},
        {0xBF, box_part::upper_right}, {0xBB, box_part::upper_right}, {0xC0, box_part::lower_left},
        {0xC8, box_part::lower_left},  {0xD9, box_part::lower_right}, {0xBC, box_part::lower_right},
        {0xC3, box_part::left_tee},    {0xCC, box_part::left_tee},    {0xB4, box_part::right_tee},
        {0xB9, box_part::right_tee},   {0xC2, box_part::top_tee},     {0xCB, box_part::top_tee},
        {0xC1, box_part::bottom_tee},  {0xCA, box_part::bottom_tee},  {0xC5, box_part::cross},
        {0xCE, box_part::cross},       {0xB1, box_part::shade},       {0xDB, box_part::full_block},
        {0xAF, box_part::none},        {0xDC, box_part::none},        {0x41, box_part::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        EXPECT_EQ(cp437_box_part(c.code), c.part);
    }
}

}  // namespace
