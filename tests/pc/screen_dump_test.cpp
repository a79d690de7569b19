// The text dump of the active page.
#include <gtest/gtest.h>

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
    pc.video_page = 1;               // 0xB9000
    put(pc, 0xB8000, 'X', 0x4F);     // page 0 is not shown
    put(pc, 0xB9000, 0xC3, 0x3F);    // row 0: ├ then A
    put(pc, 0xB9002, 'A', 0x1F);
    put(pc, 0xB9004, 0x1B, 0x70);    // escape shows as ←
    put(pc, 0xB9000 + 3 * 2 + 2, 0xCD, 0x8E);   // row 1, column 1 of 3-cell rows: ═, blinking yellow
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

TEST(ScreenDump, PageBeyondMemoryShowsBlank)
{
    pc_machine pc;
    pc.video_columns = 132;
    pc.video_page = 255;  // far past the end of the model's memory
    EXPECT_EQ(dump_screen(pc, 2, 1), "  \n\n0000\n");
}

}  // namespace
