// dbtree --catalog end to end: an image that mtools filled with tables
// their own writers made (and damaged copies of them), catalogued in text,
// CSV and JSON, checked against what the writers were given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

// Builds the image in a scratch folder of its own for the test that declares it. A constructor
// can't use gtest's ASSERT macros, because they return, so a failed script only records a failure
// here and leaves the image path empty. The tests check that path first and stop there, before
// dbtree is run on nothing.
struct catalog_image {
    scratch where{"catalog"};
    std::string image;

    catalog_image()
    {
        std::string failure;
        const auto bytes = run_image_script("tables", {}, failure);
        EXPECT_TRUE(bytes) << failure;
        // The path is set only once the bytes are on disk, so a non-empty path also means that the
        // write succeeded.
        if (bytes && write_file(where / "tables.img", *bytes))
            image = (where / "tables.img").string();
    }

    // Catalogues the image as drive C. What a test passes in more goes behind the fixed arguments,
    // which is how a second -d adds another drive to the same run.
    command_result catalog(const std::string& format, std::vector<std::string> more = {}) const
    {
        // The extension list decides what counts as a table: \DAMAGED\README.TXT is in the image
        // too, and is left out of these runs because TXT isn't named.
        std::vector<std::string> args{"--catalog=" + format, "--tables", "DB,DBF,MDB", "-d", "C=" + image};
        args.insert(args.end(), more.begin(), more.end());
        return run_dbtree(args, where);
    }
};

