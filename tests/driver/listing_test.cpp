// dbtree --list: the tree, the paths and the JSON of the start drive.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "driver/listing.hpp"
#include "driver/listing_output.hpp"
#include "pc/code_page.hpp"
#include "support/real_tools.hpp"
#include "support/volumes.hpp"

namespace {

// What one run of list_volume gave. The status starts at -1, which is none of the results the
// tests expect, so a value that was not filled in can't pass for a success.
struct listing {
    int status = -1;
    std::string out;
    std::string err;
};

// Lists one volume, given as raw bytes, from a fixture of its own that lasts only for this call.
// The bytes need not form a valid volume, which is how the unreadable ones get in.
listing list_bytes(std::vector<uint8_t> bytes, list_format format)
{
    program_fixture f(std::move(bytes));
    listing result;
    result.status = list_volume(f.p, format, result.out, result.err);
    return result;
}

listing list(const fat_image& image, list_format format)
{
    return list_bytes(build_or_fail(image), format);
}

// Splits at newlines and drops them. A newline at the end adds no empty last line, so the size of
// the result is the number of lines printed.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The document without the entry details that every directory and table carries.
nlohmann::json without_details(nlohmann::json document)
{
    // The document came in by value, so the caller's copy keeps its details. Erasing a key that is
    // absent does nothing, which matters for the root: it has none of the four.
    for (auto& directory : document["directories"]) {
        for (const char* key : {"size", "modified", "attr", "cluster"})
            directory.erase(key);
        for (auto& table : directory["tables"])
            for (const char* key : {"size", "modified", "attr", "cluster"})
                table.erase(key);
    }
    return document;
}

// Tables at three levels, a name with ~, a directory with an extension (which
// sorts after the ones without), one with a space in its name, and a file
// that isn't a table.
fat_image mixed_volume()
{
    fat_image image = make_fat12();
    add_file(image, "\\MAIN.DB", 10);
    add_file(image, "\\README.TXT", 10);
    // ACCOUNTS is made on the way, as are STOCK, NORTH, WEST and DATA.OLD below: add_file adds the
    // directories its path needs. Only directories without files of their own have to be added by
    // name.
    add_file(image, "\\ACCOUNTS\\LEDGER~1.DB", 10);
    add_directory(image, "\\ACCOUNTS\\OLD");
    add_directory(image, "\\MY DIR");
    add_file(image, "\\STOCK\\ITEMS.DB", 10);
    add_file(image, "\\STOCK\\NORTH\\PARTS.DB", 10);
    add_file(image, "\\STOCK\\NORTH\\WEST\\MAP.DB", 10);
    add_directory(image, "\\STOCK\\SOUTH");
    add_file(image, "\\DATA.OLD\\ARCHIVE.DB", 10);
    return image;
}

TEST(ListVolume, TreeShowsTablesUnderTheirDirectoryWithTheBarsGoingOn)
{
    const listing result = list(mixed_volume(), list_format::tree);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // A table's last connector is a bar if its directory has subdirectories and blank if not.
    // MAP.DB has bars for STOCK and NORTH, which have siblings after them, then three blanks
    // because WEST is the last in NORTH and three more because WEST has no subdirectories.
    // README.TXT is no table and is absent.
    EXPECT_EQ(result.out,
              "(root)\\\n"
              "│  MAIN.DB\n"
              "├──ACCOUNTS\n"
              "│  │  LEDGER~1.DB\n"
              "│  └──OLD\n"
              "├──MY DIR\n"
              "├──STOCK\n"
              "│  │  ITEMS.DB\n"
              "│  ├──NORTH\n"
              "│  │  │  PARTS.DB\n"
              "│  │  └──WEST\n"
              "│  │        MAP.DB\n"
              "│  └──SOUTH\n"
              "└──DATA.OLD\n"
              "      ARCHIVE.DB\n");
}

TEST(ListVolume, TreeDrawsEveryLevelWithItsOwnConnectors)
{
    // The pane shares one name column from the seventh level on; the listing
    // goes on three columns a level, with the bars of the levels above.
    fat_image image = make_fat12();
    add_file(image, "\\A\\B\\C\\D\\E\\F\\G\\G.DB");
    // G holds a table and two directories, so the bars start again at the eighth level, at column
    // 3 * 7 = 21, after blanks for B to G, each the last of its parent. Only A has a sibling after
    // it, Z, and keeps its bar at column 0.
    add_file(image, "\\A\\B\\C\\D\\E\\F\\G\\H\\H.DB");
    add_directory(image, "\\A\\B\\C\\D\\E\\F\\G\\I");
    add_directory(image, "\\Z");
    const std::vector<std::string> tree = lines_of(list(image, list_format::tree).out);
    const std::vector<std::string> expected = {
        "(root)\\",
        "├──A",
        "│  └──B",
        "│     └──C",
        "│        └──D",
        "│           └──E",
        "│              └──F",
        "│                 └──G",
        "│                    │  G.DB",
        "│                    ├──H",
        "│                    │     H.DB",
        "│                    └──I",
        "└──Z",
    };
    EXPECT_EQ(tree, expected);
}

TEST(ListVolume, PathsPutEachDirectoryBeforeItsTables)
{
    const listing result = list(mixed_volume(), list_format::paths);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Each directory comes with its tables first and its subdirectories after them, down to the
    // deepest, before its next sibling. The backslash at the end tells a directory from a table.
    EXPECT_EQ(result.out,
              "C:\\\n"
              "C:\\MAIN.DB\n"
              "C:\\ACCOUNTS\\\n"
              "C:\\ACCOUNTS\\LEDGER~1.DB\n"
              "C:\\ACCOUNTS\\OLD\\\n"
              "C:\\MY DIR\\\n"
              "C:\\STOCK\\\n"
              "C:\\STOCK\\ITEMS.DB\n"
              "C:\\STOCK\\NORTH\\\n"
              "C:\\STOCK\\NORTH\\PARTS.DB\n"
              "C:\\STOCK\\NORTH\\WEST\\\n"
              "C:\\STOCK\\NORTH\\WEST\\MAP.DB\n"
              "C:\\STOCK\\SOUTH\\\n"
              "C:\\DATA.OLD\\\n"
              "C:\\DATA.OLD\\ARCHIVE.DB\n");
}

TEST(ListVolume, JsonParsesBackToTheTreeAndTheVolume)
{
    const listing result = list(mixed_volume(), list_format::json);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // One line; the keys in the order they are documented.
    ASSERT_FALSE(result.out.empty());
    // Together with the next check, this puts the only newline at the very end, so the document
    // can be read as one line.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    EXPECT_EQ(result.out.back(), '\n');
    // The order of keys has to be checked on the raw text, since nlohmann::json sorts the keys of
    // an object when it parses.
    EXPECT_TRUE(result.out.starts_with(R"({"drive":"C","volume":{"bytes_per_sector":512,)")) << result.out;
    // Written as nlohmann::json writes it.
    EXPECT_EQ(nlohmann::ordered_json::parse(result.out).dump() + "\n", result.out);

    // Comparing parsed documents ignores the order of keys but not that of arrays, so the
    // directories must stand in the order of the walk, with an empty array where a directory has
    // no tables.
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "drive": "C",
        "volume": {"bytes_per_sector": 512, "sectors_per_cluster": 1, "fat_bits": 12, "total_sectors": 2880},
        "directories": [
            {"path": "C:\\", "level": 0, "tables": [{"name": "MAIN", "ext": "DB"}]},
            {"path": "C:\\ACCOUNTS\\", "level": 1, "tables": [{"name": "LEDGER~1", "ext": "DB"}]},
            {"path": "C:\\ACCOUNTS\\OLD\\", "level": 2, "tables": []},
            {"path": "C:\\MY DIR\\", "level": 1, "tables": []},
            {"path": "C:\\STOCK\\", "level": 1, "tables": [{"name": "ITEMS", "ext": "DB"}]},
            {"path": "C:\\STOCK\\NORTH\\", "level": 2, "tables": [{"name": "PARTS", "ext": "DB"}]},
            {"path": "C:\\STOCK\\NORTH\\WEST\\", "level": 3, "tables": [{"name": "MAP", "ext": "DB"}]},
            {"path": "C:\\STOCK\\SOUTH\\", "level": 2, "tables": []},
            {"path": "C:\\DATA.OLD\\", "level": 1, "tables": [{"name": "ARCHIVE", "ext": "DB"}]}
        ]
    })");
    // The details are taken out first because this test is about the shape of the tree;
    // JsonGivesEachEntrysDetails checks their values.
    EXPECT_EQ(without_details(nlohmann::json::parse(result.out)), expected);
}

