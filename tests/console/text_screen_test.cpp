// The text screen writers on the PC model.
#include <gtest/gtest.h>

#include "console/text_screen.hpp"

namespace {

struct segment_case {
    uint8_t mode, columns, page;
    uint16_t segment;
};

TEST(VideoInit, SegmentFollowsModePageAndColumns)
{
    constexpr segment_case cases[] = {
        {7, 80, 0, 0xB000}, {7, 80, 3, 0xB000},    // monochrome: every page at B000
        {3, 80, 0, 0xB800}, {3, 80, 1, 0xB900},    // colour pages 4 KiB apart
        {1, 40, 1, 0xB900},                         // 40 columns too, not the BIOS's 2 KiB
        {3, 132, 1, 0xBC00},                        // 132 columns: 16 KiB apart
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

}  // namespace