TEST(Catalog, TextTellsEachTableItsFormatRecordsFieldsCompanionsAndDamage)
{
    // The check for the tools comes before the fixture, since building the image already runs
    // them.
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    const catalog_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.catalog("text");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The whole output is compared, column widths included, so one longer path or format name in
    // the image shifts every row. Tables come directory by directory, and within \DAMAGED by
    // extension in the order given to --tables, then by name. A row without companions or notes
    // ends after its date, with no padding. The full size in a truncation note follows from the
    // header: CUTSHORT.DBF has 488 header bytes and 2000 records of 58, so 488 + 116000 = 116488,
    // and LIARHDR.DBF has 65535 + 37 * 54 = 67533.
    EXPECT_EQ(run.out,
        R"(DRIVE  PATH                     FORMAT                     RECORDS  FIELDS  SIZE    MODIFIED             COMPANIONS    NOTES)" "\n"
        R"(C:     \DAMAGED\CUTBLOCK.DB     db 7.x                     2000     7       10240   1993-07-03T00:00:00                truncated: 10240 bytes of 71680)" "\n"
        R"(C:     \DAMAGED\CUTHEAD.DB      db 7.x                     2000     -       1000    1993-07-03T00:00:00                header unreadable: a header of 2048 bytes in a file of 1000; truncated: 1000 bytes of 71680)" "\n"
        R"(C:     \DAMAGED\MANYFLDS.DB     db 7.x                     1        -       4096    1993-07-03T00:00:00                header unreadable: 65535 fields)" "\n"
        R"(C:     \DAMAGED\NOINDEX.DB      db 7.x                     37       6       6144    1993-07-03T00:00:00                companion missing: primary index .PX)" "\n"
        R"(C:     \DAMAGED\NOMEMO.DB       db 7.x                     37       4       6144    1993-07-03T00:00:00                companion missing: memo file .MB)" "\n"
        R"(C:     \DAMAGED\CUTSHORT.DBF    dbase FoxPro with memo     2000     6       4096    1993-07-03T00:00:00                truncated: 4096 bytes of 116488; companion missing: memo file .FPT)" "\n"
        R"(C:     \DAMAGED\DBASE4.DBF      dbase dBASE IV with memo   1        3       179     1993-07-03T00:00:00                companion missing: memo file .DBT)" "\n"
        R"(C:     \DAMAGED\LIARHDR.DBF     dbase dBASE III            37       -       2224    1993-07-03T00:00:00                header unreadable: a header of 65535 bytes in a file of 2224; truncated: 2224 bytes of 67533)" "\n"
        R"(C:     \DAMAGED\LOCKED4.DBF     dbase dBASE IV with memo   1        3       179     1993-07-03T00:00:00                encrypted; companion missing: structural index .MDX; companion missing: memo file .DBT)" "\n"
        R"(C:     \DAMAGED\CUTPAGE.MDB     jet Jet 4                  -        -       3000    1993-07-03T00:00:00                truncated: 3000 bytes, not a whole number of 4096-byte pages)" "\n"
        R"(C:     \LEGACY\CONTACTS.DBF     dbase dBASE III            37       6       2224    1993-07-03T00:00:00)" "\n"
        R"(C:     \LEGACY\LETTERS.DBF      dbase dBASE III with memo  1        3       179     1993-07-03T00:00:00  LETTERS.DBT)" "\n"
        R"(C:     \LEGACY\NOTHING.DBF      dbase dBASE III            0        2       98      1993-07-03T00:00:00)" "\n"
        R"(C:     \LEGACY\PRODUCTS.DBF     dbase Visual FoxPro        37       9       2693    1993-07-03T00:00:00  PRODUCTS.FPT)" "\n"
        R"(C:     \LEGACY\STOCKLST.DBF     dbase FoxPro with memo     2000     6       116488  1993-07-03T00:00:00  STOCKLST.FPT)" "\n"
        R"(C:     \OFFICE\BOOKS.MDB        jet Jet 4                  -        -       4096    1993-07-03T00:00:00)" "\n"
        R"(C:     \PRIVATE\LOCKED.DB       db 7.x                     37       2       4096    1993-07-03T00:00:00                encrypted)" "\n"
        R"(C:     \SALES\CUSTOMER.DB       db 7.x                     37       6       6144    1993-07-03T00:00:00  CUSTOMER.PX)" "\n"
        R"(C:     \SALES\NOTES.DB          db 7.x                     37       4       6144    1993-07-03T00:00:00  NOTES.MB)" "\n"
        R"(C:     \SALES\ORDERS.DB         db 7.x                     2000     7       71680   1993-07-03T00:00:00)" "\n"
        R"(C:     \STOCK\EMPTY.DB          db 7.x                     0        2       2048    1993-07-03T00:00:00)" "\n"
        R"(C:     \STOCK\SINGLE.DB         db 7.x                     1        6       4096    1993-07-03T00:00:00)" "\n"
        R"(C:     \STOCK\1994\BIGBLOCK.DB  db 7.x                     2000     3       116736  1993-07-03T00:00:00)" "\n"
        R"(C:     \STOCK\1994\OLDVER.DB    db 5.x                     37       4       4096    1993-07-03T00:00:00)" "\n");
}