// Each directory and table but the root gives what its entry says: size,
// last write, attribute byte (a directory's as the disk holds it) and first cluster.
TEST(ListVolume, JsonGivesEachEntrysDetails)
{
    fat_image image = make_fat12();
    // Attribute 0x12 is directory and hidden together, shown as 18. The entry has no date, so its
    // stamp is null, and with first cluster 0 it is listed with no tables.
    std::array<uint8_t, 32> hidden = make_raw_entry("SECRET", 0x12);
    std::array<uint8_t, 32> old = make_raw_entry("OLD     DB", 0x21, 40);
    // A FAT date holds the year from 1980 in the top seven bits, then four bits of month and five
    // of day: 0x1C61 is 14, 3 and 1.
    store_le16(old.data(), 24, 0x1C61);  // 1994-03-01
    // Hours take five bits, minutes six and seconds five, the last in steps of two: 0x63C3 is 12,
    // 30 and 3, which gives 06 seconds.
    store_le16(old.data(), 22, 0x63C3);  // 12:30:06
    store_le32(old.data(), 28, 1234);
    std::array<uint8_t, 32> undated = make_raw_entry("UNDATED DB", 0x20, 41);
    // The fields are 14, 2 and 30. Each is within its own range, but February has no such day, so
    // the whole stamp must come out as null and not as a date moved into March.
    store_le16(undated.data(), 24, 0x1C5E);  // 1994-02-30
    add_raw_entry(image, "\\", hidden);
    add_raw_entry(image, "\\", old);
    add_raw_entry(image, "\\", undated);
    const std::string out = list(image, list_format::json).out;
    // A search in the raw text also pins the order of the keys and the form of the numbers. In a
    // raw string the two backslashes are what JSON writes for one.
    EXPECT_NE(out.find(R"({"path":"C:\\SECRET\\","level":1,"size":0,"modified":null,"attr":18,"cluster":0,"tables":[]})"),
              std::string::npos)
        << out;
    // Both tables are in one fragment, so it also checks the comma between them and that the
    // second takes nothing over from the first.
    EXPECT_NE(out.find(R"("tables":[{"name":"OLD","ext":"DB","size":1234,"modified":"1994-03-01T12:30:06","attr":33,)"
                       R"("cluster":40},{"name":"UNDATED","ext":"DB","size":0,"modified":null,"attr":32,"cluster":41}])"),
              std::string::npos)
        << out;
}

