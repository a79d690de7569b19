// The text screen writers on the PC model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/text_screen.hpp"

namespace {

struct segment_case {
    uint8_t mode, columns, page;
    uint16_t segment;
};

TEST(VideoInit, SegmentFollowsModePageAndColumns)
{
    constexpr segment_case cases[] = {
        {7, 80, 0, 0xB000},  {7, 80, 3, 0xB000},  // monochrome: every page at B000
        {3, 80, 0, 0xB800},  {3, 80, 1, 0xB900},  // colour pages 4 KiB apart
        {1, 40, 1, 0xB900},                       // 40 columns too, not the BIOS's 2 KiB
        {3, 132, 1, 0xBC00},                      // 132 columns: 16 KiB apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " columns " << int{c.columns} << " page "
                                        << int{c.page});
        pc_machine pc;
        pc.video_mode = c.mode;
        pc.video_columns = c.columns;
        pc.video_page = c.page;
        text_screen screen{.pc = &pc};
        video_init(screen);
        EXPECT_EQ(screen.screen_segment, c.segment);
        EXPECT_EQ(screen.screen_columns, c.columns);
    }
}

// An 80-column colour screen on page 0, every cell 'Z' on attribute 0x07.
struct screen_fixture {
    pc_machine pc;
    text_screen screen{.pc = &pc};

    explicit screen_fixture(uint8_t columns = 80, uint8_t mode = 3)
    {
        pc.video_mode = mode;
        pc.video_columns = columns;
        video_init(screen);
        for (uint32_t address = 0xB8000; address < 0xC0000; address += 2) {
            pc.memory[address] = 'Z';
            pc.memory[address + 1] = 0x07;
        }
    }
    uint8_t at(uint32_t address) const { return pc.memory[address]; }
    // The characters of cells (row, col) on, count of them.
    std::string run(uint16_t row, uint16_t col, int count) const
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const auto offset = static_cast<uint32_t>((row * screen.screen_columns + col + i) * 2);
            text += static_cast<char>(at(0xB8000 + offset));
        }
        return text;
    }
};

TEST(PutChar, AddressesRowsOfEightyCellsWhateverTheWidth)
{
    screen_fixture forty(40, 1);
    put_char(forty.screen, 3, 19, 'q');
    EXPECT_EQ(forty.at(0xB8000 + 3 * 160 + 19 * 2), 'q');
    EXPECT_EQ(cell_at(forty.screen, 6, 19).character, 'q');   // row 6 of a 40-cell screen
    EXPECT_EQ(cell_at(forty.screen, 6, 19).attribute, 0x07);  // attribute stays
    EXPECT_EQ(cell_at(forty.screen, 3, 19).character, 'Z');

    screen_fixture eighty;
    put_char(eighty.screen, 3, 19, 'q');
    EXPECT_EQ(cell_at(eighty.screen, 3, 19).character, 'q');
    EXPECT_EQ(cell_at(eighty.screen, 3, 19).attribute, 0x07);
}

struct put_string_case {
    const char* name;
    uint16_t count;
    std::vector<uint8_t> text;
    uint16_t written;
    std::string row_after;  // the first 8 cells of row 2 from column 1
};