TEST(Catalog, CsvIsOneRowPerTableUnderAHeaderRow)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    const catalog_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.catalog("csv");
    EXPECT_EQ(run.status, 0);
    // Rows end in CR LF, unlike the text form. Only the note on CUTPAGE.MDB is quoted, because it
    // holds a comma; several notes share one cell, joined by a semicolon and a space. A value that
    // a format doesn't have is an empty cell, such as file_type and block_kib for dbase or records
    // for jet. The field count is the exception: where the text form prints a dash, this one
    // prints 0. The updated column is a UTC time for db and a bare date for dbase.
    EXPECT_EQ(run.out,
        R"(drive,path,size,modified,format,variant,file_type,records,record_size,header_size,block_kib,updated,code_page,encrypted,fields,companions,notes)" "\r\n"
        R"(C,\DAMAGED\CUTBLOCK.DB,10240,1993-07-03T00:00:00,db,7.x,2,2000,34,2048,2,2026-12-30T19:12:23Z,1252,false,7,,truncated: 10240 bytes of 71680)" "\r\n"
        R"(C,\DAMAGED\CUTHEAD.DB,1000,1993-07-03T00:00:00,db,7.x,2,2000,34,2048,2,2026-12-30T19:12:23Z,1252,false,0,,header unreadable: a header of 2048 bytes in a file of 1000; truncated: 1000 bytes of 71680)" "\r\n"
        R"(C,\DAMAGED\MANYFLDS.DB,4096,1993-07-03T00:00:00,db,7.x,2,1,50,2048,2,2026-12-30T19:12:23Z,1252,false,0,,header unreadable: 65535 fields)" "\r\n"
        R"(C,\DAMAGED\NOINDEX.DB,6144,1993-07-03T00:00:00,db,7.x,0,37,67,2048,2,2026-12-30T19:12:23Z,850,false,6,,companion missing: primary index .PX)" "\r\n"
        R"(C,\DAMAGED\NOMEMO.DB,6144,1993-07-03T00:00:00,db,7.x,2,37,74,2048,2,2026-12-30T19:12:23Z,1252,false,4,,companion missing: memo file .MB)" "\r\n"
        R"(C,\DAMAGED\CUTSHORT.DBF,4096,1993-07-03T00:00:00,dbase,FoxPro with memo,,2000,58,488,,2026-12-30,1252,false,6,,truncated: 4096 bytes of 116488; companion missing: memo file .FPT)" "\r\n"
        R"(C,\DAMAGED\DBASE4.DBF,179,1993-07-03T00:00:00,dbase,dBASE IV with memo,,1,49,129,,2026-12-30,850,false,3,,companion missing: memo file .DBT)" "\r\n"
        R"(C,\DAMAGED\LIARHDR.DBF,2224,1993-07-03T00:00:00,dbase,dBASE III,,37,54,65535,,2026-12-30,437,false,0,,header unreadable: a header of 65535 bytes in a file of 2224; truncated: 2224 bytes of 67533)" "\r\n"
        R"(C,\DAMAGED\LOCKED4.DBF,179,1993-07-03T00:00:00,dbase,dBASE IV with memo,,1,49,129,,2026-12-30,850,true,3,,encrypted; companion missing: structural index .MDX; companion missing: memo file .DBT)" "\r\n"
        R"(C,\DAMAGED\CUTPAGE.MDB,3000,1993-07-03T00:00:00,jet,Jet 4,,,,4096,,,,false,0,,"truncated: 3000 bytes, not a whole number of 4096-byte pages")" "\r\n"
        R"(C,\LEGACY\CONTACTS.DBF,2224,1993-07-03T00:00:00,dbase,dBASE III,,37,54,225,,2026-12-30,437,false,6,,)" "\r\n"
        R"(C,\LEGACY\LETTERS.DBF,179,1993-07-03T00:00:00,dbase,dBASE III with memo,,1,49,129,,2026-12-30,850,false,3,LETTERS.DBT,)" "\r\n"
        R"(C,\LEGACY\NOTHING.DBF,98,1993-07-03T00:00:00,dbase,dBASE III,,0,19,97,,2026-12-30,,false,2,,)" "\r\n"
        R"(C,\LEGACY\PRODUCTS.DBF,2693,1993-07-03T00:00:00,dbase,Visual FoxPro,,37,57,584,,2026-12-30,1252,false,9,PRODUCTS.FPT,)" "\r\n"
        R"(C,\LEGACY\STOCKLST.DBF,116488,1993-07-03T00:00:00,dbase,FoxPro with memo,,2000,58,488,,2026-12-30,1252,false,6,STOCKLST.FPT,)" "\r\n"
        R"(C,\OFFICE\BOOKS.MDB,4096,1993-07-03T00:00:00,jet,Jet 4,,,,4096,,,,false,0,,)" "\r\n"
        R"(C,\PRIVATE\LOCKED.DB,4096,1993-07-03T00:00:00,db,7.x,2,37,24,2048,2,2026-12-30T19:12:24Z,1252,true,2,,encrypted)" "\r\n"
        R"(C,\SALES\CUSTOMER.DB,6144,1993-07-03T00:00:00,db,7.x,0,37,67,2048,2,2026-12-30T19:12:23Z,850,false,6,CUSTOMER.PX,)" "\r\n"
        R"(C,\SALES\NOTES.DB,6144,1993-07-03T00:00:00,db,7.x,2,37,74,2048,2,2026-12-30T19:12:23Z,1252,false,4,NOTES.MB,)" "\r\n"
        R"(C,\SALES\ORDERS.DB,71680,1993-07-03T00:00:00,db,7.x,2,2000,34,2048,2,2026-12-30T19:12:23Z,1252,false,7,,)" "\r\n"
        R"(C,\STOCK\EMPTY.DB,2048,1993-07-03T00:00:00,db,7.x,2,0,10,2048,2,2026-12-30T19:12:23Z,1252,false,2,,)" "\r\n"
        R"(C,\STOCK\SINGLE.DB,4096,1993-07-03T00:00:00,db,7.x,2,1,50,2048,2,2026-12-30T19:12:23Z,1252,false,6,,)" "\r\n"
        R"(C,\STOCK\1994\BIGBLOCK.DB,116736,1993-07-03T00:00:00,db,7.x,2,2000,52,2048,16,2026-12-30T19:12:24Z,1252,false,3,,)" "\r\n"
        R"(C,\STOCK\1994\OLDVER.DB,4096,1993-07-03T00:00:00,db,5.x,2,37,39,2048,2,2026-12-30T19:12:24Z,1252,false,4,,)" "\r\n");
}

