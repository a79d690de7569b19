// The key loop: the key table's figures, the letter test, drive switches, Enter and Esc.
#include <gtest/gtest.h>

#include "pc/key_names.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"

namespace {

// The high byte is the key's scan code and the low byte its character. Keys without a character,
// such as the arrows and Home, have a low byte of 0.
constexpr uint16_t home = 0x4700, end = 0x4F00, pgup = 0x4900, pgdn = 0x5100, up = 0x4800, down = 0x5000;
constexpr uint16_t enter = 0x1C0D, esc = 0x011B;

struct position {
    line_index top;
    int16_t bar;
    bool operator==(const position&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// position. A failed comparison then prints both figures instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const position& p)
{
    return out << "{top " << p.top << ", bar " << p.bar << "}";
}

// Runs the keys on a tree of lines_wanted lines (the root and its subdirectories)
// and gives the position after each key.
std::vector<position> positions_after(int lines_wanted, const std::vector<uint16_t>& keys)
{
    // The root takes one line of its own, so flat_tree is asked for one fewer; lines_wanted of 1
    // gives the root alone.
    program_fixture f(flat_tree(lines_wanted - 1));
    std::vector<position> seen;
    f.p.screen.pc = &f.p.pc;
    video_init(f.p.screen);
    EXPECT_TRUE(scan_and_draw(f.p));
    for (uint16_t key : keys) {
        // One key is typed per call. key_loop gives input_ended once the keys run out, and the
        // position stays in f.p for the next call, so it can be recorded between keys.
        f.p.pc.typed_keys = {key};
        EXPECT_EQ(key_loop(f.p), cycle_end::input_ended);
        seen.push_back({f.p.lines.top_line, f.p.browse.bar_row});
    }
    return seen;
}

std::vector<uint16_t> repeat(uint16_t key, int times)
{
    return std::vector<uint16_t>(static_cast<size_t>(times), key);
}

TEST(BrowseKeys, PagingThirtyAndFiftyLines)
{
    // The pane holds 18 lines, so the top line stops at the line count less 18: 12 for 30 lines,
    // 32 for 50. With 50 lines PgDn goes 0, 18, 32 and PgUp goes back 32, 14, 0, cut short at
    // either end.
    EXPECT_EQ(positions_after(30, {pgdn, pgdn, pgup, end, home}),
              (std::vector<position>{{12, 0}, {12, 0}, {0, 0}, {12, 0}, {0, 0}}));
    EXPECT_EQ(positions_after(50, {pgdn, pgdn, pgdn, pgup, pgup, pgup}),
              (std::vector<position>{{18, 0}, {32, 0}, {32, 0}, {14, 0}, {0, 0}, {0, 0}}));
}

TEST(BrowseKeys, DownScrollsAtTheLastRowAndStopsOnTheLastLine)
{
    std::vector<uint16_t> keys = repeat(down, 18);
    std::vector<position> seen = positions_after(50, keys);
    // seen[n] is the position after key n + 1. Seventeen downs bring the bar to row 17, the last;
    // the eighteenth leaves it there and moves the top line instead.
    EXPECT_EQ(seen[16], (position{0, 17}));
    EXPECT_EQ(seen[17], (position{1, 17}));  // line 18

    // End moves the top line to 32 and leaves the bar on row 0. It takes index 0, so index 17
    // comes after seventeen downs, and the eighteenth has no line left to go to.
    keys = {end};
    const std::vector<uint16_t> downs = repeat(down, 18);
    keys.insert(keys.end(), downs.begin(), downs.end());
    seen = positions_after(50, keys);
    EXPECT_EQ(seen[17], (position{32, 17}));  // line 49, the last
    EXPECT_EQ(seen[18], (position{32, 17}));
}

TEST(BrowseKeys, UpScrollsAtTheFirstRow)
{
    std::vector<uint16_t> keys = repeat(down, 22);  // top 5, bar 17
    const std::vector<uint16_t> ups = repeat(up, 18);
    keys.insert(keys.end(), ups.begin(), ups.end());
    const std::vector<position> seen = positions_after(50, keys);
    EXPECT_EQ(seen[21], (position{5, 17}));
    // The 22 downs take indexes 0 to 21. Seventeen ups then bring the bar from row 17 to row 0 at
    // index 38 with the page still, and the eighteenth scrolls.
    EXPECT_EQ(seen[38], (position{5, 0}));
    EXPECT_EQ(seen[39], (position{4, 0}));
    EXPECT_EQ(positions_after(50, {up}), (std::vector<position>{{0, 0}}));
}

TEST(BrowseKeys, ShortTreesKeepThePageAndTheBarOnBuiltLines)
{
    const std::vector<position> zero(7, position{0, 0});
    EXPECT_EQ(positions_after(1, {down, up, home, end, pgup, pgdn, down}), zero);
    const std::vector<position> seen = positions_after(5, {end, pgdn, down, down, down, down, down});
    EXPECT_EQ(seen, (std::vector<position>{{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 4}}));
}

TEST(BrowseKeys, PagingKeepsTheBarRowAndRelistsItsDirectory)
{
    fat_image image = flat_tree(40);
    add_file(image, "\\D0021\\TWENTY1.DB");
    program_fixture f(image);
    f.keys({down, down, down, pgdn});
    EXPECT_EQ(f.run(), status_input_ended);
    EXPECT_EQ(f.p.lines.top_line, 18);
    EXPECT_EQ(f.p.browse.bar_row, 3);
    EXPECT_EQ(f.text(5, 34, 12), "TWENTY1 .DB ");
    EXPECT_EQ(f.attrs(8, 4, 12), std::string(12, 31));  // the bar stayed on pane row 3
}

TEST(BrowseKeys, LettersCToZSwitchDrivesAndEverythingElseBeeps)
{
    struct letter_case {
        const char* what;
        uint16_t code;
        bool switches;
    };
    // The last entries share a character with a key that does something: Ctrl-[ has Esc's 0x1B and
    // keypad Enter has Enter's 0x0D, under other scan codes. They must beep, so the loop can't
    // match those two keys by the low byte alone.
    constexpr letter_case cases[] = {
        {"c", 0x2E63, true},
        {"C", 0x2E43, true},
        {"z", 0x2C7A, true},
        {"a", 0x1E61, false},
        {"A", 0x1E41, false},
        {"b", 0x3062, false},
        {"B", 0x3042, false},
        {"1", 0x0231, false},
        {"space", 0x3920, false},
        {"left", 0x4B00, false},
        {"right", 0x4D00, false},
        {"F1", 0x3B00, false},
        {"keypad Enter", 0xE00D, false},
        {"Ctrl-[", 0x1A1B, false},
        {"[", 0x1A5B, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_fixture f(worked_example());
        f.keys({down, c.code});
        EXPECT_EQ(f.run(), status_input_ended);
        // This is a one-sector read of sector 0 on drive 2, which is C:. The first scan makes one
        // and a switch makes another. Z: isn't mapped, so its letter reads C: again and counts
        // here too.
        const size_t boot_reads = std::count(f.p.dos.read_log.begin(), f.p.dos.read_log.end(), read_call{2, 0, 1});
        EXPECT_EQ(boot_reads, c.switches ? 2u : 1u);
        EXPECT_EQ(f.p.pc.speaker_divisors.size(), c.switches ? 0u : 50u);
        // The down before the key put the bar on row 1. A switch starts again on the root line,
        // while a beep leaves the bar alone.
        EXPECT_EQ(f.p.browse.bar_row, c.switches ? 0 : 1);
    }
}

TEST(BrowseKeys, DriveSwitchReadsTheNewDriveAndUnmappedLettersRereadTheCurrentOne)
{
    fat_image d_image = make_fat12();
    add_directory(d_image, "\\ONLY");
    program_fixture f(worked_example());
    f.map('D', d_image);
    f.keys({0x2064 /* d */, 0x1071 /* q */, esc});
    EXPECT_EQ(f.run(), status_done);
    EXPECT_EQ(f.p.dos.current_drive, 3);  // Esc leaves the drive switched to
    EXPECT_EQ(f.text(3, 11, 10), "DRIVE - D:");
    EXPECT_EQ(f.p.lines.line_count, 2);
    // Both reads are of D:, one for the switch to it and one for q, which has no drive and so
    // reads the current one again.
    EXPECT_EQ(std::count(f.p.dos.read_log.begin(), f.p.dos.read_log.end(), read_call{3, 0, 1}), 2);
}

TEST(BrowseKeys, TheKeyLoopSaysWhatEndedIt)
{
    const std::pair<uint16_t, cycle_end> cases[] = {
        {enter, cycle_end::enter},
        {esc, cycle_end::esc},
        {0x2064 /* d */, cycle_end::drive_switched},
    };
    for (const auto& [key, ended] : cases) {
        SCOPED_TRACE(key);
        program_fixture f(worked_example());
        // key_loop is called directly here, without run(), so the tree has to be scanned first.
        ASSERT_TRUE(f.scan());
        f.keys({0x1E61 /* a: beeps and goes on */, key, down});
        EXPECT_EQ(key_loop(f.p), ended);
        EXPECT_EQ(f.p.pc.typed_keys.size(), 1u);  // the key after it is left unread
    }
}

// A second cycle on the drive shown builds its tree from nothing: the same
// lines, the same count of directories read, the same screen.
TEST(DriveCycle, TwoCyclesOnOneDriveLeaveExactlyOneTree)
{
    program_fixture once(worked_example());
    once.keys({down, esc});
    EXPECT_EQ(once.run(), status_done);

    program_fixture twice(worked_example());
    // The second cycle puts the bar back on row 0, so the down is typed again. Both programs then
    // end with the bar on row 1 and their screens can be compared cell by cell.
    twice.keys({down, 0x2E63 /* c */, down, esc});
    EXPECT_EQ(twice.run(), status_done);

    EXPECT_EQ(twice.p.lines.line_count, 6);
    // These totals would come out larger or smaller if the second cycle added to what the first
    // had left.
    EXPECT_EQ(twice.p.scan.dirs_read, once.p.scan.dirs_read);
    EXPECT_EQ(twice.p.scan.tree_free, once.p.scan.tree_free);
    EXPECT_EQ(twice.p.lines.line_table.size(), once.p.lines.line_table.size());
    for (int row = 0; row < 25; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(twice.text(row, 0, 80), once.text(row, 0, 80));
        EXPECT_EQ(twice.attrs(row, 0, 80), once.attrs(row, 0, 80));
    }
}

TEST(BrowseKeys, EnterChangesToTheSelectedDirectory)
{
    program_fixture f(worked_example());
    f.keys({down, down, down, down, down, enter});
    EXPECT_EQ(f.run(), status_done);
    EXPECT_EQ(f.p.dos.change_directory_log, std::vector<std::string>{"\\STOCK\\SOUTH"});
    EXPECT_EQ(f.p.dos.drives[2]->current_directory, "\\STOCK\\SOUTH");

    program_fixture root(worked_example());
    root.keys({enter});
    EXPECT_EQ(root.run(), status_done);
    // The root's path is a lone backslash, not an empty string.
    EXPECT_EQ(root.p.dos.change_directory_log, std::vector<std::string>{"\\"});
}

TEST(BrowseKeys, UnreadableDriveEndsTheProgramAfterItsHeadings)
{
    program_fixture f(worked_example());
    // Three hundred bytes are less than one 512-byte sector, so not even the first sector is there
    // in full.
    map_bytes(f.p.dos, 'D', std::vector<uint8_t>(300, 0));
    f.keys({0x2044 /* D */});
    EXPECT_EQ(f.run(), status_volume_unreadable);
    EXPECT_EQ(f.p.standard_output, "\ndrive D: read error # 408\n");
    // The drive is already switched and its heading drawn when the read fails, and neither is
    // undone. The progress text also stays, as no tree is drawn over it.
    EXPECT_EQ(f.p.dos.current_drive, 3);
    EXPECT_EQ(f.text(3, 11, 10), "DRIVE - D:");
    EXPECT_EQ(row_text(f.p.screen, 6, 3, 23), "Proccessing directory #");
}

TEST(DriveCycle, ScreenLayoutForOtherRowCounts)
{
    // The pane runs from row 5 to rows - 3, which is rows - 7 lines: 5, 23 and 36 here. The tree's
    // 61 lines overfill each of them, so the last pane row always has a line to check.
    for (int16_t rows : {12, 30, 43}) {
        SCOPED_TRACE(rows);
        settings config;
        config.screen_rows = rows;
        config.normal_attr = 0x1E;
        config.select_attr = 0x70;
        program_fixture f(flat_tree(60), config);
        ASSERT_TRUE(f.scan());
        EXPECT_EQ(f.attrs(rows - 3, 1, 30), std::string(30, 0x1E));  // the last pane row
        EXPECT_EQ(f.attrs(rows - 2, 1, 30), std::string(30, 0x70));  // below it, cleared cells
        char last_line[16];
        // The last pane row shows line (rows - 3) - 5 = rows - 8, for example D0035 with 43 rows.
        // The literal is split because D is a hex digit and would be taken into the \xC4 escape.
        std::snprintf(last_line, sizeof last_line,
                      "\xC3\xC4\xC4"
                      "D%04d",
                      rows - 8);
        EXPECT_EQ(f.text(rows - 3, 1, 8), last_line);
        EXPECT_EQ(f.attrs(5, 7, 12), std::string(12, 0x70));  // the bar on the root line
    }
}

TEST(DriveCycle, HeadingsAndClearedCells)
{
    program_fixture f(worked_example());
    ASSERT_TRUE(f.scan());
    EXPECT_EQ(f.text(3, 11, 10), "DRIVE - C:");
    EXPECT_EQ(f.attrs(3, 11, 10), std::string(10, 63));
    EXPECT_EQ(f.text(4, 1, 30), "        TREE STRUCTURE        ");
    EXPECT_EQ(f.text(4, 34, 42), "         Tables in Subdirectory           ");
    // Cleared cells hold character 0, not a space, so the expected string is built from a count.
    EXPECT_EQ(f.text(0, 0, 80), std::string(80, '\0'));
    EXPECT_EQ(f.attrs(24, 0, 80), std::string(80, 112));
    EXPECT_EQ(f.attrs(23, 0, 80), std::string(80, 112));
    EXPECT_EQ(f.text(5, 34, 12), "MAIN    .DB ");
    // The progress text is covered by the tree pane.
    EXPECT_EQ(f.text(6, 1, 12),
              std::string("\xC3\xC4\xC4"
                          "ACCOUNTS\0",
                          12));
}

}  // namespace
