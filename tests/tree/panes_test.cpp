// The tree pane, the selection bar and the table pane on the screen.
#include <gtest/gtest.h>

#include "support/volumes.hpp"
#include "tree/table_pane.hpp"
#include "tree/tree_pane.hpp"

namespace {

constexpr char normal = 63, selected = 31;

// Columns of a row that hold the bar's attribute.
std::pair<int, int> bar_span(const program_fixture& f, int row)
{
    const std::string attrs = f.attrs(row, 0, 40);
    const size_t first = attrs.find(selected), last = attrs.rfind(selected);
    if (first == std::string::npos)
        return {-1, -1};
    return {static_cast<int>(first), static_cast<int>(last)};
}

TEST(MoveBar, StartsAtTheFirstCharacterInRange)
{
    program_fixture f(worked_example());
    ASSERT_TRUE(f.scan());
    // The root line's bar starts at its backslash; level-0 names at column 4, level 1 at 7.
    const std::pair<int16_t, std::pair<int, int>> cases[] = {
        {0, {7, 18}}, {1, {4, 15}}, {2, {7, 18}}, {3, {4, 15}}, {4, {7, 18}}, {5, {7, 18}},
    };
    for (const auto& [row, span] : cases) {
        SCOPED_TRACE(row);
        draw_tree_pane(f.p.screen, f.p.lines, f.p.config, 0);
        move_bar(f.p.screen, f.p.lines, f.p.config, row);
        EXPECT_EQ(bar_span(f, 5 + row), span);
    }
}

TEST(MoveBar, PassesOverCharactersOutsideTheRange)
{
    fat_image image = make_fat12();
    add_directory(image, "\\$SYS");
    add_directory(image, "\\~~~");
    add_directory(image, "\\mnop");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    // Sorted: $SYS, mnop (case-blind: MNOP), ~~~.
    const std::pair<int16_t, std::pair<int, int>> cases[] = {
        {1, {5, 16}},  // $ is passed over
        {2, {4, 15}},  // small letters from m on are out of range: nothing is, so the bar covers the name
        {3, {4, 15}},  // tildes alike
    };
    for (const auto& [row, span] : cases) {
        SCOPED_TRACE(row);
        move_bar(f.p.screen, f.p.lines, f.p.config, row);
        EXPECT_EQ(bar_span(f, 5 + row), span);
        draw_tree_pane(f.p.screen, f.p.lines, f.p.config, 0);
    }
}

TEST(MoveBar, ResetsOnlyTheRowsBesideItInsideThePane)
{
    program_fixture f(flat_tree(40));
    ASSERT_TRUE(f.scan());
    // Paint rows 4 to 23 with the bar's attribute, then put the bar on the last pane row.
    for (uint8_t row = 4; row <= 23; ++row)
        fill_attr(f.p.screen, row, 1, 30, selected);
    move_bar(f.p.screen, f.p.lines, f.p.config, 17);
    EXPECT_EQ(f.attrs(21, 1, 30), std::string(30, normal));
    EXPECT_EQ(f.attrs(20, 1, 30), std::string(30, selected));
    EXPECT_EQ(f.attrs(23, 1, 30), std::string(30, selected));
    move_bar(f.p.screen, f.p.lines, f.p.config, 0);
    EXPECT_EQ(f.attrs(6, 1, 30), std::string(30, normal));
    EXPECT_EQ(f.attrs(4, 1, 30), std::string(30, selected));  // the heading row is left alone
}

TEST(MoveBar, DeepBarsRunPastThePaneAndStayThere)
{
    fat_image image = make_fat12();
    add_directory(image, "\\L0\\L1\\L2\\L3\\L4\\L5\\L6XXXXX");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    move_bar(f.p.screen, f.p.lines, f.p.config, 7);
    EXPECT_EQ(bar_span(f, 12), std::make_pair(22, 33));
    draw_tree_pane(f.p.screen, f.p.lines, f.p.config, 0);
    move_bar(f.p.screen, f.p.lines, f.p.config, 6);
    EXPECT_EQ(f.attrs(12, 31, 3), std::string(3, selected));
}

fat_image tables_tree()
{
    fat_image image = make_fat12();
    for (int i = 1; i <= 60; ++i)
        add_file(image, "\\MANY\\T" + std::to_string(100 + i) + ".DB");
    add_file(image, "\\TWO\\ALPHA.DB");
    add_file(image, "\\TWO\\BETA.DB");
    add_file(image, "\\TWO\\NOTES.TXT");
    add_directory(image, "\\NONE");
    return image;
}

TEST(TablePane, FillsSlotsDownThenAcross)
{
    program_fixture f(tables_tree());
    ASSERT_TRUE(f.scan());
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 1);  // MANY
    EXPECT_EQ(f.text(5, 34, 14), "T101    .DB   ");
    EXPECT_EQ(f.text(22, 34, 12), "T118    .DB ");
    EXPECT_EQ(f.text(5, 48, 12), "T119    .DB ");   // the 19th
    EXPECT_EQ(f.text(5, 62, 12), "T137    .DB ");   // the 37th
    EXPECT_EQ(f.text(22, 62, 12), "T154    .DB ");  // the 54th is the last shown
    EXPECT_EQ(f.attrs(22, 62, 12), std::string(12, normal));
}

TEST(TablePane, NoticeForADirectoryWithoutTablesAndBlanksBehindFewTables)
{
    program_fixture f(tables_tree());
    ASSERT_TRUE(f.scan());
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 1);  // MANY
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 3);  // TWO
    EXPECT_EQ(f.text(5, 34, 12), "ALPHA   .DB ");
    EXPECT_EQ(f.text(6, 34, 12), "BETA    .DB ");
    EXPECT_EQ(f.text(7, 34, 14), std::string(14, ' '));
    EXPECT_EQ(f.text(5, 48, 14), std::string(14, ' '));
    EXPECT_EQ(f.text(22, 62, 14), std::string(14, ' '));
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 2);  // NONE
    EXPECT_EQ(f.text(5, 34, 12), "> NO FILES <");
    EXPECT_EQ(f.attrs(5, 34, 12), std::string(12, no_files_attr));
    EXPECT_EQ(f.text(6, 34, 14), std::string(14, ' '));
    EXPECT_EQ(f.attrs(22, 62, 14), std::string(14, normal));
}

TEST(TablePane, OneRowPaneHasThreeSlots)
{
    settings eight_rows;
    eight_rows.screen_rows = 8;
    program_fixture f(tables_tree(), eight_rows);
    ASSERT_TRUE(f.scan());
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 0);
    f.p.lines.top_line = 1;
    draw_table_pane(f.p.screen, f.p.lines, f.p.scan, f.p.config, 0);
    EXPECT_EQ(f.text(5, 34, 12), "T101    .DB ");
    EXPECT_EQ(f.text(5, 48, 12), "T102    .DB ");
    EXPECT_EQ(f.text(5, 62, 12), "T103    .DB ");
    EXPECT_EQ(f.text(6, 34, 12), std::string(12, '\0'));  // the row below the pane is not written
}

}  // namespace