// A directory of many tables, written as one run after another: numbers at
// each width, stamps and attributes that change from one table to the next
// or stay, names that can't go out as they stand among them, and enough of
// them to fill several blocks.
TEST(ListVolume, JsonGivesEveryTableOfALongDirectoryItsOwnDetails)
{
    // Values on both sides of a change of width, such as 9 and 10 or 9999 and 10000. The ends are
    // 0, which still needs one digit, and 4294967295, the most that four bytes hold.
    constexpr std::array<uint32_t, 16> sizes = {0,     9,     10,    99,    100,    999,        1000,      9999,
                                                10000, 43698, 43699, 99999, 100000, 1234567890, 999999999, 4294967295};
    // Below FAT32 the high word at 20 is not the cluster's.
    constexpr std::array<std::pair<uint32_t, uint32_t>, 6> clusters = {
        {{0, 0}, {2, 2}, {99, 99}, {100, 100}, {4095, 4095}, {0x12345, 0x2345}}};
    struct stamp_case {
        uint16_t date, time;
        const char* text;  // nullptr for null
    };
    // 0x0021 is the first date the format can hold, month 1 and day 1 of year 0. A date of 0 has
    // month 0 and day 0, so it gives null like the impossible day before it.
    constexpr std::array<stamp_case, 4> stamps = {{{0x1C61, 0x63C3, "1994-03-01T12:30:06"},
                                                   {0x0021, 0, "1980-01-01T00:00:00"},
                                                   {0x1C5E, 0, nullptr},
                                                   {0, 0, nullptr}}};
    // None of these has the directory bit 0x10 or the label bit 0x08, so each entry counts as a
    // file. 0x27 has the hidden and system bits, and such tables are listed too.
    constexpr std::array<uint8_t, 3> attrs = {0x20, 0x21, 0x27};
    fat_image image = make_fat12();
    add_directory(image, "\\MANY");
    // What the JSON must show for one table: the name in UTF-8 and the cluster after the high word
    // is dropped, not the bytes put into the entry.
    struct expected {
        std::string name;
        uint32_t size, cluster, attr;
        const char* modified;
    };
    std::vector<expected> tables;
    // Enough tables for more than three blocks, which is asserted below, and under 10000, so that
    // four digits hold each number and the names keep one length.
    constexpr int count = 2500;
    for (int i = 0; i < count; ++i) {
        char name[12];
        // The text is T, four digits, three spaces and DB: ten characters and the terminator,
        // which fit in 12 bytes. Place 5 is the first padding space, free for an extra character.
        std::snprintf(name, sizeof name, "T%04d   DB", i);
        // Now and then a name that goes through the code page: a quote, a byte above 0x7F.
        std::string shown = std::string(name, 5);
        if (i % 97 == 5) {
            name[5] = '"';
            shown += "\"";
        } else if (i % 89 == 7) {
            // The entry gets the single code page byte, while the expected name gets the two bytes
            // that ü has in UTF-8. The cast is needed because 0x81 does not fit a signed char.
            name[5] = static_cast<char>(0x81);
            shown += "\xc3\xbc";  // ü
        }
        // The stored value goes into the entry and the other is expected back: 0x12345 is stored,
        // and the listing must show 0x2345, which is 9029.
        const auto [stored_cluster, cluster] = clusters[i % clusters.size()];
        std::array<uint8_t, 32> entry = make_raw_entry(name, attrs[i / 7 % attrs.size()], stored_cluster);
        // The stamp stays for three tables and the attribute for seven, while the size changes
        // each time. Tables 0 to 2 share the first stamp, 3 to 5 the second, and table 12 is back
        // at the first, so both a repeated and a changed value follow a table.
        const stamp_case& stamp = stamps[i / 3 % stamps.size()];
        store_le16(entry.data(), 24, stamp.date);
        store_le16(entry.data(), 22, stamp.time);
        store_le32(entry.data(), 28, sizes[i % sizes.size()]);
        add_raw_entry(image, "\\MANY", entry);
        tables.push_back({shown, sizes[i % sizes.size()], cluster, attrs[i / 7 % attrs.size()], stamp.text});
    }
    // The listing sorts by name, so the expected tables must too. The four digits differ from
    // table to table and settle the order before an added quote or ü could.
    std::sort(tables.begin(), tables.end(), [](const expected& a, const expected& b) { return a.name < b.name; });

    const std::string out = list(image, list_format::json).out;
    ASSERT_GT(out.size(), 3 * listing_block_bytes);
    const nlohmann::json listed = nlohmann::json::parse(out);
    // Directory 0 is the root and 1 is MANY. This is a reference into the parsed document, which
    // has to outlive it.
    const nlohmann::json& listed_tables = listed["directories"][1]["tables"];
    // Stops the test here if the counts differ, since the loop uses one index for both lists.
    ASSERT_EQ(listed_tables.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        const nlohmann::json& table = listed_tables[i];
        SCOPED_TRACE(table.dump());
        EXPECT_EQ(table["name"], tables[i].name);
        EXPECT_EQ(table["ext"], "DB");
        EXPECT_EQ(table["size"], tables[i].size);
        EXPECT_EQ(table["cluster"], tables[i].cluster);
        EXPECT_EQ(table["attr"], tables[i].attr);
        // A null pointer can't be compared as a string, so a table without a valid stamp is
        // checked for JSON null instead.
        if (tables[i].modified)
            EXPECT_EQ(table["modified"], tables[i].modified);
        else
            EXPECT_TRUE(table["modified"].is_null());
    }

    // Every block but the last leaves full, however the runs fall on its end.
    struct block_sink final : text_sink {
        std::vector<size_t> sizes;
        std::string joined;
        bool take(std::string_view block) override
        {
            // The view is only used during the call: its size is noted and its bytes are copied.
            // Returning true asks for the next block.
            sizes.push_back(block.size());
            joined += block;
            return true;
        }
    };
    // A second run over the same image, this time through a sink, so that the text given as one
    // string can be compared with the joined blocks.
    program_fixture f(image);
    block_sink sink;
    std::string err;
    EXPECT_EQ(list_volume(f.p, list_format::json, sink, err), status_listed);
    EXPECT_EQ(sink.joined, out);
    // The text is longer than three blocks, so with full blocks there must be at least a fourth.
    // Without this check the loop below could pass on too few.
    ASSERT_GE(sink.sizes.size(), 4u);
    // The last block is left out because it holds whatever remains. Adding to i instead of
    // subtracting from the size keeps the unsigned arithmetic from wrapping at zero.
    for (size_t i = 0; i + 1 < sink.sizes.size(); ++i)
        EXPECT_EQ(sink.sizes[i], listing_block_bytes);
}