TEST(PutString, CountAndTerminator)
{
    const put_string_case cases[] = {
        {"count 0 writes up to the NUL", 0, {'A', 'B', 0, 'C'}, 2, "ABZZZZZZ"},
        {"count 0 and an empty text", 0, {}, 0, "ZZZZZZZZ"},
        {"count 0 and a text of only a NUL", 0, {0}, 0, "ZZZZZZZZ"},
        {"count 0 and no NUL: the whole text", 0, {'A', 'B', 'C'}, 3, "ABCZZZZZ"},
        {"count shorter than the text", 2, {'A', 'B', 'C', 'D'}, 2, "ABZZZZZZ"},
        {"count past the NUL writes it and what follows", 5, {'A', 'B', 0, 'X', 'Y'}, 5, std::string("AB\0XYZZZ", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_fixture f;
        EXPECT_EQ(put_string(f.screen, 2, 1, c.count, std::span<const uint8_t>(c.text), 0x1F), c.written);
        EXPECT_EQ(f.run(2, 1, 8), c.row_after);
        EXPECT_EQ(cell_at(f.screen, 2, 0).attribute, 0x07);
        for (uint16_t col = 1; col < 9; ++col)
            EXPECT_EQ(cell_at(f.screen, 2, col).attribute, col <= c.written ? 0x1F : 0x07) << "column " << col;
    }
}

TEST(PutString, RunGoesOnInTheNextRow)
{
    screen_fixture f;
    EXPECT_EQ(put_string(f.screen, 4, 78, 4, "WXYZ", 0x70), 4);
    EXPECT_EQ(f.run(4, 77, 3), "ZWX");
    EXPECT_EQ(f.run(5, 0, 3), "YZZ");
    EXPECT_EQ(cell_at(f.screen, 5, 1).attribute, 0x70);
    EXPECT_EQ(cell_at(f.screen, 5, 2).attribute, 0x07);
}

TEST(PutString, RunsOfEveryLengthStoreEachCellAndNothingBeyond)
{
    // Runs are stored several cells at a time; every length up to three
    // such steps and a tail, with bytes of the upper half, also across the
    // segment's end (row 248 of 132 columns reaches it at column 32).
    std::vector<uint8_t> text(40);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>(0x80 + i * 3);
    for (const uint8_t row : {uint8_t{3}, uint8_t{248}}) {
        for (uint16_t length = 1; length <= text.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "row " << int{row} << " length " << length);
            screen_fixture f(132);
            const uint8_t col = row == 3 ? 10 : 20;
            const auto before = f.pc.memory;
            put_string(f.screen, row, col, length, std::span<const uint8_t>(text), 0x9E);
            auto expected = before;
            for (uint16_t i = 0; i < length; ++i) {
                const auto offset = static_cast<uint16_t>((row * 132 + col + i) * 2);
                expected[0xB8000 + offset] = text[i];
                expected[0xB8000 + offset + 1] = 0x9E;
            }
            ASSERT_TRUE(f.pc.memory == expected);
        }
    }
}

TEST(PutString, OffsetWrapsInsideTheSegment)
{
    // 132 columns: row 248 starts at 65,472; column 31 is offset 0xFFFE,
    // the next cell wraps to offset 0 of the same segment.
    screen_fixture f(132);
    put_string(f.screen, 248, 31, 2, "AB", 0x1F);
    EXPECT_EQ(f.at(0xB8000 + 0xFFFE), 'A');
    EXPECT_EQ(f.at(0xB8000 + 0xFFFF), 0x1F);
    EXPECT_EQ(f.at(0xB8000), 'B');
    EXPECT_EQ(f.at(0xB8001), 0x1F);

    // The same run from the highest segment ends on the last byte of memory and wraps.
    f.screen.screen_segment = 0xFFFF;
    put_string(f.screen, 248, 31, 2, "CD", 0x2E);
    EXPECT_EQ(f.at(0x10FFEE), 'C');
    EXPECT_EQ(f.at(0x10FFEF), 0x2E);
    EXPECT_EQ(f.at(0xFFFF0), 'D');
    EXPECT_EQ(f.at(0xFFFF1), 0x2E);
}

struct clear_case {
    uint8_t columns;
    int16_t rows;
    uint32_t cells;
};

TEST(ClearScreen, CharacterZeroOverColumnsTimesRows)
{
    constexpr clear_case cases[] = {
        {80, 25, 2000},
        {40, 25, 1000},
        {80, 50, 4000},
        {132, 500, 464},  // 66,000 cells keep the low 16 bits of the product
        {132, 1, 132},    // not a whole number of the stores that take several cells at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.columns} << " x " << c.rows);
        screen_fixture f(c.columns);
        clear_screen(f.screen, c.rows, 0x3F);
        for (uint32_t cell = 0; cell < c.cells; ++cell) {
            ASSERT_EQ(f.at(0xB8000 + cell * 2), 0) << "cell " << cell;
            ASSERT_EQ(f.at(0xB8000 + cell * 2 + 1), 0x3F) << "cell " << cell;
        }
        EXPECT_EQ(f.at(0xB8000 + c.cells * 2), 'Z');
        EXPECT_EQ(f.at(0xB8000 + c.cells * 2 + 1), 0x07);
    }
}

TEST(FillAttr, LeavesTheCharacters)
{
    screen_fixture f;
    put_string(f.screen, 7, 10, 0, "TABLE", 0x3F);
    fill_attr(f.screen, 7, 9, 3, 0x1F);
    EXPECT_EQ(f.run(7, 9, 6), "ZTABLE");
    EXPECT_EQ(cell_at(f.screen, 7, 8).attribute, 0x07);
    EXPECT_EQ(cell_at(f.screen, 7, 9).attribute, 0x1F);
    EXPECT_EQ(cell_at(f.screen, 7, 11).attribute, 0x1F);
    EXPECT_EQ(cell_at(f.screen, 7, 12).attribute, 0x3F);
}

TEST(MousePointer, HiddenAroundEveryWriteButPutChar)
{
    struct writer_case {
        const char* name;
        void (*write)(text_screen&);
        uint32_t calls;
    };
    const writer_case cases[] = {
        {"put_string", [](text_screen& s) { (void)put_string(s, 1, 1, 3, "abc", 0x1F); }, 1},
        {"put_string of nothing", [](text_screen& s) { (void)put_string(s, 1, 1, 0, "", 0x1F); }, 1},
        {"fill_attr", [](text_screen& s) { fill_attr(s, 1, 1, 30, 0x1F); }, 1},
        {"clear_screen", [](text_screen& s) { clear_screen(s, 25, 0x70); }, 1},
        {"put_char", [](text_screen& s) { put_char(s, 1, 1, 'x'); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_fixture f;
        c.write(f.screen);
        EXPECT_EQ(f.pc.mouse_hides, c.calls);
        EXPECT_EQ(f.pc.mouse_shows, c.calls);
        EXPECT_EQ(f.pc.mouse_level, 0);
        EXPECT_EQ(f.pc.stores_while_pointer_shown, c.calls == 0 ? 1u : 0u);
    }
}

}  // namespace
