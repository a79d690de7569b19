// The tree line table and the path of a line.
#include <gtest/gtest.h>

#include "support/volumes.hpp"
#include "tree/line_path.hpp"
#include "tree/tree_lines.hpp"
#include "volume/entry_lists.hpp"

namespace {

// 31 bytes: the level, then text bytes 1 to 29 from text padded with spaces, then 0.
std::string expected_line(uint8_t level, std::string_view text)
{
    // The resize pads with spaces and would also cut text longer than 29 bytes. For the root,
    // "(root)\" and its 0 fill bytes 1 to 8, spaces follow up to 29, and the closing 0 is byte 30.
    std::string line(1, static_cast<char>(level));
    line += text;
    line.resize(30, ' ');
    line += '\0';
    return line;
}

// Appends by length, not as a C string, so the 0 behind the name and whatever follows it take part
// in the comparison.
std::string line_bytes(const tree_lines& lines, line_index n)
{
    const tree_line& line = line_at(lines, n);
    std::string bytes(1, static_cast<char>(line.level));
    bytes.append(reinterpret_cast<const char*>(line.text.data()), line.text.size());
    return bytes;
}

// What the pane shows of a line, as UTF-8, up to the 0 after the name.
std::string drawn(const tree_lines& lines, line_index n)
{
    std::string out;
    for (uint8_t byte : line_at(lines, n).text) {
        if (byte == 0)
            break;
        // These are the code page 437 box characters, which the byte tests write as \xB3, \xC0,
        // \xC3 and \xC4.
        switch (byte) {
        case 179:
            out += "│";
            break;
        case 192:
            out += "└";
            break;
        case 195:
            out += "├";
            break;
        case 196:
            out += "─";
            break;
        default:
            out += static_cast<char>(byte);
        }
    }
    // Drops trailing spaces. On a line of spaces alone npos + 1 wraps to 0, which gives an empty
    // string.
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

// record is a byte offset into the tree buffer, not an index. The result is the raw 11-byte field,
// name and extension padded with spaces and without a dot.
std::string name_at(const program& p, uint32_t record)
{
    return std::string(reinterpret_cast<const char*>(p.scan.tree_buffer.data() + record), 11);
}

TEST(BuildTreeLines, WorkedExampleByteForByte)
{
    program_fixture f(worked_example());
    ASSERT_TRUE(f.scan());
    const tree_lines& lines = f.p.lines;
    ASSERT_EQ(lines.line_count, 6);
    // The length is given because the text holds a 0, at which a plain literal would end: 7
    // characters and the 0 make 8. The root and the directories right below it both have level 0.
    EXPECT_EQ(line_bytes(lines, 0), expected_line(0, std::string_view("(root)\\\0", 8)));
    // A hex escape swallows all hex digits behind it, so the literal is split before the A. The
    // length is 3 + 8 + 1 = 12.
    EXPECT_EQ(line_bytes(lines, 1),
              expected_line(0,
                            std::string_view("\xC3\xC4\xC4"
                                             "ACCOUNTS\0",
                                             12)));
    EXPECT_EQ(line_bytes(lines, 2), expected_line(1, std::string_view("\xB3  \xC0\xC4\xC4OLD\0", 10)));
    EXPECT_EQ(line_bytes(lines, 3), expected_line(0, std::string_view("\xC0\xC4\xC4STOCK\0", 9)));
    EXPECT_EQ(line_bytes(lines, 4), expected_line(1, std::string_view("   \xC3\xC4\xC4NORTH\0", 12)));
    EXPECT_EQ(line_bytes(lines, 5), expected_line(1, std::string_view("   \xC0\xC4\xC4SOUTH\0", 12)));
    EXPECT_EQ(line_bytes(lines, 6), expected_line(' ', ""));  // a free line

    EXPECT_EQ(name_at(f.p, lines.line_files[0]), "MAIN    DB ");
    EXPECT_EQ(name_at(f.p, lines.line_files[3]), "ITEMS   DB ");
    EXPECT_EQ(name_at(f.p, lines.line_files[4]), "PARTS   DB ");
    for (line_index n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(f.p.scan.tree_buffer[lines.line_files[n] + entry_field::attr], terminator_attr);
    }
}

TEST(BuildTreeLines, BarsJoinSiblingsAcrossTheirSubtrees)
{
    fat_image image = make_fat12();
    add_directory(image, "\\A\\A1\\A1X");
    add_directory(image, "\\A\\A2\\A2X\\A2XY");
    add_directory(image, "\\B\\B1");
    add_directory(image, "\\C");
    add_file(image, "\\C\\LAST.DB");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    // A column keeps its bar while a later sibling is still to come: A's runs down to B, but A2 is
    // the last in A, so blanks stand below it. LAST.DB gets no line, which leaves the root and
    // nine directories.
    const std::vector<std::string> expected = {
        "(root)\\",         "├──A", "│  ├──A1", "│  │  └──A1X", "│  └──A2", "│     └──A2X",
        "│        └──A2XY", "├──B", "│  └──B1", "└──C",
    };
    ASSERT_EQ(f.p.lines.line_count, static_cast<line_index>(expected.size()));
    for (size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(drawn(f.p.lines, static_cast<line_index>(n)), expected[n]) << "line " << n;
}

TEST(BuildTreeLines, NamesAreCutAtTheirFirstSpaceAndShowNoExtension)
{
    fat_image image = make_fat12();
    add_directory(image, "\\DATA.OLD");
    // The space sits inside the name field, so the line's text must end after MY although the
    // field goes on.
    fat_node spaced = make_node("MY DIR", 0x10);
    image.root.children.push_back(spaced);
    add_directory(image, "\\EIGHTCHR");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    const tree_lines& lines = f.p.lines;
    // Directories sort by extension first: DATA.OLD comes last.
    EXPECT_EQ(line_bytes(lines, 1),
              expected_line(0,
                            std::string_view("\xC3\xC4\xC4"
                                             "EIGHTCHR\0",
                                             12)));
    // The rest of the name field stays behind the 0.
    EXPECT_EQ(line_bytes(lines, 2), expected_line(0, std::string_view("\xC3\xC4\xC4MY\0DIR", 9)));
    // DATA.OLD is the last sibling and gets the corner. Its extension is missing from the line,
    // while line_path does give it.
    EXPECT_EQ(line_bytes(lines, 3),
              expected_line(0,
                            std::string_view("\xC0\xC4\xC4"
                                             "DATA\0",
                                             8)));
}

TEST(BuildTreeLines, EveryDirectoryGetsALinePastTwoHundred)
{
    program_fixture f(flat_tree(300));
    ASSERT_TRUE(f.scan());
    const tree_lines& lines = f.p.lines;
    // The root has a line of its own, so 300 directories make 301 lines and the last index is 300.
    EXPECT_EQ(lines.line_count, 301);
    EXPECT_EQ(drawn(lines, 299), "├──D0299");
    EXPECT_EQ(drawn(lines, 300), "└──D0300");
    EXPECT_EQ(line_path(lines, f.p.scan, 300), "\\D0300");
}

TEST(BuildTreeLines, LevelsPastSixShareTheDeepestNameColumn)
{
    fat_image image = make_fat12();
    add_directory(image, "\\L0\\L1\\L2\\L3\\L4\\L5\\L6\\LEVEL7\\LEVEL8XX");
    add_directory(image, "\\L0\\L1\\L2\\L3\\L4\\L5\\L6\\SEVEN2");
    add_directory(image, "\\L0\\L1\\L2\\L3\\L4\\L5\\L6B");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    const tree_lines& lines = f.p.lines;
    // The root, seven directories from L0 to L6, the three below L6, and L6B.
    ASSERT_EQ(lines.line_count, 12);
    EXPECT_EQ(drawn(lines, 7), "                  ├──L6");
    // Level 6 is the deepest that fits at three cells a level: 18 cells of indent, 3 of branch and
    // 8 of name fill bytes 1 to 29, with the 0 at 30. Deeper levels squeeze the bar of L6 and
    // their own branch into the same three cells, giving up one dash.
    EXPECT_EQ(drawn(lines, 8), "                  │├─LEVEL7");
    EXPECT_EQ(drawn(lines, 9), "                  │└─LEVEL8XX");
    EXPECT_EQ(drawn(lines, 10), "                  │└─SEVEN2");
    EXPECT_EQ(drawn(lines, 11), "                  └──L6B");
    for (line_index n : {8, 9, 10}) {
        SCOPED_TRACE(n);
        const tree_line& line = lines.line_table[n];
        // The drawing puts levels 7 and 8 in the same column, so only the level byte tells them
        // apart.
        EXPECT_EQ(line.level, n == 9 ? 8 : 7);
        EXPECT_EQ(line_byte(line, 21), 196);  // the cell before the name
        EXPECT_EQ(line_byte(line, 30), 0);
    }
    EXPECT_EQ(line_path(lines, f.p.scan, 9), "\\L0\\L1\\L2\\L3\\L4\\L5\\L6\\LEVEL7\\LEVEL8XX");
}

TEST(LinePath, NamesEveryDirectoryFromTheTopDown)
{
    program_fixture f(worked_example());
    ASSERT_TRUE(f.scan());
    // The root is a lone backslash; the other paths don't end in one.
    const std::pair<line_index, const char*> cases[] = {
        {0, "\\"},      {1, "\\ACCOUNTS"},     {2, "\\ACCOUNTS\\OLD"},
        {3, "\\STOCK"}, {4, "\\STOCK\\NORTH"}, {5, "\\STOCK\\SOUTH"},
    };
    for (const auto& [n, path] : cases)
        EXPECT_EQ(line_path(f.p.lines, f.p.scan, n), path) << "line " << n;
}

TEST(LinePath, KeepsTildesExtensionsAndOddCharacters)
{
    fat_image image = make_fat12();
    add_directory(image, "\\ARCHIVE\\OLD~1");
    add_directory(image, "\\DATA.OLD\\1993");
    add_directory(image, "\\$SYS{X}");
    program_fixture f(image);
    ASSERT_TRUE(f.scan());
    // $SYS{X} comes first because $ sorts below the letters, and DATA.OLD follows ARCHIVE because
    // the extension is compared before the name. Each subdirectory has its line right behind its
    // parent's.
    const std::pair<line_index, const char*> cases[] = {
        {1, "\\$SYS{X}"}, {2, "\\ARCHIVE"}, {3, "\\ARCHIVE\\OLD~1"}, {4, "\\DATA.OLD"}, {5, "\\DATA.OLD\\1993"},
    };
    for (const auto& [n, path] : cases)
        EXPECT_EQ(line_path(f.p.lines, f.p.scan, n), path) << "line " << n;
}

}  // namespace
