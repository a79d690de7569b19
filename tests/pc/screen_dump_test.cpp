// The text dump of the active page.
#include <gtest/gtest.h>

#include "console/text_screen.hpp"
#include "pc/screen_dump.hpp"

namespace {

void put(pc_machine& pc, uint32_t address, uint8_t character, uint8_t attribute)
{
    pc.memory[address] = character;
    pc.memory[address + 1] = attribute;
}

TEST(ScreenDump, CharactersThenAttributesOfTheActivePage)
{
    pc_machine pc;
    pc.video_page = 1;             // 0xB9000
    put(pc, 0xB8000, 'X', 0x4F);   // page 0 is not shown
    put(pc, 0xB9000, 0xC3, 0x3F);  // row 0: ├ then A
    put(pc, 0xB9002, 'A', 0x1F);
    put(pc, 0xB9004, 0x1B, 0x70);              // escape shows as ←
    put(pc, 0xB9000 + 3 * 2 + 2, 0xCD, 0x8E);  // row 1, column 1 of 3-cell rows: ═, blinking yellow
    // Row 1 column 0 holds code 0 and attribute 0: a blank and "00".
    EXPECT_EQ(dump_screen(pc, 3, 2),
              "├A←\n"
              " ═ \n"
              "\n"
              "3F1F70\n"
              "008E00\n");
}

TEST(ScreenDump, MonochromeAndFortyColumnRows)
{
    pc_machine pc;
    pc.video_mode = 7;
    put(pc, 0xB0000, 'M', 0x07);
    put(pc, 0xB0002, 'n', 0x0F);
    EXPECT_EQ(dump_screen(pc, 2, 1), "Mn\n\n070F\n");

    // Rows follow the width asked for: 40 cells of row 0, then row 1.
    pc_machine narrow;
    narrow.video_mode = 1;
    narrow.video_columns = 40;
    put(narrow, 0xB8000 + 40 * 2, 'r', 0xA5);
    const std::string dump = dump_screen(narrow, 40, 2);
    EXPECT_EQ(dump.substr(41, 41), "r" + std::string(39, ' ') + "\n");
    EXPECT_EQ(dump.substr(83 + 81, 81), "A5" + std::string(78, '0') + "\n");
}

TEST(ScreenDump, ShowsWhereTheWritersWroteForAnyPage)
{
    // Segment 0xB800 + page x 0x100 keeps 16 bits: page 0x48 of an 80-column
    // mode is segment 0, and page 255 of a 132-column mode segment 0xB400.
    struct page_case {
        uint8_t columns, page;
        uint32_t address;
    };
    constexpr page_case cases[] = {{80, 0x48, 0x00000}, {80, 0x47, 0xFF000}, {132, 255, 0xB4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.columns} << " columns, page " << int{c.page});
        pc_machine pc;
        pc.video_columns = c.columns;
        pc.video_page = c.page;
        text_screen screen{.pc = &pc};
        video_init(screen);
        EXPECT_EQ(active_page_address(pc), c.address);
        (void)put_string(screen, 0, 0, 2, "ok", 0x2A);
        EXPECT_EQ(dump_screen(pc, 2, 1), "ok\n\n2A2A\n");
        EXPECT_EQ(page_capacity_rows(pc), 0u);  // none of these lies in the adapter's memory
    }
}

TEST(PageCapacity, RowsLeftInTextMemory)
{
    pc_machine pc;
    EXPECT_EQ(page_capacity_rows(pc), 204u);  // 32 KiB of 160-byte rows
    pc.video_page = 7;
    EXPECT_EQ(page_capacity_rows(pc), 25u);  // the last 4 KiB
    pc.video_mode = 7;
    EXPECT_EQ(page_capacity_rows(pc), 204u);  // monochrome: always the start
    pc.video_mode = 3;
    pc.video_columns = 132;
    pc.video_page = 1;
    EXPECT_EQ(page_capacity_rows(pc), 62u);  // 16 KiB of 264-byte rows
}

}  // namespace