// Each record of the writers' own tables against what they were given (expected.json).
TEST(Catalog, JsonRecordsHoldWhatTheWritersWereGiven)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    const catalog_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.catalog("json");
    EXPECT_EQ(run.status, 0);
    // With exceptions turned off, bad JSON parses to a discarded value, which is no object. The
    // assertion below then fails and prints the output, where a throw would hide it.
    const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out;
    // Written as nlohmann::json writes it; each record's documented keys
    // first, in their documented order, the others after them.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
    // The plain json type sorts its keys, so only ordered_json can give back the order in the
    // output. Dumping it again must give the same bytes plus one line end, which pins the compact
    // spacing and the escaping as well as the key order.
    EXPECT_EQ(ordered.dump() + "\n", run.out);
    const std::vector<std::string> documented{"drive",   "path",        "size",        "modified",  "format",
                                              "variant", "file_type",   "records",     "record_size",
                                              "header_size", "block_kib", "updated",   "code_page", "encrypted",
                                              "fields",  "companions",  "notes"};
    // Only the leading keys are fixed. A record may carry more after them, as a jet record does
    // with its pages.
    for (const nlohmann::ordered_json& record : ordered["tables"]) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.items())
            keys.push_back(key);
        // This has to stop the test, because the next line steps documented.size() keys into the
        // vector and would run past the end of a shorter one.
        ASSERT_GE(keys.size(), documented.size());
        EXPECT_EQ(std::vector(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(documented.size())), documented);
    }
    EXPECT_EQ(document["drive"], "C");
    // Keyed by path, so that the rows of expected.json can be looked up in whatever order they
    // stand. A path listed twice would leave a single entry.
    std::map<std::string, nlohmann::json> by_path;
    for (const nlohmann::json& record : document["tables"])
        by_path[record["path"]] = record;
    // Ten tables in \DAMAGED, five in \LEGACY, one each in \OFFICE and \PRIVATE, three in \SALES,
    // two in \STOCK and two in \STOCK\1994.
    EXPECT_EQ(by_path.size(), 24u);

    const nlohmann::json tables =
        nlohmann::json::parse(read_text(source_path("tests/tables/fixtures/expected.json")), nullptr, false);
    ASSERT_TRUE(tables.is_array());
    for (const nlohmann::json& table : tables) {
        // The path inside the image links a row of expected.json to its record, so it must be
        // spelled as dbtree prints it, without the drive letter.
        const std::string path = table["image_path"];
        SCOPED_TRACE(path);
        // Looking up a missing path with [] would add a null record to the map, and the reads
        // below would then fail far from the cause.
        ASSERT_TRUE(by_path.contains(path));
        const nlohmann::json& record = by_path[path];
        const nlohmann::json& facts = table["facts"];
        EXPECT_EQ(record["drive"], "C");
        EXPECT_EQ(record["size"], facts["file_size"]);
        EXPECT_EQ(record["modified"], "1993-07-03T00:00:00");
        // The braces make a JSON array holding one string, not a plain string. Facts without an
        // encrypted key count as not encrypted, and such a table must have an empty notes array,
        // not null.
        EXPECT_EQ(record["notes"], facts.value("encrypted", false) ? nlohmann::json{"encrypted"} : nlohmann::json::array());
        std::vector<std::string> companions;
        for (const nlohmann::json& companion : record["companions"]) {
            companions.push_back(companion["name"]);
            EXPECT_EQ(companion["modified"], "1993-07-03T00:00:00");
        }
        // Names are compared as a list, so their order counts too. The companions' sizes aren't
        // compared here; the check on CUSTOMER.PX after the loop covers one.
        EXPECT_EQ(nlohmann::json(companions), table["companions"]);
        const std::string format = facts["format"];
        // For a jet file the record count is null, not 0, because the catalogue gives none.
        // BOOKS.MDB has 4096 bytes, which is one page of 4096. The checks further down need facts
        // about records and fields, so the loop goes on to the next table.
        if (format == "jet") {
            EXPECT_EQ(record["format"], "jet");
            EXPECT_EQ(record["variant"], "Jet 4");
            EXPECT_EQ(record["pages"], 1);
            EXPECT_EQ(record["records"], nullptr);
            continue;
        }
        // The facts and the catalogue use different words: db-table there is db here, and whatever
        // remains after jet is expected to be dbase.
        EXPECT_EQ(record["format"], format == "db-table" ? "db" : "dbase");
        EXPECT_EQ(record["records"], facts["records"]);
        EXPECT_EQ(record["record_size"], facts["record_size"]);
        EXPECT_EQ(record["header_size"], facts["header_size"]);
        // Equal counts are needed before the loop, which indexes both arrays with the same number
        // and must not read past the end of the shorter one.
        ASSERT_EQ(record["fields"].size(), facts["fields"].size());
        for (size_t index = 0; index < facts["fields"].size(); ++index)
            EXPECT_EQ(record["fields"][index]["name"], facts["fields"][index]["name"]);
        // These facts exist for the db format only. The update time is compared as text in UTC, so
        // the result mustn't depend on the time zone of the machine that runs the test.
        if (format == "db-table") {
            EXPECT_EQ(record["variant"], facts["version_meaning"]);
            EXPECT_EQ(record["file_type"], facts["file_type"]);
            EXPECT_EQ(record["block_kib"], facts["block_kib"]);
            EXPECT_EQ(record["code_page"], facts["code_page"]);
            EXPECT_EQ(record["updated"], facts["update_time_as_unix_utc"]);
            EXPECT_EQ(record["encrypted"], facts["encrypted"]);
        } else {
            // A dBASE header holds only a date, so there is no time of day to compare. Decimals
            // are checked on the first field alone, and file_type must be present but null.
            EXPECT_EQ(record["updated"], facts["last_update"]);
            EXPECT_EQ(record["fields"][0]["decimals"], facts["fields"][0]["decimals"]);
            EXPECT_EQ(record["file_type"], nullptr);
        }
    }
    // A companion is no table of its own.
    EXPECT_FALSE(by_path.contains("\\SALES\\CUSTOMER.PX"));
    // The whole array is compared, so a further companion or an additional key in this one would
    // fail the test.
    EXPECT_EQ(by_path["\\SALES\\CUSTOMER.DB"]["companions"],
              nlohmann::json::parse(R"([{"name": "CUSTOMER.PX", "size": 4096, "modified": "1993-07-03T00:00:00"}])"));
    // Damage notes are checked outside the loop, which accepts no note but the one for encryption.
    EXPECT_EQ(by_path["\\DAMAGED\\MANYFLDS.DB"]["notes"], nlohmann::json{"header unreadable: 65535 fields"});
    EXPECT_EQ(by_path["\\DAMAGED\\NOMEMO.DB"]["notes"], nlohmann::json{"companion missing: memo file .MB"});
}

