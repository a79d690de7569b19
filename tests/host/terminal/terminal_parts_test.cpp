// The terminal's pieces that need no terminal: how attributes look, the
// size notice, and where an escape sequence ends.
#include <gtest/gtest.h>

#include "host/terminal/escape_sequence.hpp"
#include "host/terminal/size_notice.hpp"
#include "host/terminal/terminal_look.hpp"

namespace {

struct look_case {
    const char* name;
    screen_look look;
    uint8_t attribute;
    cell_look expected;  // foreground, background (curses numbers), bold, reverse, blink
};

TEST(TerminalLook, ColoursAndTheMonochromeAdapter)
{
    constexpr screen_look sixteen{colour_depth::sixteen, 0x3F, 0x1F};
    constexpr screen_look eight{colour_depth::eight, 0x3F, 0x1F};
    constexpr screen_look mono{colour_depth::none, 0x3F, 0x1F};
    const look_case cases[] = {
        {"bright white on cyan", sixteen, 0x3F, {15, 6}},
        {"the bar, bright white on blue", sixteen, 0x1F, {15, 4}},
        {"black on grey", sixteen, 0x70, {0, 7}},
        {"blinking yellow on red", sixteen, 0xCE, {11, 1, false, false, true}},
        {"eight colours: bright as bold", eight, 0x3F, {7, 6, true}},
        {"eight colours: brown stays yellow", eight, 0x46, {3, 1}},
        // A bar that only differs in brightness is the panes' pair on eight colours.
        {"eight colours, bar of the panes' pair", {colour_depth::eight, 0x37, 0x3F}, 0x3F, {7, 6, true, true}},
        {"sixteen colours show that bar", {colour_depth::sixteen, 0x37, 0x3F}, 0x3F, {15, 6}},
        {"the same attribute for both: nothing to tell apart", {colour_depth::eight, 0x3F, 0x3F}, 0x3F, {7, 6, true}},
        {"mono: the panes plain, bright as bold", mono, 0x3F, {-1, -1, true}},
        {"mono: the bar reversed", mono, 0x1F, {-1, -1, true, true}},
        {"mono: grey frame reversed", mono, 0x70, {-1, -1, false, true}},
        {"mono: the bar on the panes' background", {colour_depth::none, 0x3F, 0x3E}, 0x3E, {-1, -1, true, true}},
        {"mono: blink", mono, 0xB1, {-1, -1, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cell_look got = look_of(c.attribute, c.look);
        EXPECT_EQ(got.foreground, c.expected.foreground);
        EXPECT_EQ(got.background, c.expected.background);
        EXPECT_EQ(got.bold, c.expected.bold);
        EXPECT_EQ(got.reverse, c.expected.reverse);
        EXPECT_EQ(got.blink, c.expected.blink);
    }
}

TEST(SizeNotice, SaysWhatFits)
{
    const window_need any_rows{80, 8, false, 8};
    const window_need rows_25{80, 25, true, 8};
    EXPECT_EQ(size_notice_text(any_rows, 40, 10), "dbtree needs 80 columns and 8 rows; this window is 40x10");
    EXPECT_EQ(size_notice_text(any_rows, 80, 5), "dbtree needs 80 columns and 8 rows; this window is 80x5");
    EXPECT_EQ(size_notice_text(rows_25, 80, 24),
              "dbtree needs 80 columns and 25 rows; this window is 80x24; make it taller or run dbtree 24");
    // Fewer rows can't help a window that is too narrow, or lower than any screen.
    EXPECT_EQ(size_notice_text(rows_25, 70, 20), "dbtree needs 80 columns and 25 rows; this window is 70x20");
    EXPECT_EQ(size_notice_text(rows_25, 80, 7), "dbtree needs 80 columns and 25 rows; this window is 80x7");
}

TEST(SizeNotice, WrapsAndShortensToTheWindow)
{
    const std::string text = "dbtree needs 80 columns and 8 rows; this window is 40x10";
    EXPECT_EQ(wrap_notice(text, 80, 1), std::vector<std::string>{text});
    EXPECT_EQ(wrap_notice(text, 40, 10),
              (std::vector<std::string>{"dbtree needs 80 columns and 8 rows; this", "window is 40x10"}));
    EXPECT_EQ(wrap_notice(text, 20, 2), (std::vector<std::string>{"dbtree needs 80", "columns and 8 rows;"}));
    EXPECT_EQ(wrap_notice(text, 4, 3), (std::vector<std::string>{"dbtr", "ee", "need"}));  // a word longer than a line
    EXPECT_EQ(wrap_notice(text, 1, 1), std::vector<std::string>{"d"});
    EXPECT_TRUE(wrap_notice(text, 0, 5).empty());
    EXPECT_TRUE(wrap_notice(text, 5, 0).empty());
}

TEST(EscapeSequence, EndsWhereTheTerminalsSequenceEnds)
{
    struct sequence_case {
        const char32_t* after_escape;
        bool complete;
    };
    const sequence_case cases[] = {
        {U"", false},          {U"x", true},      // Alt+x
        {U"[", false},                            // Alt+[ or the start of a CSI: the wait decides
        {U"[1;5", false},      {U"[1;5A", true},  // Ctrl+Up
        {U"[1~", true},                           // Home as tmux sends it
        {U"[<0;10;5", false},                     // SGR mouse report
        {U"[<0;10;5M", true},  {U"[M", false},    // X10 mouse report: three bytes follow
        {U"[M !", false},      {U"[M !!", true},  {U"O", false},        {U"OH", true},
        {U"O5P", true},        {U"O5", false},    {U"]0;title", false}, {U"]0;title\a", true},
        {U"P1$r\x1b\\", true}, {U"\x1b", false},  // Alt with a key that sends a sequence
        {U"\x1b[A", true},     {U"\x1b[", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u32string(c.after_escape).size()));
        EXPECT_EQ(escape_sequence_complete(c.after_escape), c.complete);
    }
    // Esc Esc is two Escs; Esc Esc [ A is Alt with Up.
    EXPECT_TRUE(escapes_alone(U"\x1b"));
    EXPECT_TRUE(escapes_alone(U"\x1b\x1b"));
    EXPECT_FALSE(escapes_alone(U""));
    EXPECT_FALSE(escapes_alone(U"\x1b[A"));
    EXPECT_FALSE(escapes_alone(U"x"));
}

}  // namespace