// Only printable ASCII that the table leaves as it is passes, at each of the
// eleven places of a name and extension; the entry's bytes after them are
// never looked at, and a name that passes comes back as it stands.
TEST(ListingOutput, PlainNamesAreThePrintableAsciiTheTableLeavesAsItIs)
{
    const code_page page;
    for (const bool json : {false, true}) {
        // The JSON table differs in two characters, the quote and the backslash, which need an
        // escape there and stand as they are in plain text.
        const utf8_codes codes(page, json);
        for (size_t place = 0; place < 11; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                std::array<uint8_t, 32> entry{};
                // Each round starts from a name that passes and changes one place, so the result
                // depends on that byte alone.
                std::memcpy(entry.data(), "ABCDEFGHIJK", 11);
                // Even places get 0x00 and odd ones 0xFF, neither of them printable. If a check
                // reached past the eleventh byte, a good name would be turned down.
                for (size_t i = 11; i < entry.size(); ++i)
                    entry[i] = i % 2 == 0 ? 0x00 : 0xFF;
                entry[place] = static_cast<uint8_t>(byte);
                // Both ends count: the space at 0x20 and the tilde at 0x7E pass, while 0x1F and
                // DEL at 0x7F don't.
                const bool printable = byte >= 0x20 && byte <= 0x7E;
                const bool escaped = json && (byte == '"' || byte == '\\');
                uint64_t name = 0, ext = 0;
                SCOPED_TRACE(testing::Message() << "json " << json << ", place " << place << ", byte " << byte);
                ASSERT_EQ(codes.passes_as_is(entry.data(), name, ext), printable && !escaped);
                // The two words are only checked for a name that passes.
                if (!printable || escaped)
                    continue;
                // The words are copied out as bytes because they hold the name in memory order:
                // the eight of the name first, then the three of the extension and five spaces
                // that fill the second word.
                std::array<uint8_t, 16> words;
                std::memcpy(words.data(), &name, 8);
                std::memcpy(words.data() + 8, &ext, 8);
                EXPECT_TRUE(std::equal(words.begin(), words.begin() + 11, entry.begin()));
                EXPECT_TRUE(std::all_of(words.begin() + 11, words.end(), [](uint8_t b) { return b == ' '; }));
            }
        }
    }
}

// dBASE data and its indexes, with files of other kinds beside them.
fat_image dbase_volume()
{
    // The files go in out of order, ORDERS.NDX before CLIENTS.DBF, so a listing in disk order
    // would not match what the tests expect.
    fat_image image = make_fat12();
    add_file(image, "\\ORDERS.NDX");
    add_file(image, "\\CLIENTS.DBF");
    add_file(image, "\\OLD.DB");
    add_file(image, "\\ORDERS.DBF");
    add_file(image, "\\README.TXT");
    add_file(image, "\\SALES\\1993.DBF");
    add_file(image, "\\SALES\\1993.NDX");
    add_file(image, "\\SALES\\1993.MDX");
    return image;
}

TEST(ListVolume, TheTablesAreTheFilesOfTheChosenExtensions)
{
    program_fixture f(dbase_volume());
    std::string out, err;
    // The types have to be set before the listing, which reads them from the program. Empty words
    // mean the text was accepted, and lower case matches the upper-case names on the disk.
    ASSERT_EQ(parse_table_types("dbf,ndx", f.p.scanning.tables).words, "");
    EXPECT_EQ(list_volume(f.p, list_format::paths, out, err), status_listed);
    // By extension, then name, as DB tables sort.
    EXPECT_EQ(out,
              "C:\\\n"
              "C:\\CLIENTS.DBF\n"
              "C:\\ORDERS.DBF\n"
              "C:\\ORDERS.NDX\n"
              "C:\\SALES\\\n"
              "C:\\SALES\\1993.DBF\n"
              "C:\\SALES\\1993.NDX\n");

    program_fixture every(dbase_volume());
    // The star takes files of any extension, so README.TXT and 1993.MDX show up as well.
    ASSERT_EQ(parse_table_types("*", every.p.scanning.tables).words, "");
    out.clear();
    EXPECT_EQ(list_volume(every.p, list_format::tree, out, err), status_listed);
    // The extension decides before the name: OLD.DB comes ahead of CLIENTS.DBF, and ORDERS.DBF
    // ahead of ORDERS.NDX.
    EXPECT_EQ(out,
              "(root)\\\n"
              "│  OLD.DB\n"
              "│  CLIENTS.DBF\n"
              "│  ORDERS.DBF\n"
              "│  ORDERS.NDX\n"
              "│  README.TXT\n"
              "└──SALES\n"
              "      1993.DBF\n"
              "      1993.MDX\n"
              "      1993.NDX\n");
    EXPECT_EQ(err, "");
}

TEST(ListVolume, JsonDescribesASixteenBitVolume)
{
    fat_image image = make_fat16(40000);
    // The geometry must be changed before list builds the bytes. 40000 sectors at four a cluster
    // make a little under 10000 clusters, within the range of FAT16.
    image.geometry.sectors_per_cluster = 4;
    add_file(image, "\\Z.DB");
    const nlohmann::json listed = nlohmann::json::parse(list(image, list_format::json).out);
    EXPECT_EQ(listed["volume"], nlohmann::json::parse(R"({"bytes_per_sector": 512, "sectors_per_cluster": 4,
                                                           "fat_bits": 16, "total_sectors": 40000})"));
    EXPECT_EQ(without_details(listed)["directories"][0]["tables"], nlohmann::json::parse(R"([{"name": "Z", "ext": "DB"}])"));
}

