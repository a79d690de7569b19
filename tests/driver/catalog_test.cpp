// The catalog inside the program: which sectors it reads of a table, what a
// chain shorter than its file says, how companions group, and the hint of a
// code page every table agrees on.
#include <gtest/gtest.h>

#include "driver/catalog.hpp"
#include "support/drives.hpp"
#include "support/files.hpp"
#include "support/volumes.hpp"

namespace {

// A missing fixture is reported by name and gives an empty vector, so the test goes on to its own
// checks without reading an empty optional.
std::vector<uint8_t> fixture(const std::string& name)
{
    const auto bytes = read_file(source_path("tests/tables/fixtures/" + name));
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or(std::vector<uint8_t>{});
}

// The file at path holds bytes, on the chain given (512-byte clusters).
void put_file(fat_image& image, const std::string& path, const std::vector<uint8_t>& bytes,
              const std::vector<uint32_t>& chain)
{
    // The size and the chain are set separately, so a test can lay a file on scattered clusters.
    add_file(image, path, static_cast<uint32_t>(bytes.size()));
    place_chain(image, path, chain);
    for (size_t index = 0; index < chain.size(); ++index) {
        const size_t start = index * 512;
        // The last cluster takes just what is left: 700 bytes on two clusters go in as 512 and
        // 188. A cluster wholly past the end of the bytes is skipped, and an empty file with an
        // empty chain writes nothing.
        const size_t end = std::min(bytes.size(), start + 512);
        if (start < end)
            patch_bytes(image, cluster_offset(image, chain[index]),
                        std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

// The clusters are consecutive: run_of(400, 7) gives 400 to 406.
std::vector<uint32_t> run_of(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> clusters;
    for (uint32_t cluster = first; cluster < first + count; ++cluster)
        clusters.push_back(cluster);
    return clusters;
}

struct catalogued {
    open_result opened;
    std::vector<catalog_record> records;
    std::string err;
};

catalogued catalog(program_fixture& f, const char* tables = "DB")
{
    // parse_table_types stores the accepted types in the program's own settings, where
    // catalog_drive finds them. Empty words mean it had no complaint.
    EXPECT_EQ(parse_table_types(tables, f.p.scanning.tables).words, "");
    catalog_progress quiet;
    catalogued result;
    // Clearing the log leaves just this catalog's reads in it, also when a test catalogs the same
    // fixture twice.
    f.p.dos.read_log.clear();
    result.opened = catalog_drive(f.p, 2, {}, result.records, result.err, quiet);
    return result;
}

// Notes are compared as the text a user would read, so a change of wording shows up in these
// tests.
std::vector<std::string> notes_of(const catalog_record& record)
{
    std::vector<std::string> notes;
    for (const table_note& note : record.facts.notes)
        notes.push_back(note_text(note));
    return notes;
}

TEST(CatalogDrive, ReadsOnlyTheHeaderOfAFragmentedTable)
{
    // CUSTOMER.DB's 6,144 bytes on three runs; its header is its first 2,048.
    fat_image image = make_fat12();
    // These five clusters and the seven from 400 make twelve, which is 6,144 bytes.
    std::vector<uint32_t> chain = {300, 301, 200, 201, 202};
    for (const uint32_t cluster : run_of(400, 7))
        chain.push_back(cluster);
    put_file(image, "\\SALES\\CUSTOMER.DB", fixture("CUSTOMER.DB"), chain);
    program_fixture f(image);
    // The first data sector is taken from the image itself, not written in as a number. Opening it
    // on a separate dos_state keeps these reads out of the log of f.
    const uint32_t data = [&] {
        volume_state volume;
        dos_state dos;
        map_bytes(dos, 'C', build_or_fail(image));
        EXPECT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
        return volume.layout.first_data_sector;
    }();
    const catalogued result = catalog(f);
    ASSERT_EQ(result.records.size(), 1u);
    const catalog_record& record = result.records[0];
    EXPECT_EQ(record.path(), "\\SALES\\CUSTOMER.DB");
    EXPECT_EQ(record.facts.fields.size(), 6u);
    EXPECT_EQ(record.facts.fields[3].name, "BALANCE");
    // No CUSTOMER.PX is put on this image, hence the note. The grouping test below adds one and
    // expects no notes.
    EXPECT_EQ(notes_of(record), std::vector<std::string>{"companion missing: primary index .PX"});
    // The scan's reads, then the first cluster, then the header's four
    // clusters in two runs; nothing past them, and the chain needs no read.
    ASSERT_GE(f.p.dos.read_log.size(), 3u);
    const std::vector<read_call> table_reads(f.p.dos.read_log.end() - 3, f.p.dos.read_log.end());
    // Data clusters are numbered from 2 and hold one sector here, so cluster 300 is at data + 298
    // and cluster 200 at data + 198. The 2,048 header bytes are clusters 300, 301, 200 and 201;
    // cluster 202, next in the second run, must stay unread.
    EXPECT_EQ(table_reads,
              (std::vector<read_call>{{2, data + 298, 1}, {2, data + 298, 2}, {2, data + 198, 2}}));
}

TEST(CatalogDrive, AChainShorterThanItsFileIsTruncated)
{
    struct chain_case {
        const char* what;
        uint32_t cluster, value;  // the FAT entry patched
        std::string note;
    };
    // The bytes are the clusters reached times 512: 3 give 1,536, 11 give 5,632 and 101 give
    // 51,712, against 140 for the whole file. The free cluster itself counts, as the chain does
    // lead to it. In the loop, cluster 200 points back to 150, and clusters already counted aren't
    // counted again.
    const chain_case cases[] = {
        // Clusters 100 to 102, 100 to 110, 100 to 200 of the 140.
        {"end mark", 102, 0xFFF, "truncated: the chain holds 1536 bytes of 71680 (end of chain)"},
        {"free cluster", 110, 0, "truncated: the chain holds 5632 bytes of 71680 (free cluster)"},
        {"loop", 200, 150, "truncated: the chain holds 51712 bytes of 71680 (chain loops)"},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        put_file(image, "\\ORDERS.DB", fixture("ORDERS.DB"), run_of(100, 140));
        patch_fat_entry(image, c.cluster, c.value);
        program_fixture f(image);
        const catalogued result = catalog(f);
        ASSERT_EQ(result.records.size(), 1u);
        // The record count comes out whole even where the chain holds just 1,536 bytes; a short
        // chain adds a note and doesn't drop the table.
        EXPECT_EQ(result.records[0].facts.records, 2000u);
        EXPECT_EQ(notes_of(result.records[0]), std::vector<std::string>{c.note});
    }
}

TEST(CatalogDrive, CompanionsGroupUnderTheirTableInListOrder)
{
    fat_image image = make_fat12();
    put_file(image, "\\SALES\\CUSTOMER.DB", fixture("CUSTOMER.DB"), run_of(100, 12));
    // The .X02 is put before the .PX but expected after it, so companions can't simply follow the
    // order in which files were added.
    put_file(image, "\\SALES\\CUSTOMER.X02", {1, 2, 3}, {120});
    put_file(image, "\\SALES\\CUSTOMER.PX", fixture("CUSTOMER.PX"), run_of(130, 8));
    put_file(image, "\\SALES\\README.TXT", {'h', 'i'}, {140});
    put_file(image, "\\SALES\\NOTES.DB", fixture("NOTES.DB"), run_of(150, 12));
    put_file(image, "\\ORPHAN\\CUSTOMER.PX", fixture("CUSTOMER.PX"), run_of(170, 8));
    program_fixture f(image);
    const catalogued result = catalog(f);
    // README.TXT shares no table's name, and the .PX in \ORPHAN lies in another directory than
    // CUSTOMER.DB. Neither becomes a companion, and with DB as the sole type neither is a table.
    ASSERT_EQ(result.records.size(), 2u);
    const catalog_record& customer = result.records[0];
    ASSERT_EQ(customer.companions.size(), 2u);
    EXPECT_EQ(customer.companions[0].name, "CUSTOMER.PX");
    EXPECT_EQ(customer.companions[0].size, 4096u);
    EXPECT_EQ(dos_timestamp(customer.companions[0].modified.date, customer.companions[0].modified.time),
              "1993-06-14T09:30:00");
    EXPECT_EQ(customer.companions[1].name, "CUSTOMER.X02");
    EXPECT_EQ(notes_of(customer), std::vector<std::string>{});
    EXPECT_EQ(result.records[1].path(), "\\SALES\\NOTES.DB");
    EXPECT_EQ(notes_of(result.records[1]), std::vector<std::string>{"companion missing: memo file .MB"});
    // An index that --tables takes in stays the companion of its table, and
    // is a table of its own only where it has none.
    const catalogued both = catalog(f, "DB,PX");
    ASSERT_EQ(both.records.size(), 3u);
    EXPECT_EQ(both.records[0].path(), "\\ORPHAN\\CUSTOMER.PX");
    EXPECT_EQ(both.records[0].facts.file_type, 1);
    EXPECT_EQ(both.records[1].path(), "\\SALES\\CUSTOMER.DB");
    EXPECT_EQ(both.records[1].companions.size(), 2u);
    EXPECT_EQ(notes_of(both.records[1]), std::vector<std::string>{});
    EXPECT_EQ(both.records[2].path(), "\\SALES\\NOTES.DB");
}

TEST(CatalogDrive, ACodePageEveryTableNamesIsSuggested)
{
    // The field shown is the code page the machine has loaded, and err is the whole message
    // expected, empty where there must be no hint.
    struct hint_case {
        const char* what;
        std::vector<const char*> files;
        uint16_t shown;
        std::string err;
    };
    // A hint needs every table that names a code page to name the same one, and that one must
    // differ from the page shown. NOTHING.DBF names none, so it neither breaks the agreement in
    // the first case nor makes one alone in the last. For 1252 the message leaves out the
    // --codepage advice.
    const hint_case cases[] = {
        {"all 850", {"CUSTOMER.DB", "LETTERS.DBF", "NOTHING.DBF"}, 437,
         "dbtree: C: every table that names its code page names 850; --codepage 850 shows their names as they "
         "were written\n"},
        {"850 shown already", {"CUSTOMER.DB", "LETTERS.DBF"}, 850, ""},
        {"850 and 1252", {"CUSTOMER.DB", "ORDERS.DB"}, 437, ""},
        {"a Windows code page", {"ORDERS.DB"}, 437,
         "dbtree: C: every table that names its code page names 1252, a Windows code page\n"},
        {"none named", {"NOTHING.DBF"}, 437, ""},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        uint32_t next = 100;
        for (const char* name : c.files) {
            const std::vector<uint8_t> bytes = fixture(name);
            // This rounds up to whole clusters: 6,144 bytes take 12, and one byte more would take
            // 13. Moving next on by that count keeps the files' chains from overlapping.
            const auto clusters = static_cast<uint32_t>((bytes.size() + 511) / 512);
            put_file(image, std::string("\\") + name, bytes, run_of(next, clusters));
            next += clusters;
        }
        program_fixture f(image);
        // The loaded page has to be set before the catalog runs, since the hint depends on it.
        f.p.pc.loaded_code_page.number = c.shown;
        EXPECT_EQ(catalog(f, "DB,DBF").err, c.err);
    }
}

}  // namespace

namespace {

// The text catalog of the image's drive C: its output and its messages.
std::pair<std::string, std::string> text_catalog(const fat_image& image)
{
    program_fixture f(image);
    std::string out;
    // The sink writes into out, so out is declared first and must outlive it.
    string_sink sink(out);
    std::string err;
    catalog_progress quiet;
    EXPECT_EQ(catalog_volume(f.p, catalog_format::text, sink, err, {}, quiet), 0);
    return {out, err};
}

// JSON and CSV paths escape what an 8.3 name of printable ASCII may still hold.
TEST(CatalogPaths, EscapeTheQuotesCommasAndBackslashesOfTheirNames)
{
    struct name_case {
        const char* put;  // the file put, its second byte then replaced
        uint8_t second;
        const char* json;  // the path as each form holds it
        const char* csv;
    };
    // JSON puts a backslash before a quote or a backslash, the path's own separators included. CSV
    // wraps the path in quotes just when it holds a quote or a comma, and doubles the quote
    // inside; a backslash or a tilde stays bare. The last name fills all eight characters, so no
    // padding follows it.
    const name_case cases[] = {
        {"\\AXB.DB", '"', R"("path":"\\A\"B.DB")", R"(C,"\A""B.DB",1,)"},
        {"\\AXB.DB", '\\', R"("path":"\\A\\B.DB")", R"(C,\A\B.DB,1,)"},
        {"\\AXB.DB", ',', R"("path":"\\A,B.DB")", R"(C,"\A,B.DB",1,)"},
        {"\\AXB.DB", '~', R"("path":"\\A~B.DB")", R"(C,\A~B.DB,1,)"},
        {"\\AXBCDEFG.DB", '"', R"("path":"\\A\"BCDEFG.DB")", R"(C,"\A""BCDEFG.DB",1,)"},
    };
    for (const name_case& c : cases) {
        fat_image image = make_fat12();
        put_file(image, c.put, {'x'}, {100});
        // The node is looked up by its old name before the byte changes, because c.put no longer
        // matches afterwards. The byte can't go into the path given to put_file: a backslash there
        // would read as a directory separator. Index 1 is the X, as a node's name has no leading
        // backslash.
        fat_node& file = find_node(image, c.put);
        file.name[1] = c.second;
        for (const auto& [format, path] :
             {std::pair{catalog_format::json, c.json}, std::pair{catalog_format::csv, c.csv}}) {
            // Each format gets a fresh program, so nothing left by the JSON run can reach the CSV
            // one.
            program_fixture f(image);
            std::string out;
            string_sink sink(out);
            std::string err;
            catalog_progress quiet;
            EXPECT_EQ(catalog_volume(f.p, format, sink, err, {}, quiet), 0);
            EXPECT_NE(out.find(path), std::string::npos) << path << " in " << out;
        }
    }
}

// The text catalog's lines of tables whose header said nothing line up with
// the others: those with a companion, a read header, or a name whose UTF-8
// is wider than its characters.
TEST(CatalogText, LinesOfUnknownTablesLineUpWithTheOthers)
{
    fat_image image = make_fat12();
    put_file(image, "\\A.DB", {'x', 'y'}, {100});
    put_file(image, "\\DEEPER\\STILL\\NOISE.DB", std::vector<uint8_t>(700, 0x55), {101, 102});
    // Byte 0x81 is a u with an umlaut in code page 437, one character but two bytes in UTF-8. The
    // literal is split because B and E are hex digits and would join the escape.
    put_file(image, "\\DEEPER\\\x81"
                    "BER.DB",
             {1, 2, 3}, {103});
    put_file(image, "\\DEEPER\\WITH.DB", {4, 5}, {104});
    // The .TXT has the base name of WITH.DB beside it, which is enough to be listed as its
    // companion.
    put_file(image, "\\DEEPER\\WITH.TXT", {6}, {105});
    put_file(image, "\\SALES\\NOTES.DB", fixture("NOTES.DB"), run_of(110, 12));
    // An empty file has no cluster at all, yet it must still get its line, with size 0.
    put_file(image, "\\SALES\\ZERO.DB", {}, {});
    const auto [out, err] = text_catalog(image);
    // The widest path, 22 characters, sets the column. Padding counts characters, not bytes, so
    // the two names of 15 characters in \DEEPER both get nine spaces. WITH.DB comes before the
    // 0x81 name although it was put later. A line without companions or notes ends at its date,
    // with no trailing spaces.
    EXPECT_EQ(out,
        "DRIVE  PATH                    FORMAT   RECORDS  FIELDS  SIZE  MODIFIED             COMPANIONS  NOTES\n"
        "C:     \\A.DB                   unknown  -        -       2     1993-06-14T09:30:00\n"
        "C:     \\DEEPER\\WITH.DB         unknown  -        -       2     1993-06-14T09:30:00  WITH.TXT\n"
        "C:     \\DEEPER\\\xC3\xBC" "BER.DB         unknown  -        -       3     1993-06-14T09:30:00\n"
        "C:     \\DEEPER\\STILL\\NOISE.DB  unknown  -        -       700   1993-06-14T09:30:00\n"
        "C:     \\SALES\\NOTES.DB         db 7.x   37       4       6144  1993-06-14T09:30:00              "
        "companion missing: memo file .MB\n"
        "C:     \\SALES\\ZERO.DB          unknown  -        -       0     1993-06-14T09:30:00\n");
    // NOTES.DB is the one table here whose header was read, so it alone decides the hint.
    EXPECT_EQ(err, "dbtree: C: every table that names its code page names 1252, a Windows code page\n");
}

// An 8.3 name is copied with the spaces that fill its entry: in a path
// column narrower than those twelve bytes, the cells behind it still stand.
TEST(CatalogText, ShortNamesInANarrowPathColumnKeepTheCellsBehindThem)
{
    fat_image image = make_fat12();
    put_file(image, "\\A.DB", {'x', 'y'}, {100});
    put_file(image, "\\D\\C.DB", {1, 2, 3}, {101});
    const auto [out, err] = text_catalog(image);
    // \D\C.DB makes the path column seven characters wide, and two spaces follow it. FORMAT
    // therefore starts nine characters after the start of the path on both lines.
    EXPECT_EQ(out,
        "DRIVE  PATH     FORMAT   RECORDS  FIELDS  SIZE  MODIFIED             COMPANIONS  NOTES\n"
        "C:     \\A.DB    unknown  -        -       2     1993-06-14T09:30:00\n"
        "C:     \\D\\C.DB  unknown  -        -       3     1993-06-14T09:30:00\n");
}

}  // namespace