// With every file a table, or a companion's extension among the tables, each
// table keeps its companions: the same record as by default, and the
// companions no records of their own; a file of no companion's kind is one.
TEST(Catalog, TablesThatTakeInCompanionsLeaveThemWithTheirTables)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    const catalog_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    // Calls run_dbtree itself, since the fixture's catalog() always passes its own --tables list.
    // The exit status is checked with EXPECT because an ASSERT can't return from a lambda that
    // gives back a value.
    const auto records_of = [&](const std::string& tables) {
        const command_result run = run_dbtree({"--catalog=json", "--tables", tables, "-d", "C=" + fixture.image},
                                              fixture.where);
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, nlohmann::json> by_path;
        const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
        for (const nlohmann::json& record : document["tables"])
            by_path[record["path"]] = record;
        return by_path;
    };
    const std::map<std::string, nlohmann::json> by_default = records_of("DB,DBF,MDB");
    // The other runs are measured against this one, so a wrong baseline ends the test here.
    ASSERT_EQ(by_default.size(), 24u);
    // The star takes in the 24 default tables and README.TXT, which makes 25. Naming MB, DBT and
    // FPT adds no records, as those files stay with their tables. DB,PX leaves the 13 .DB files:
    // five in \DAMAGED, one in \PRIVATE, three in \SALES and four below \STOCK.
    const struct {
        const char* tables;
        size_t records;
        std::vector<std::string> others;  // records the default has none of
    } cases[] = {
        {"*", 25, {"\\DAMAGED\\README.TXT"}},
        {"DB,MB,DBF,DBT,FPT,MDB", 24, {}},
        {"DB,PX", 13, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        const std::map<std::string, nlohmann::json> taken = records_of(c.tables);
        // Together with the list of others this shows that nothing is lost: for the first two
        // cases the default records must all be there, beside what the list names.
        EXPECT_EQ(taken.size(), c.records);
        std::vector<std::string> others;
        for (const auto& [path, record] : taken) {
            SCOPED_TRACE(path);
            if (by_default.contains(path)) {
                // The complete record must be equal, companions and notes included. With DB,PX,
                // for example, NOTES.DB still has to name NOTES.MB although MB isn't in the list.
                EXPECT_EQ(record, by_default.at(path));
            } else {
                // The map hands out its paths in sorted order, so the names collected here can be
                // compared with the case's list directly.
                others.push_back(path);
                EXPECT_EQ(record["format"], "unknown");
            }
        }
        EXPECT_EQ(others, c.others);
    }
}