TEST(ListVolume, EveryTableAndDirectoryBeyondWhatThePanesHold)
{
    // 70 tables in one directory (the table pane holds 54) and 230
    // directories (the first line table holds 200).
    fat_image image = flat_tree(229);
    for (int i = 1; i <= 70; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "\\D0001\\T%03d.DB", i);
        add_file(image, name);
    }
    add_directory(image, "\\D0229\\LAST");
    const std::vector<std::string> paths = lines_of(list(image, list_format::paths).out);
    // The root, 229 directories, 70 tables in D0001 and LAST make 301 lines, with indexes 0 to
    // 300.
    ASSERT_EQ(paths.size(), 1 + 229 + 70 + 1);
    EXPECT_EQ(paths[1], "C:\\D0001\\");
    EXPECT_EQ(paths[2], "C:\\D0001\\T001.DB");
    EXPECT_EQ(paths[71], "C:\\D0001\\T070.DB");
    EXPECT_EQ(paths[72], "C:\\D0002\\");
    // The 70 tables push the later directories down: from D0002 on, number n stands at index 70 +
    // n, so 229 is at 299.
    EXPECT_EQ(paths[299], "C:\\D0229\\");
    EXPECT_EQ(paths[300], "C:\\D0229\\LAST\\");

    const std::vector<std::string> tree = lines_of(list(image, list_format::tree).out);
    ASSERT_EQ(tree.size(), paths.size());
    // D0001 has siblings after it, which gives the bar, and no subdirectories, which gives the
    // blanks before the name. D0229 is the last of the root, so LAST has no bar in front of it.
    EXPECT_EQ(tree[71], "│     T070.DB");
    EXPECT_EQ(tree[300], "   └──LAST");

    const nlohmann::json listed = nlohmann::json::parse(list(image, list_format::json).out);
    // The root, the 229 directories and LAST, which comes last at index 230. Tables are not
    // counted, as they stand inside their directory.
    ASSERT_EQ(listed["directories"].size(), 231u);
    EXPECT_EQ(listed["directories"][1]["tables"].size(), 70u);
    EXPECT_EQ(listed["directories"][230]["level"], 2);
}

