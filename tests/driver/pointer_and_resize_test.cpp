// What the terminal hands the driver: mouse events as keys, and a new
// screen height from a resized window.
#include <gtest/gtest.h>

#include <string>

#include "driver/pointer_keys.hpp"
#include "pc/key_names.hpp"
#include "support/volumes.hpp"

namespace {

// A scanned program on a flat tree of lines_wanted lines, after the keys.
struct browsed {
    program_fixture f;
    browsed(int lines_wanted, int16_t rows, int downs) : f(flat_tree(lines_wanted - 1), settings{.screen_rows = rows})
    {
        EXPECT_TRUE(f.scan());
        f.p.pc.typed_keys.assign(static_cast<size_t>(downs), key_down);
        EXPECT_EQ(key_loop(f.p), cycle_end::input_ended);
    }
    // The cells of the first rows, characters and attributes.
    std::string screen(int rows) const
    {
        std::string cells;
        for (int row = 0; row < rows; ++row)
            cells += f.text(row, 0, 80) + f.attrs(row, 0, 80);
        return cells;
    }
};

struct pointer_case {
    const char* name;
    pointer_event event;
    std::vector<uint16_t> keys;
};

TEST(PointerKeys, ClicksOnTreeLinesAndTheWheel)
{
    // 10 lines at 25 rows: the pane is rows 5 to 22, lines on rows 5 to 14; the bar on row 7 (line 2).
    browsed b(10, 25, 2);
    const uint16_t up = key_up, down = key_down, enter = key_enter;
    const pointer_case cases[] = {
        {"click below the bar", {pointer_action::click, 10, 12}, {down, down, down}},
        {"click above it", {pointer_action::click, 5, 1}, {up, up}},
        {"click on the bar", {pointer_action::click, 7, 30}, {}},
        {"double click", {pointer_action::double_click, 14, 5}, {down, down, down, down, down, down, down, enter}},
        {"double click on the bar", {pointer_action::double_click, 7, 20}, {enter}},
        {"below the last line", {pointer_action::click, 15, 5}, {}},
        {"the headings", {pointer_action::click, 4, 5}, {}},
        {"left of the pane", {pointer_action::click, 8, 0}, {}},
        {"the table pane", {pointer_action::double_click, 8, 31}, {}},
        {"the foot", {pointer_action::click, 23, 5}, {}},
        {"wheel up", {pointer_action::wheel_up, 8, 40}, {up, up, up}},
        {"wheel down", {pointer_action::wheel_down, 0, 0}, {down, down, down}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointer_keys(b.f.p, c.event), c.keys);
    }
}

TEST(PointerKeys, ClickOnAScrolledPane)
{
    // 40 lines at 12 rows (a pane of 5): 30 Downs leave line 30 on the pane's last row.
    browsed b(40, 12, 30);
    ASSERT_EQ(b.f.p.lines.top_line, 26);
    ASSERT_EQ(b.f.p.browse.bar_row, 4);
    EXPECT_EQ(pointer_keys(b.f.p, {pointer_action::click, 5, 3}), std::vector<uint16_t>(4, key_up));
    EXPECT_TRUE(pointer_keys(b.f.p, {pointer_action::click, 10, 3}).empty());  // row 10 is the foot
}

TEST(ResizeScreen, DrawsWhatAFreshStartAtThatHeightDraws)
{
    struct resize_case {
        const char* name;
        int16_t rows;
        int downs;  // before the resize
        line_index top;
        int16_t bar;
    };
    const resize_case cases[] = {
        {"shorter, the bar still in the pane", 20, 6, 0, 6},
        {"shorter than the bar's row: the pane ends on its line", 12, 15, 11, 4},
        {"the fewest rows", 8, 3, 3, 0},
        {"taller", 43, 6, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browsed resized(60, 25, c.downs);
        resize_screen(resized.f.p, c.rows);
        EXPECT_EQ(resized.f.p.config.screen_rows, c.rows);
        EXPECT_EQ(resized.f.p.lines.top_line, c.top);
        EXPECT_EQ(resized.f.p.browse.bar_row, c.bar);
        // The same keys at that height from the start leave the same line under the bar.
        const browsed fresh(60, c.rows, c.downs);
        EXPECT_EQ(resized.screen(c.rows), fresh.screen(c.rows));
    }
}

TEST(ResizeScreen, BackToTheFormerHeightKeepsTheLine)
{
    browsed b(60, 30, 20);  // a pane of 23: top 0, bar 20
    resize_screen(b.f.p, 20);
    EXPECT_EQ(b.f.p.lines.top_line, 8);
    EXPECT_EQ(b.f.p.browse.bar_row, 12);
    resize_screen(b.f.p, 30);
    EXPECT_EQ(b.f.p.lines.top_line, 8);  // the pane shows more lines below, the bar where it was
    EXPECT_EQ(b.f.p.browse.bar_row, 12);
    EXPECT_EQ(b.f.text(5 + 12, 1, 30).find("D0020"), 3u) << b.f.text(5 + 12, 1, 30);
    EXPECT_EQ(b.f.attrs(5 + 12, 4, 1), std::string(1, '\x1F'));
}

TEST(ResizeScreen, GrowingBackShowsAShortTreeWhole)
{
    // 15 lines fit a pane of 18: shrunk to one row the top follows the bar,
    // grown back the pane starts at the root again, as a fresh start does.
    browsed b(15, 25, 13);
    resize_screen(b.f.p, 8);
    EXPECT_EQ(b.f.p.lines.top_line, 13);
    resize_screen(b.f.p, 25);
    EXPECT_EQ(b.f.p.lines.top_line, 0);
    EXPECT_EQ(b.f.p.browse.bar_row, 13);
    EXPECT_EQ(b.screen(25), browsed(15, 25, 13).screen(25));
}

}  // namespace