TEST(Catalog, EveryDriveWithOneThatCantBeRead)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    const catalog_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    // A drive of zeros: 4096 bytes are eight sectors of 512, so there is a complete first sector
    // to be read and found blank.
    ASSERT_TRUE(write_file(fixture.where / "zeros.img", std::vector<uint8_t>(4096, 0)));
    const command_result run =
        fixture.catalog("json", {"--all-drives", "-d", "D=" + (fixture.where / "zeros.img").string()});
    // One unreadable drive is enough for status 1, although the other drive is catalogued in full.
    EXPECT_EQ(run.status, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out;
    // With --all-drives the document has a drives array in the order of the -d options, where a
    // run on one drive has drive and tables at its top level.
    ASSERT_EQ(document["drives"].size(), 2u);
    EXPECT_EQ(document["drives"][0]["tables"].size(), 24u);
    // The unreadable drive has an error in place of its tables. Comparing the complete object
    // shows that no empty tables array stands beside it, which could pass for a drive without
    // tables.
    EXPECT_EQ(document["drives"][1], nlohmann::json::parse(
              R"({"drive": "D", "error": "blank (its first sector is all zeros), not a FAT volume"})"));
    // The same words go to stderr, after an empty line and with the drive's letter in front, so
    // they are seen even when stdout is sent to a file.
    EXPECT_EQ(run.err, "\ndrive D: blank (its first sector is all zeros), not a FAT volume\n");
}

}  // namespace