TEST(ListVolume, EmptyVolumeListsItsRootAlone)
{
    struct format_case {
        list_format format;
        const char* out;
    };
    // The root is printed even when it holds nothing. In JSON it has an empty array of tables and
    // none of the entry details, since no directory entry describes it.
    const format_case cases[] = {
        {list_format::tree, "(root)\\\n"},
        {list_format::paths, "C:\\\n"},
        {list_format::json,
         R"({"drive":"C","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
         R"("total_sectors":2880},"directories":[{"path":"C:\\","level":0,"tables":[]}]})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const listing result = list(make_fat12(), c.format);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// The message on standard error in every format; JSON also gets the
// failure as a document of its own, never empty output.
TEST(ListVolume, UnreadableVolumesGiveTheirMessageOnErrorOutput)
{
    fat_image refused = worked_example();
    // Byte 13 of the boot sector is the number of sectors per cluster. A zero there describes no
    // usable volume, so the drive is refused although its sectors can be read.
    patch_bytes(refused, 13, {0x00});  // no sectors per cluster
    struct volume_case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* err;
        const char* json;
    };
    // The two cases fail at different steps: the first has a boot sector that is turned down, the
    // second is shorter than one 512-byte sector, so reading it already fails.
    const volume_case cases[] = {
        {"refused", build_or_fail(refused), "\ndrive C: not a FAT volume\n",
         "{\"drive\":\"C\",\"error\":\"not a FAT volume\"}\n"},
        {"300 bytes", std::vector<uint8_t>(300), "\ndrive C: read error # 408\n",
         "{\"drive\":\"C\",\"error\":\"read error # 408\"}\n"},
    };
    for (const auto& c : cases) {
        for (list_format format : {list_format::tree, list_format::paths, list_format::json}) {
            SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(static_cast<int>(format)));
            const listing result = list_bytes(c.bytes, format);
            EXPECT_EQ(result.status, 1);
            // The tree and the paths leave the output empty on failure, so only the JSON document
            // can be there. The message on error output is the same in all three.
            EXPECT_EQ(result.out, format == list_format::json ? c.json : "");
            EXPECT_EQ(result.err, c.err);
        }
    }
}

TEST(ListVolume, ListsTheCurrentDrive)
{
    program_fixture f(make_fat12());
    f.map('E', worked_example());
    // Drives are counted from 0 for A, so 4 is E. C stays mapped and must not show up in the
    // listing.
    f.p.dos.current_drive = 4;
    std::string out, err;
    EXPECT_EQ(list_volume(f.p, list_format::paths, out, err), 0);
    EXPECT_TRUE(out.starts_with("E:\\\nE:\\MAIN.DB\nE:\\ACCOUNTS\\\n")) << out;
}

TEST(ListVolume, ControlBytesInNamesArePrintedAsTheirPictures)
{
    fat_image image = make_fat12();
    // The literals are split because a hex escape takes in every hex digit after it: \x1B followed
    // by B would be read as one longer number.
    add_file(image,
             "\\A\x1B"
             "B\\\x07"
             "BELL.DB");
    add_file(image, "\\Q\"T.DB");
    // A backslash would split a path in two, so this name goes in as a raw entry: eight bytes of
    // name, three of extension, then the attribute.
    std::array<uint8_t, 32> backslash{'B', '\\', 'S', ' ', ' ', ' ', ' ', ' ', 'D', 'B', ' ', 0x20};
    add_raw_entry(image, "\\", backslash);
    struct format_case {
        list_format format;
        std::vector<std::string> wanted;
    };
    // Each wanted text is a whole line, connectors included. JSON has none because it is a single
    // line; its names are checked after the loop.
    const format_case cases[] = {
        {list_format::tree, {"│  Q\"T.DB", "└──A←B", "      •BELL.DB"}},
        {list_format::paths, {"C:\\A←B\\", "C:\\A←B\\•BELL.DB", "C:\\Q\"T.DB"}},
        {list_format::json, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const listing result = list(image, c.format);
        ASSERT_EQ(result.status, 0);
        // The cast matters where char is signed: the bytes of UTF-8 characters are 0x80 and above
        // and would count as negative, so below 0x20.
        for (const char byte : result.out)
            EXPECT_TRUE(static_cast<uint8_t>(byte) >= 0x20 || byte == '\n') << "byte " << int{byte};
        const std::vector<std::string> lines = lines_of(result.out);
        for (const std::string& line : c.wanted)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in\n" << result.out;
    }
    const std::string json = list(image, list_format::json).out;
    EXPECT_EQ(nlohmann::ordered_json::parse(json).dump() + "\n", json);
    const nlohmann::json listed = nlohmann::json::parse(json);
    // B\S sorts before Q"T, so it is table 0. After parsing, the names have their plain characters
    // again, without escapes.
    EXPECT_EQ(listed["directories"][0]["tables"][0]["name"], "B\\S");
    EXPECT_EQ(listed["directories"][0]["tables"][1]["name"], "Q\"T");
    EXPECT_EQ(listed["directories"][1]["path"], "C:\\A←B\\");
    EXPECT_EQ(listed["directories"][1]["tables"][0]["name"], "•BELL");
}

TEST(ListVolume, NamesBeyondPrintableAsciiGoThroughTheCodePageInEveryForm)
{
    // Raw 8.3 names: DEL and a byte from 0x80 (pictures of the code page), a
    // lower-case byte as stored, a space inside, a name all spaces.
    struct name_case {
        const char* field;
        const char* path;
        const char* json_name;
    };
    // The field is the eleven bytes as stored, padding included. Spaces at the end of a name are
    // dropped and one inside is kept; a name of spaces alone leaves only the dot and the extension
    // in the path, and an empty name in JSON.
    constexpr name_case cases[] = {
        {"DEL\x7F    DB ", "C:\\DEL⌂.DB", "DEL⌂"}, {"\x81" "BER    DB ", "C:\\üBER.DB", "üBER"},
        {"low     DB ", "C:\\low.DB", "low"},     {"A B     DB ", "C:\\A B.DB", "A B"},
        {"~       DB ", "C:\\~.DB", "~"},         {"        DB ", "C:\\.DB", ""},
    };
    fat_image image = make_fat12();
    for (const name_case& c : cases) {
        std::array<uint8_t, 32> entry{};
        // Exactly eleven bytes are copied, without the terminator of the literal, so the attribute
        // at 11 is set apart. The rest stays zero.
        std::memcpy(entry.data(), c.field, 11);
        entry[11] = 0x20;
        add_raw_entry(image, "\\", entry);
    }
    const std::vector<std::string> paths = lines_of(list(image, list_format::paths).out);
    const nlohmann::json json = nlohmann::json::parse(list(image, list_format::json).out);
    const nlohmann::json& tables = json["directories"][0]["tables"];
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_NE(std::find(paths.begin(), paths.end(), c.path), paths.end());
        // The listing sorts the tables, so a case has to be looked up by its name and not by its
        // index.
        const auto named = std::find_if(tables.begin(), tables.end(),
                                        [&](const nlohmann::json& table) { return table["name"] == c.json_name; });
        ASSERT_NE(named, tables.end());
        EXPECT_EQ((*named)["ext"], "DB");
    }
}

// The directories and tables that --list=paths prints, as list_with_mdir
// writes them ("\\A\\B\\", "\\A\\B\\T.DB"), without the root; sorted.
std::vector<std::string> listed_paths(const std::vector<uint8_t>& bytes)
{
    const listing result = list_bytes(bytes, list_format::paths);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> paths;
    for (const std::string& line : lines_of(result.out)) {
        EXPECT_TRUE(line.starts_with("C:\\")) << line;
        // The root is left out because list_with_mdir doesn't give it. Cutting two characters
        // removes the drive and keeps the leading backslash: "C:\STOCK\" becomes "\STOCK\".
        if (line != "C:\\")
            paths.push_back(line.substr(2));
    }
    // The two listings walk the tree in different orders, so both sides are sorted before they are
    // compared.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(ListVolume, PathsMatchMdirOnRandomVolumes)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    struct tree_case {
        const char* seed;
        const char* directories;
        const char* depth;
    };
    // The deepest one goes past the levels the tree pane lays out one by one.
    constexpr tree_case cases[] = {{"21", "30", "2"}, {"22", "40", "4"}, {"23", "30", "9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        std::string failure;
        // The script gets its arguments as text, which is why the cases hold strings. With a fixed
        // seed for each case, a failure can be run again.
        const auto bytes = run_image_script("random_tree", {c.seed, c.directories, c.depth}, failure);
        ASSERT_TRUE(bytes) << failure;
        const auto by_mdir = list_with_mdir(*bytes);
        ASSERT_TRUE(by_mdir);
        std::vector<std::string> expected;
        // mdir lists files of every kind. Only directories, known by the backslash at the end, and
        // DB files belong in the comparison.
        for (const std::string& entry : *by_mdir)
            if (entry.ends_with("\\") || entry.ends_with(".DB"))
                expected.push_back(entry);
        std::sort(expected.begin(), expected.end());
        EXPECT_GT(expected.size(), std::stoul(c.directories));  // some tables among the directories
        EXPECT_EQ(listed_paths(*bytes), expected);
    }
}

// A chain of 40 directories (DOS paths end at 32 levels, the browser's
// tree with them), and a table whose name begins with a space between two
// others: the table pane stops at it, the listing doesn't.
fat_image deep_volume()
{
    fat_image image = make_fat12();
    std::string path;
    // The path grows by one directory each time, from \L1 to \L1\L2 and on to L40. Adding the one
    // file at its end makes the whole chain.
    for (int level = 1; level <= 40; ++level)
        path += "\\L" + std::to_string(level);
    add_file(image, path + "\\BOTTOM.DB");
    add_file(image, "\\A.DB");
    add_file(image, "\\ LEAD.DB");
    add_file(image, "\\Z.DB");
    return image;
}

TEST(ListVolume, EveryLevelAndEveryTableAsMdirListsThem)
{
    DBTREE_SKIP_WITHOUT_TOOLS("mdir");
    const std::vector<uint8_t> bytes = build_or_fail(deep_volume());
    const auto by_mdir = list_with_mdir(bytes);
    ASSERT_TRUE(by_mdir);
    std::vector<std::string> expected = *by_mdir;
    // mdir ends a name at its first space, so it shows " LEAD" as nothing.
    const auto lead = std::find(expected.begin(), expected.end(), "\\.DB");
    // The iterator is written through next, so the test must stop here if mdir gave no such line.
    ASSERT_NE(lead, expected.end());
    *lead = "\\ LEAD.DB";
    // The sort comes after the name is put right, because " LEAD" has its own place in the order:
    // a space sorts before a dot.
    std::sort(expected.begin(), expected.end());
    // The 40 directories of the chain and four tables: BOTTOM, A, LEAD and Z.
    ASSERT_EQ(expected.size(), 40u + 4u);
    EXPECT_EQ(listed_paths(bytes), expected);

    // The 40th level in each format, and the tables in name order.
    const std::vector<std::string> tree = lines_of(list_bytes(bytes, list_format::tree).out);
    // The line of the root, its three tables, the 40 directories and BOTTOM.DB, which makes the
    // last index 44.
    ASSERT_EQ(tree.size(), 1u + 3u + 40u + 1u);
    // Bar, two blanks, then the name with its own leading space, which also puts it before A.DB.
    EXPECT_EQ(tree[1], "│   LEAD.DB");
    EXPECT_EQ(tree[2], "│  A.DB");
    // A directory's name at level n starts at column 3n, and its tables three further: 3 * 40 + 3
    // = 123 for level 40. There are no bars, as each directory is the only one in its parent.
    EXPECT_EQ(tree[44], std::string(3 * 39 + 6, ' ') + "BOTTOM.DB");
    const nlohmann::json listed = nlohmann::json::parse(list_bytes(bytes, list_format::json).out);
    ASSERT_EQ(listed["directories"].size(), 41u);
    EXPECT_EQ(listed["directories"][40]["level"], 40);
    EXPECT_EQ(listed["directories"][40]["tables"][0]["name"], "BOTTOM");
    EXPECT_EQ(listed["directories"][0]["tables"][0]["name"], " LEAD");
}

// Every mapped drive in letter order, each as it lists alone; a drive that
// can't be read gives its reason and the status 1, the others are listed.
TEST(ListVolume, AllDrivesInLetterOrder)
{
    fat_image refused = worked_example();
    // FAT allows only powers of two here, so three is refused as zero is in the test above.
    patch_bytes(refused, 13, {3});  // three sectors a cluster
    fat_image e_image = make_fat12();
    add_file(e_image, "\\E.DB");
    struct drives_case {
        list_format format;
        const char* out;
    };
    // With all drives the tree puts a line with the letter before each one, the paths need none,
    // and JSON wraps the documents in one array. The drive that fails stands in its place in that
    // array, but in the other two formats it only appears on error output.
    const drives_case cases[] = {
        {list_format::tree,
         "C:\n"
         "(root)\\\n"
         "│  MAIN.DB\n"
         "├──ACCOUNTS\n"
         "│  └──OLD\n"
         "└──STOCK\n"
         "   │  ITEMS.DB\n"
         "   ├──NORTH\n"
         "   │     PARTS.DB\n"
         "   └──SOUTH\n"
         "E:\n"
         "(root)\\\n"
         "   E.DB\n"},
        {list_format::paths,
         "C:\\\nC:\\MAIN.DB\nC:\\ACCOUNTS\\\nC:\\ACCOUNTS\\OLD\\\nC:\\STOCK\\\nC:\\STOCK\\ITEMS.DB\nC:"
         "\\STOCK\\NORTH\\\n"
         "C:\\STOCK\\NORTH\\PARTS.DB\nC:\\STOCK\\SOUTH\\\nE:\\\nE:\\E.DB\n"},
        {list_format::json,
         R"({"drives":[{"drive":"C","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
         R"("total_sectors":2880},"directories":[{"path":"C:\\","level":0,"tables":[{"name":"MAIN","ext":"DB",)"
         R"("size":100,"modified":"1993-06-14T09:30:00","attr":32,"cluster":9}]},)"
         R"({"path":"C:\\ACCOUNTS\\","level":1,"size":0,"modified":"1993-06-14T09:30:00","attr":16,"cluster":2,)"
         R"("tables":[]},{"path":"C:\\ACCOUNTS\\OLD\\","level":2,"size":0,"modified":"1993-06-14T09:30:00",)"
         R"("attr":16,"cluster":3,"tables":[]},{"path":"C:\\STOCK\\","level":1,"size":0,)"
         R"("modified":"1993-06-14T09:30:00","attr":16,"cluster":4,"tables":[{"name":"ITEMS","ext":"DB","size":100,)"
         R"("modified":"1993-06-14T09:30:00","attr":32,"cluster":8}]},{"path":"C:\\STOCK\\NORTH\\","level":2,)"
         R"("size":0,"modified":"1993-06-14T09:30:00","attr":16,"cluster":5,"tables":[{"name":"PARTS","ext":"DB",)"
         R"("size":100,"modified":"1993-06-14T09:30:00","attr":32,"cluster":6}]},{"path":"C:\\STOCK\\SOUTH\\",)"
         R"("level":2,"size":0,"modified":"1993-06-14T09:30:00","attr":16,"cluster":7,"tables":[]}]},)"
         R"x({"drive":"D","error":"not a FAT volume"},)x"
         R"({"drive":"E","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
         R"("total_sectors":2880},"directories":[{"path":"E:\\","level":0,"tables":[{"name":"E","ext":"DB",)"
         R"("size":0,"modified":"1993-06-14T09:30:00","attr":32,"cluster":0}]}]}]})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Mapped out of order, and the listing starts from E: the order is the letters'.
        program_fixture f(worked_example());
        f.map('E', e_image);
        f.map('D', refused);
        f.p.dos.current_drive = 4;
        std::string out, err;
        // One failed drive is enough for this status, although E: after it is still listed in
        // full.
        EXPECT_EQ(list_volume(f.p, c.format, out, err, {.all_drives = true}), status_list_unreadable);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, "\ndrive D: not a FAT volume\n");
        if (c.format == list_format::json) {
            EXPECT_EQ(nlohmann::ordered_json::parse(out).dump() + "\n", out);
        }
    }

    // With each drive readable the status is that of a plain listing. C: is empty here and still
    // gives its root.
    program_fixture sound(make_fat12());
    sound.map('E', e_image);
    std::string out, err;
    EXPECT_EQ(list_volume(sound.p, list_format::paths, out, err, {.all_drives = true}), status_listed);
    EXPECT_EQ(out, "C:\\\nE:\\\nE:\\E.DB\n");
    EXPECT_EQ(err, "");
}

// The listing leaves in blocks of 64 KiB as the walk goes, together the
// text of the whole; an output that stops taking them ends the walk there,
// with status 2 as for any output that can't be written, and is handed
// nothing more.
TEST(ListVolume, LeavesInBlocksAndStopsWhenTheOutputFails)
{
    struct block_sink final : text_sink {
        std::vector<std::string> blocks;
        size_t refused = SIZE_MAX;  // the block, counted from 1, that can't be written
        bool take(std::string_view block) override
        {
            blocks.emplace_back(block);
            // The block is stored before the answer, so a refused one is counted too. With refused
            // at 2 the first call gives 1 < 2 and goes on, the second 2 < 2 and stops; a third
            // would show up as a third block.
            return blocks.size() < refused;
        }
    };
    const fat_image image = flat_tree(14000, 60000);
    for (const list_format format : {list_format::tree, list_format::paths, list_format::json}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string whole = list(image, format).out;
        // More than two blocks, so the second one is not the last and refusing it really cuts the
        // listing short.
        ASSERT_GT(whole.size(), 2 * listing_block_bytes);

        program_fixture f(image);
        block_sink sink;
        std::string err;
        EXPECT_EQ(list_volume(f.p, format, sink, err), status_listed);
        std::string joined;
        for (size_t i = 0; i < sink.blocks.size(); ++i) {
            if (i + 1 < sink.blocks.size()) {
                EXPECT_EQ(sink.blocks[i].size(), listing_block_bytes);
            }
            joined += sink.blocks[i];
        }
        EXPECT_EQ(joined, whole);

        program_fixture refusing(image);
        block_sink full;
        full.refused = 2;
        EXPECT_EQ(list_volume(refusing.p, format, full, err), status_usage);
        // Exactly two: the one that was taken and the one that was refused.
        EXPECT_EQ(full.blocks.size(), 2u);
    }
}

// A listing reads through the scan alone: the browser's screen, tree and
// drive stay as they were, though the drives listed count other directories.
TEST(ListVolume, LeavesTheBrowsersScreenAndTreeAlone)
{
    program_fixture f(mixed_volume());
    fat_image other = make_fat12();
    add_directory(other, "\\ONLY");
    f.map('D', other);
    // The scan comes first, so that there is a tree and a drawn screen that the listing could
    // disturb.
    ASSERT_TRUE(f.scan());
    std::vector<std::string> screen_before;
    // Text and attributes are kept together, so a change of colour alone would be noticed too.
    for (int row = 0; row < f.p.config.screen_rows; ++row)
        screen_before.push_back(f.text(row, 0, 80) + f.attrs(row, 0, 80));
    const std::vector<std::string> paths_before = f.paths();
    // The point up to which the tree's storage is used. If the listing had put its directories
    // there, this would have moved even with the paths unchanged.
    const uint32_t arena_before = f.p.scan.tree_free;

    std::string out, err;
    EXPECT_EQ(list_volume(f.p, list_format::paths, out, err, {.all_drives = true}), status_listed);
    EXPECT_EQ(out.substr(0, 4), "C:\\\n");
    for (int row = 0; row < f.p.config.screen_rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(f.text(row, 0, 80) + f.attrs(row, 0, 80), screen_before[row]);
    }
    EXPECT_EQ(f.paths(), paths_before);
    EXPECT_EQ(f.p.scan.tree_free, arena_before);
    // Drive 2 is C, counted from A as 0. The listing goes on to D: and must leave both the
    // browser's drive and the current one where they were.
    EXPECT_EQ(f.p.browse.drive, 2);
    EXPECT_EQ(f.p.dos.current_drive, 2);
}

}  // namespace
