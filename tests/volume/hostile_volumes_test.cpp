// Damaged and hostile volumes through the whole program: each row damages a
// good image one way. A volume the reader can't read right is refused with
// its reason; any other damage shows the sound part of the tree, cuts the
// damaged part, and the keys still work (the suite runs under the sanitizers,
// so nothing outside a buffer is touched either).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "pc/key_names.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "tree/line_path.hpp"
#include "volume/entry_lists.hpp"

namespace {

using namespace std::string_literals;

// A few of every key that moves the bar, then Esc: status 1 when the run
// gets through them.
const std::vector<uint16_t> browse_keys = {key_down, key_down, key_end, key_page_up, key_home, key_escape};

// The program on drive C = bytes, run on a few keys.
struct browser : program_fixture {
    using program_fixture::program_fixture;
    int run(const std::vector<uint16_t>& keys = browse_keys)
    {
        p.pc.typed_keys.assign(keys.begin(), keys.end());
        return program_fixture::run();
    }
    std::string cells(int row, int column, int count) const { return row_text(p.screen, row, column, count); }
};

std::vector<uint8_t> le16(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

const std::vector<std::string> worked_paths = {"\\",      "\\ACCOUNTS",     "\\ACCOUNTS\\OLD",
                                               "\\STOCK", "\\STOCK\\NORTH", "\\STOCK\\SOUTH"};

void expect_worked_example(const browser& b)
{
    EXPECT_EQ(b.paths(), worked_paths);
    EXPECT_EQ(b.tables("\\"), std::vector<std::string>{"MAIN.DB"});
    EXPECT_EQ(b.tables("\\STOCK"), std::vector<std::string>{"ITEMS.DB"});
    EXPECT_EQ(b.tables("\\STOCK\\NORTH"), std::vector<std::string>{"PARTS.DB"});
    EXPECT_TRUE(b.tables("\\STOCK\\SOUTH").empty());
}

struct refusal_case {
    const char* what;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches;  // over the boot sector of a 1.44 MB floppy
    const char* reason;
    // The boot sector alone; without a sound BPB (here: more than two FATs)
    // sector 1 is asked as well whether it starts a DOS 1.x floppy's FAT.
    std::vector<read_call> reads = {{2, 0, 1}};
};

// Sector size 0, 513 and 8192, cluster sizes 0 and 3, no FAT, 200 FATs, an
// empty FAT, one of 64 KiB, no or 17 root entries, a 16-bit total of 0 and a
// total that leaves no cluster are refused by open_volume's own table; these
// are the rest, and the whole run around a refusal.
TEST(HostileBootSector, RefusedWithTheReasonBeforeAnythingElseIsRead)
{
    const refusal_case cases[] = {
        {"128 FATs", {{16, {128}}}, "unsupported FAT count (128)", {{2, 0, 1}, {2, 1, 1}}},
        {"a FAT of 65535 sectors", {{22, le16(0xFFFF)}}, "FAT too large (65535 sectors)"},
        {"a FAT of 257 sectors, past 128 KiB", {{22, le16(257)}}, "FAT too large (257 sectors)"},
        {"a 16-bit total of 0 and a 32-bit total of 70,000 one-sector clusters",
         {{19, le16(0)}, {32, {0x70, 0x11, 0x01, 0x00}}},
         "too many clusters for FAT16 (69967)"},
        {"a total of 20 sectors, short of the data area", {{19, le16(20)}}, "no data area"},
        {"one sector of data with clusters of two", {{13, {2}}, {19, le16(34)}}, "no data area"},
        {"65520 reserved sectors", {{14, le16(65520)}}, "no data area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = worked_example();
        for (const auto& [offset, bytes] : c.patches)
            patch_bytes(image, offset, bytes);
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run(), status_volume_unreadable);
        EXPECT_EQ(b.p.standard_output, "\ndrive C: "s + c.reason + "\n");
        EXPECT_EQ(b.p.dos.read_log, c.reads);
        EXPECT_EQ(b.p.pc.typed_keys.size(), browse_keys.size());  // no key was read
        EXPECT_EQ(b.cells(3, 11, 10), "DRIVE - C:");
        EXPECT_EQ(b.p.lines.line_count, 0);
    }
}

TEST(HostileBootSector, SwitchToARefusedDriveEndsTheRunWithItsReason)
{
    fat_image refused = worked_example();
    patch_bytes(refused, 16, {200});  // FATs
    browser b(build_or_fail(worked_example()));
    map_bytes(b.p.dos, 'D', build_or_fail(refused));
    EXPECT_EQ(b.run({key_down, 0x2064 /* d */, key_escape}), status_volume_unreadable);
    EXPECT_EQ(b.p.standard_output, "\ndrive D: unsupported FAT count (200)\n");
    EXPECT_EQ(b.cells(3, 11, 10), "DRIVE - D:");
    EXPECT_EQ(b.p.pc.typed_keys.size(), 1u);  // Esc is left
}

struct readable_case {
    const char* what;
    std::function<void(fat_image&)> shape;  // the geometry, before the build
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches;
};

TEST(HostileBootSector, OddButSoundBootSectorsAreReadNormally)
{
    const readable_case cases[] = {
        {"128-byte sectors", [](fat_image& i) { i.geometry.bytes_per_sector = 128; }, {}},
        {"256-byte sectors", [](fat_image& i) { i.geometry.bytes_per_sector = 256; }, {}},
        {"media byte 0x00", [](fat_image&) {}, {{21, {0x00}}}},
        {"no 0x55AA signature", [](fat_image&) {}, {{510, {0x00, 0x00}}}},
        {"4 reserved sectors", [](fat_image& i) { i.geometry.reserved_sectors = 4; }, {}},
        {"one FAT", [](fat_image& i) { i.geometry.fat_count = 1; }, {}},
        {"clusters of 128 sectors", [](fat_image& i) { i.geometry.sectors_per_cluster = 128; }, {}},
        {"a FAT of 127 sectors, just under 64 KiB", [](fat_image& i) { i.geometry.sectors_per_fat = 127; }, {}},
        {"16 root entries", [](fat_image& i) { i.geometry.root_entries = 16; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = worked_example();
        c.shape(image);
        for (const auto& [offset, bytes] : c.patches)
            patch_bytes(image, offset, bytes);
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run({key_down, key_down, key_down, key_escape}), status_done);
        EXPECT_EQ(b.p.standard_output, "");
        expect_worked_example(b);
        // The bar is on \STOCK, and the pane lists its table.
        EXPECT_EQ(b.cells(5, 34, 14), "ITEMS   .DB   ");
    }
}

// The root holds AWAY (its one cluster near the end of the data area), HALF
// (20 tables over clusters 500 and 1500), KEEP and MAIN.DB; behind the root's
// 0x00 slot lie the leftovers of older entries, a table and a directory.
fat_image truncation_base()
{
    fat_image image = make_fat12();
    add_file(image, "\\AWAY\\LOST.DB");
    place_chain(image, "\\AWAY", {2000});
    add_directory(image, "\\HALF");
    for (int i = 0; i < 20; ++i)
        add_file(image, "\\HALF\\T" + std::to_string(100 + i) + ".DB");
    place_chain(image, "\\HALF", {500, 1500});
    add_file(image, "\\KEEP\\HERE.DB");
    add_file(image, "\\MAIN.DB");
    add_raw_entry(image, "\\", std::array<uint8_t, 32>{});
    add_raw_entry(image, "\\", make_raw_entry("STALE   DB ", 0x20));
    add_raw_entry(image, "\\", make_raw_entry("GHOST", directory_attr, 2));
    return image;
}

std::vector<std::string> tables_named(int first, int last)
{
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back("T" + std::to_string(i) + ".DB");
    return names;
}

struct truncation_case {
    const char* what;
    uint32_t size;  // bytes kept
    int status;
    const char* output;
    std::vector<std::string> paths;
    std::map<std::string, std::vector<std::string>> tables;
};

TEST(HostileSource, ShortAndTruncatedImagesShowWhatIsThereAndNothingStale)
{
    const fat_image image = truncation_base();
    const std::vector<uint8_t> full = build_or_fail(image);
    const std::vector<std::string> all_lines = {"\\", "\\AWAY", "\\HALF", "\\KEEP"};
    const std::vector<std::string> empty;
    const truncation_case cases[] = {
        {"300 bytes", 300, status_volume_unreadable, "\ndrive C: read error # 408\n", {}, {}},
        {"511 bytes", 511, status_volume_unreadable, "\ndrive C: read error # 408\n", {}, {}},
        {"the boot sector alone", 512, status_done, "", {"\\"}, {{"\\", empty}}},
        {"cut inside the first FAT", 5 * 512, status_done, "", {"\\"}, {{"\\", empty}}},
        {"cut inside the root directory", 25 * 512, status_done, "", {"\\"}, {{"\\", empty}}},
        {"cut at the start of the data area",
         cluster_offset(image, 2),
         status_done,
         "",
         all_lines,
         {{"\\", {"MAIN.DB"}}, {"\\AWAY", empty}, {"\\HALF", empty}, {"\\KEEP", empty}}},
        {"cut in the middle of the data area",
         cluster_offset(image, 1000),
         status_done,
         "",
         all_lines,
         {{"\\", {"MAIN.DB"}}, {"\\AWAY", empty}, {"\\HALF", tables_named(100, 113)}, {"\\KEEP", {"HERE.DB"}}}},
        {"cut half way through a sector of HALF's second cluster",
         cluster_offset(image, 1500) + 256,
         status_done,
         "",
         all_lines,
         {{"\\AWAY", empty}, {"\\HALF", tables_named(100, 113)}, {"\\KEEP", {"HERE.DB"}}}},
        {"cut behind the last directory",
         cluster_offset(image, 2001),
         status_done,
         "",
         all_lines,
         {{"\\AWAY", {"LOST.DB"}}, {"\\HALF", tables_named(100, 119)}, {"\\KEEP", {"HERE.DB"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = full;
        bytes.resize(c.size);
        browser b(bytes);
        EXPECT_EQ(b.run(), c.status);
        EXPECT_EQ(b.p.standard_output, c.output);
        EXPECT_EQ(b.paths(), c.paths);
        for (const auto& [path, names] : c.tables) {
            SCOPED_TRACE(path);
            EXPECT_EQ(b.tables(path), names);
        }
    }
}

// The root holds LINK (20 tables: 14 in its first cluster, 6 in its second),
// NEXT (KEEP.DB) and MAIN.DB; a row damages LINK's chain.
struct chain_case {
    const char* what;
    std::function<fat_image()> volume;
    std::vector<uint32_t> link_chain;
    std::function<void(const fat_image&, std::vector<uint8_t>&)> damage;
    int tables_shown;  // of LINK's 20
};

fat_image chain_base(fat_image image, std::vector<uint32_t> link_chain)
{
    add_directory(image, "\\LINK");
    for (int i = 0; i < 20; ++i)
        add_file(image, "\\LINK\\T" + std::to_string(100 + i) + ".DB");
    place_chain(image, "\\LINK", std::move(link_chain));
    add_file(image, "\\NEXT\\KEEP.DB");
    add_file(image, "\\MAIN.DB");
    return image;
}

fat_image floppy()
{
    return make_fat12();
}

// FAT12 with the most clusters it can have: 4084, numbered 2 to 0xFF5.
fat_image full_fat12()
{
    // 1 reserved sector, 2 FATs of 12 and 14 root sectors: 39 before the data area.
    fat_image image = make_fat12(39 + 4084);
    image.geometry.sectors_per_fat = 12;
    return image;
}

fat_image small_fat16()
{
    fat_image image = make_fat16(8192);  // one sector per cluster: some 8,000 clusters
    return image;
}

// Clusters 2 to 2848 on the floppy, but the boot sector gives a FAT of one
// sector (entries 0 to 340): four more reserved sectors keep the root in
// place, and the FAT's first sector is copied to where it is now sought.
void shrink_fat(const fat_image& image, std::vector<uint8_t>& bytes)
{
    const uint32_t fat = fat_offset(image);
    const std::vector<uint8_t> first_sector(bytes.begin() + fat, bytes.begin() + fat + 512);
    bytes[14] = 17;  // 17 reserved + 2 FATs of 1 sector: the root stays at sector 19
    bytes[15] = 0;
    bytes[22] = 1;
    bytes[23] = 0;
    std::copy(first_sector.begin(), first_sector.end(), bytes.begin() + 17 * 512);
}

std::function<void(const fat_image&, std::vector<uint8_t>&)> link(uint16_t cluster, uint16_t value)
{
    return [=](const fat_image& image, std::vector<uint8_t>& bytes) {
        fat_image linked = image;
        patch_fat_entry(linked, cluster, value);
        bytes = build_or_fail(linked);
    };
}

TEST(HostileFat, DamagedChainsEndAtTheirLastSoundCluster)
{
    const auto none = [](const fat_image&, std::vector<uint8_t>&) {};
    // Loops on FAT12 are the loader's own cases; here they run on FAT16.
    std::vector<chain_case> cases = {
        {"FAT12 of 4084 clusters, a link to the last one, 0xFF5", full_fat12, {100, 0xFF5}, none, 20},
        {"FAT12 of 4084 clusters, a link to 0xFF6", full_fat12, {100, 101}, link(100, 0xFF6), 14},
        {"FAT12 of 4084 clusters, a bad-cluster mark", full_fat12, {100, 101}, link(100, 0xFF7), 14},
        {"FAT16, a cluster linked to itself", small_fat16, {40, 41}, link(40, 40), 14},
        {"FAT16, a loop of two", small_fat16, {40, 41}, link(41, 40), 20},
        {"FAT16, a link past the data area", small_fat16, {40, 41}, link(40, 0xFFF0), 14},
        {"FAT16, a bad-cluster mark", small_fat16, {40, 41}, link(40, 0xFFF7), 14},
        {"FAT16, a link to cluster 1", small_fat16, {40, 41}, link(40, 1), 14},
        {"FAT too small, a chain inside it", floppy, {339, 340}, shrink_fat, 20},
        {"FAT too small, an entry whose word straddles its end", floppy, {341, 342}, shrink_fat, 14},
        {"FAT too small, a chain beyond it", floppy, {2000, 2001}, shrink_fat, 14},
    };
    // On the floppy (2847 clusters) every reserved value from 0xFF0 up lies past the data area.
    for (uint16_t value = 0xFF0; value <= 0xFF7; ++value)
        cases.push_back({"FAT12, a link to a reserved value", floppy, {40, 41}, link(40, value), 14});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fat_image image = chain_base(c.volume(), c.link_chain);
        std::vector<uint8_t> bytes = build_or_fail(image);
        c.damage(image, bytes);
        browser b(bytes);
        EXPECT_EQ(b.run(), status_done);
        EXPECT_EQ(b.paths(), (std::vector<std::string>{"\\", "\\LINK", "\\NEXT"}));
        EXPECT_EQ(b.tables("\\LINK"), tables_named(100, 100 + c.tables_shown - 1));
        EXPECT_EQ(b.tables("\\NEXT"), std::vector<std::string>{"KEEP.DB"});
        EXPECT_EQ(b.tables("\\"), std::vector<std::string>{"MAIN.DB"});
    }
}

// Clusters of the worked example as the builder hands them out, depth-first:
// ACCOUNTS 2, OLD 3, STOCK 4, NORTH 5, PARTS.DB 6, SOUTH 7.
constexpr uint16_t stock_cluster = 4, north_cluster = 5;

struct directory_case {
    const char* what;
    std::function<void(fat_image&)> damage;
    std::vector<std::string> added_lines;  // besides the worked example's, in tree order
    std::map<std::string, std::vector<std::string>> tables;
};

TEST(HostileDirectories, DamagedEntriesBecomeEmptyLinesAndTheRestIsShown)
{
    const std::vector<std::string> empty;
    const directory_case cases[] = {
        {"first cluster 0",
         [](fat_image& i) { add_raw_entry(i, "\\", make_raw_entry("ZERO", directory_attr, 0)); },
         {"\\ZERO"},
         {{"\\ZERO", empty}}},
        {"first cluster 1",
         [](fat_image& i) { add_raw_entry(i, "\\", make_raw_entry("ONE", directory_attr, 1)); },
         {"\\ONE"},
         {{"\\ONE", empty}}},
        {"first cluster beyond the data area",
         [](fat_image& i) { add_raw_entry(i, "\\", make_raw_entry("FAR", directory_attr, 0xFFFF)); },
         {"\\FAR"},
         {{"\\FAR", empty}}},
        {"an entry pointing back at its parent",
         [](fat_image& i) { add_raw_entry(i, "\\STOCK\\NORTH", make_raw_entry("UP", directory_attr, stock_cluster)); },
         {"\\STOCK\\NORTH\\UP"},
         {{"\\STOCK\\NORTH\\UP", empty}}},
        {"an entry pointing at its own directory",
         [](fat_image& i) {
             add_raw_entry(i, "\\STOCK\\NORTH", make_raw_entry("SELF", directory_attr, north_cluster));
         },
         {"\\STOCK\\NORTH\\SELF"},
         {{"\\STOCK\\NORTH\\SELF", empty}}},
        {"a deleted directory entry, and entries behind it",
         [](fat_image& i) {
             add_raw_entry(i, "\\", make_raw_entry("\xE5LD", directory_attr, stock_cluster));
             add_raw_entry(i, "\\", make_raw_entry("ZLATER", directory_attr, 0));
         },
         {"\\ZLATER"},
         {}},
        {"a subdirectory with no 0x00 slot",
         [](fat_image& i) {
             for (int n = 1; n <= 13; ++n)  // ".", "..", PARTS.DB and these: 16 slots, one full cluster
                 add_file(i, "\\STOCK\\NORTH\\P" + std::to_string(n + 10) + ".DB");
         },
         {},
         {{"\\STOCK\\NORTH",
           {"P11.DB", "P12.DB", "P13.DB", "P14.DB", "P15.DB", "P16.DB", "P17.DB", "P18.DB", "P19.DB", "P20.DB",
            "P21.DB", "P22.DB", "P23.DB", "PARTS.DB"}},
          {"\\STOCK\\SOUTH", empty}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = worked_example();
        c.damage(image);
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run(), status_done);
        std::vector<std::string> expected = worked_paths;
        // These trees list their paths in byte order, so each added line goes where it sorts.
        for (const std::string& line : c.added_lines)
            expected.insert(std::upper_bound(expected.begin(), expected.end(), line), line);
        EXPECT_EQ(b.paths(), expected);
        EXPECT_EQ(b.tables("\\"), std::vector<std::string>{"MAIN.DB"});
        EXPECT_EQ(b.tables("\\STOCK"), std::vector<std::string>{"ITEMS.DB"});
        for (const auto& [path, names] : c.tables) {
            SCOPED_TRACE(path);
            EXPECT_EQ(b.tables(path), names);
        }
    }
}

TEST(HostileDirectories, ACrossLinkedDirectoryShowsUnderTheEntryReadFirst)
{
    // AAA names STOCK's cluster and sorts first: it gets STOCK's contents, and STOCK, met later, shows empty.
    fat_image image = worked_example();
    add_raw_entry(image, "\\", make_raw_entry("AAA", directory_attr, stock_cluster));
    browser b(build_or_fail(image));
    EXPECT_EQ(b.run(), status_done);
    EXPECT_EQ(b.paths(),
              (std::vector<std::string>{"\\", "\\AAA", "\\AAA\\NORTH", "\\AAA\\SOUTH", "\\ACCOUNTS", "\\ACCOUNTS\\OLD",
                                        "\\STOCK"}));
    EXPECT_EQ(b.tables("\\AAA"), std::vector<std::string>{"ITEMS.DB"});
    EXPECT_EQ(b.tables("\\AAA\\NORTH"), std::vector<std::string>{"PARTS.DB"});
    EXPECT_TRUE(b.tables("\\STOCK").empty());
}

TEST(HostileDirectories, FullRootDirectoryEndsWithItsLastSlot)
{
    // 224 slots in use: the two directories, MAIN.DB and 221 more tables. The
    // first data cluster, right behind the root on disk, holds ACCOUNTS's slots.
    fat_image image = worked_example();
    for (int n = 0; n < 221; ++n)
        add_file(image, "\\R" + std::to_string(1000 + n) + ".DB");
    browser b(build_or_fail(image));
    EXPECT_EQ(b.run(), status_done);
    EXPECT_EQ(b.paths(), worked_paths);
    const std::vector<std::string> root_tables = b.tables("\\");
    ASSERT_EQ(root_tables.size(), 222u);
    EXPECT_EQ(root_tables.front(), "MAIN.DB");
    EXPECT_EQ(root_tables.back(), "R1220.DB");
    // The pane shows the first 54: the last slot, row 22 column 62, holds R1052.
    EXPECT_EQ(b.cells(22, 62, 14), "R1052   .DB   ");
}

TEST(HostileDirectories, FortyLevelsDeepShowThirtyThreeAndTheKeysReachThem)
{
    fat_image image = worked_example();
    std::string path;
    for (int level = 1; level <= 40; ++level)
        path += "\\L" + std::to_string(level);
    add_directory(image, path);
    browser b(build_or_fail(image));
    EXPECT_EQ(b.run({key_end, key_page_down, key_down, key_down, key_down, key_escape}), status_done);
    std::string deepest;
    for (int level = 1; level <= 33; ++level)
        deepest += "\\L" + std::to_string(level);
    const std::vector<std::string> paths = b.paths();
    ASSERT_EQ(paths.size(), 6u + 33u);
    EXPECT_EQ(paths.back(), "\\STOCK\\SOUTH");  // L1 sorts before STOCK
    EXPECT_EQ(b.line_of(deepest), 3 + 32);      // after the root and ACCOUNTS with OLD
    EXPECT_EQ(b.line_of(deepest + "\\L34"), -1);
    // End put line 21 on top, PgDn found no further page, and the bar went down three rows.
    EXPECT_EQ(b.p.lines.top_line, 39 - 18);
    EXPECT_EQ(b.p.browse.bar_row, 3);
}

TEST(HostileDirectories, FiveThousandDirectoriesInOneVolume)
{
    browser b(build_or_fail(flat_tree(5000, 65000)));
    EXPECT_EQ(b.run({key_end, key_up, key_page_up, key_page_down, key_end, key_escape}), status_done);
    ASSERT_EQ(b.p.lines.line_count, 5001);
    EXPECT_EQ(line_path(b.p.lines, b.p.scan, 5000), "\\D5000");
    EXPECT_EQ(b.p.lines.top_line, 5001 - 18);
    // The last pane row shows the last directory with its corner.
    EXPECT_EQ(b.cells(22, 1, 8),
              "\xC0\xC4\xC4"
              "D5000");
    EXPECT_EQ(b.cells(21, 1, 8),
              "\xC3\xC4\xC4"
              "D4999");
}

// A name holding bytes a terminal would act on, control bytes and the
// upper half: the screen holds them as stored, the path keeps them.
struct name_case {
    const char* what;
    std::string name_ext;  // 11 bytes
    std::string drawn;     // the tree line from column 4 up to the cut, or the table's 12 cells
    std::string path;      // directories only
};

TEST(HostileNames, DirectoriesKeepEveryByteOnScreenAndInThePath)
{
    const name_case cases[] = {
        {"an OSC title sequence",
         "\x1B]0;X\x07  "
         "   ",
         "\x1B]0;X\x07", "\\\x1B]0;X\x07"},
        {"a CSI byte and a line feed",
         "\x9B"
         "2J\nAB  "
         "   ",
         "\x9B"
         "2J\nAB",
         "\\\x9B"
         "2J\nAB"},
        {"a NUL inside", "AB\0CD   "s + "   ", "AB\0CD"s, "\\AB\0CD"s},
        {"0x05 for a first byte 0xE5",
         "\x05XY     "
         "   ",
         "\x05XY", "\\\x05XY"},
        {"upper-half bytes",
         "\x80\xA0\xE5\xFF"
         "    "
         "   ",
         "\x80\xA0\xE5\xFF", "\\\x80\xA0\xE5\xFF"},
        {"eight bytes with no space",
         "\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B"
         "   ",
         "\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B", "\\\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        add_raw_entry(image, "\\", make_raw_entry(c.name_ext, directory_attr, 0));
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run({key_down, key_end, key_home, key_down, key_enter}), status_done);
        ASSERT_EQ(b.p.lines.line_count, 2);
        EXPECT_EQ(line_path(b.p.lines, b.p.scan, 1), c.path);
        // Line 1 on row 6: the corner, then the name from column 4 and the 0 that cuts it.
        EXPECT_EQ(cell_at(b.p.screen, 6, 1).character, 0xC0);
        std::string shown;
        for (size_t k = 0; k < c.drawn.size() + 1; ++k)
            shown += static_cast<char>(cell_at(b.p.screen, 6, static_cast<uint16_t>(4 + k)).character);
        EXPECT_EQ(shown, c.drawn + '\0');
        // A NUL can't stand in a DOS path (DOS would read "\\AB"): Enter changes nothing and says so.
        const bool spellable = c.path.find('\0') == std::string::npos;
        EXPECT_EQ(b.p.dos.change_directory_log,
                  spellable ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        if (!spellable) {
            EXPECT_FALSE(b.p.browse.directory_chosen);
            EXPECT_NE(b.p.standard_error.find("no DOS path can spell"), std::string::npos) << b.p.standard_error;
        }
    }
}

TEST(HostileNames, TablesKeepEveryByteInThePane)
{
    const std::pair<std::array<uint8_t, 32>, std::string> cases[] = {
        {make_raw_entry("\x1B]0;X\x07"
                        "  DB ",
                        0x20),
         "\x1B]0;X\x07  .DB "},
        {make_raw_entry("\x07\x9B\x0A\x80\xFF   DB ", 0x20), "\x07\x9B\x0A\x80\xFF   .DB "},
        {make_raw_entry("A\0B     DB "s, 0x20), "A\0B     .DB "s},
        {make_raw_entry("\x05TABLE  DB ", 0x20), "\x05TABLE  .DB "},
    };
    for (const auto& [entry, drawn] : cases) {
        SCOPED_TRACE(drawn);
        fat_image image = make_fat12();
        add_file(image, "\\MAIN.DB");
        add_raw_entry(image, "\\", entry);
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run({key_down, key_end, key_escape}), status_done);
        ASSERT_EQ(b.p.lines.line_count, 1);
        // Each odd table sorts before MAIN by its first byte: slot 0 is the odd one, slot 1 MAIN.
        std::string shown;
        for (int k = 0; k < 12; ++k)
            shown += static_cast<char>(cell_at(b.p.screen, 5, static_cast<uint16_t>(34 + k)).character);
        EXPECT_EQ(shown, drawn);
        EXPECT_EQ(b.cells(6, 34, 14), "MAIN    .DB   ");
    }
}

// Enter on a directory below a name that no 8.3 rule would make: the path
// the tree forms from the stored bytes finds the same entries again.
TEST(HostileNames, EnterWorksBelowAwkwardStoredNames)
{
    struct awkward_case {
        const char* what;
        std::string stored;  // 11 bytes over AWK's entry
        std::string current_directory;
    };
    const awkward_case cases[] = {
        {"lower-case bytes", "low     ext", "\\low.ext\\INNER"},
        {"a dot inside the name field", "A.B        ", "\\A.B\\INNER"},
        {"a dot inside the extension", "NAME    .X ", "\\NAME..X\\INNER"},
        {"a leading 0x05 for 0xE5", "\x05XY       ", "\\\xE5XY\\INNER"},
        {"a leading 0x05 and lower case",
         "\x05"
         "ab     c  ",
         "\\\xE5"
         "ab.c\\INNER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        add_directory(image, "\\AWK\\INNER");
        std::vector<uint8_t> bytes = build_or_fail(image);
        std::copy(c.stored.begin(), c.stored.end(), bytes.begin() + root_offset(image));
        browser b(bytes);
        EXPECT_EQ(b.run({key_down, key_down, key_enter}), status_done);
        ASSERT_EQ(b.p.dos.change_directory_log.size(), 1u);
        EXPECT_EQ(b.p.dos.drives[2]->current_directory, c.current_directory);
    }
}

// Directories that carry the read-only, hidden, system or archive bit are
// directories: listed, entered, and Enter below them works.
TEST(HostileNames, DirectoriesWithOtherAttributeBitsAreDirectories)
{
    fat_image image = make_fat12();
    const std::pair<const char*, uint8_t> directories[] = {{"\\ARC", 0x30},
                                                           {"\\HID", 0x12},
                                                           {"\\RO", 0x11},
                                                           {"\\SYS", 0x14},
                                                           {"\\ZALL", 0x37}};
    for (const auto& [path, attr] : directories) {
        add_file(image, std::string(path) + "\\INNER\\T.DB");
        find_node(image, path).attr = attr;
    }
    add_raw_entry(image, "\\", make_raw_entry("LABELDIR", 0x18, 2));  // a label bit: never a directory
    browser b(build_or_fail(image));
    // Down to \ZALL\INNER, the last line.
    std::vector<uint16_t> keys(10, key_down);
    keys.push_back(key_enter);
    EXPECT_EQ(b.run(keys), status_done);
    EXPECT_EQ(b.paths(),
              (std::vector<std::string>{"\\", "\\ARC", "\\ARC\\INNER", "\\HID", "\\HID\\INNER", "\\RO", "\\RO\\INNER",
                                        "\\SYS", "\\SYS\\INNER", "\\ZALL", "\\ZALL\\INNER"}));
    EXPECT_EQ(b.tables("\\SYS\\INNER"), std::vector<std::string>{"T.DB"});
    EXPECT_EQ(b.p.dos.change_directory_log, std::vector<std::string>{"\\ZALL\\INNER"});
    EXPECT_EQ(b.p.dos.drives[2]->current_directory, "\\ZALL\\INNER");
}

TEST(HostileNames, ALongNameSlotThatReadsLikeATableIsNone)
{
    std::array<uint8_t, 32> long_name{};  // a long-name slot whose UTF-16 bytes 8 to 10 happen to read "DB "
    const uint8_t head[11] = {0x41, 'a', 0, 'b', 0, 'c', 0, 'x', 'D', 'B', ' '};
    std::copy(std::begin(head), std::end(head), long_name.begin());
    long_name[entry_field::attr] = 0x0F;
    for (const auto& entry : {long_name, make_raw_entry("LABEL   DB ", 0x08)}) {
        fat_image image = make_fat12();
        add_file(image, "\\MAIN.DB");
        add_raw_entry(image, "\\", entry);
        browser b(build_or_fail(image));
        EXPECT_EQ(b.run({key_escape}), status_done);
        EXPECT_EQ(b.cells(5, 34, 14), "MAIN    .DB   ");
        EXPECT_EQ(b.cells(6, 34, 14), "              ");
    }
}

TEST(HostileNames, ATableNamedWithALeadingSpaceEndsThePaneWalk)
{
    // The pane stops at the first record that starts with a space, as the
    // terminator does; a damaged name that sorts first hides the tables behind it.
    fat_image image = make_fat12();
    add_file(image, "\\MAIN.DB");
    add_raw_entry(image, "\\", make_raw_entry(" X      DB ", 0x20));
    browser b(build_or_fail(image));
    EXPECT_EQ(b.run({key_escape}), status_done);
    EXPECT_EQ(b.cells(5, 34, 14), "> NO FILES <  ");
    EXPECT_EQ(b.cells(6, 34, 14), "              ");
}

}  // namespace
