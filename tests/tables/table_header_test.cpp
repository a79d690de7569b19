// The table readers on files made by the formats' own writers (with the
// facts those writers were given, in expected.json) and on damaged copies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "support/files.hpp"
#include "tables/table_facts.hpp"

namespace {

// Checks the table header readers against fixture files, against damaged copies and against
// headers put together in memory. Most tests go through facts_of, which asks header_bytes_wanted
// how much to read and hands read_table_header only that prefix together with the full file size.
// check_companions then works on the returned facts and adds a note for a companion that isn't
// listed, and notes_of turns the notes into text so that they can be compared as strings. Expected
// values come from expected.json or stand in the tests. The cut tests skip facts_of and pass short
// buffers straight to the readers.
std::filesystem::path fixture(const std::string& name)
{
    return source_path("tests/tables/fixtures/" + name);
}

// The facts as the catalog gets them: the fixed part first, then the whole header it asks for.
table_facts facts_of(const std::vector<uint8_t>& file)
{
    // The first call sees no bytes and can answer from the file size alone; the second sees that
    // prefix and can ask for the whole header. Both answers go to first(), which requires a count
    // no larger than the file, so header_bytes_wanted has to stay within the size it is given,
    // down to 0 for an empty file.
    uint32_t wanted = header_bytes_wanted({}, file.size());
    wanted = header_bytes_wanted(std::span(file).first(wanted), file.size());
    return read_table_header(std::span(file).first(wanted), file.size());
}

// A fixture that can't be read fails the test here but doesn't end it: the caller gets default
// facts, and the empty optional is never dereferenced.
table_facts facts_of(const std::string& name)
{
    const auto file = read_file(fixture(name));
    EXPECT_TRUE(file) << name;
    return file ? facts_of(*file) : table_facts{};
}

// Keeps the order of the notes, so a comparison with an expected list checks order and number as
// well as wording.
std::vector<std::string> notes_of(const table_facts& facts)
{
    std::vector<std::string> notes;
    for (const table_note& note : facts.notes)
        notes.push_back(note_text(note));
    return notes;
}

// Gives what follows the first dot, without the dot: "CUSTOMER.PX" has it at 8, so the result
// starts at 9 and is "PX". Without a dot, npos + 1 wraps to 0 and the whole name comes back.
std::string extension_of(const std::string& name)
{
    return name.substr(name.find('.') + 1);
}

// With exceptions turned off, text that doesn't parse gives a discarded value instead of a throw.
// That value is not an array, which is what a caller can test before it indexes.
nlohmann::json expected_tables()
{
    return nlohmann::json::parse(read_text(fixture("expected.json")), nullptr, false);
}

// What each writer was asked for, in the catalog's words.
const std::map<int, std::string> dbase_variants = {
    {0x03, "dBASE III"}, {0x83, "dBASE III with memo"}, {0xF5, "FoxPro with memo"}, {0x30, "Visual FoxPro"}};
// Language driver byte to code page. Driver 0 maps to an empty optional, meaning that the facts
// must hold no code page at all, which differs from a page numbered 0.
const std::map<int, std::optional<uint16_t>> dbase_code_pages = {{0, {}}, {1, 437}, {2, 850}, {3, 1252}};

// Compares the fields in order. The flag chooses the JSON keys: dBASE fields are compared by type,
// size and decimals as written, the others by type name and by the bytes they take in a record.
void expect_fields(const table_facts& facts, const nlohmann::json& fields, bool dbase)
{
    // Guards the indexing below. A failed ASSERT returns from this helper only, so the calling
    // test carries on with its next check.
    ASSERT_EQ(facts.fields.size(), fields.size());
    for (size_t index = 0; index < fields.size(); ++index) {
        const nlohmann::json& expected = fields[index];
        const table_field& field = facts.fields[index];
        SCOPED_TRACE(expected.dump());
        EXPECT_EQ(field.name, expected["name"]);
        if (dbase) {
            EXPECT_EQ(field.type, expected["type"]);
            EXPECT_EQ(field.size, expected["size"]);
            EXPECT_EQ(field.decimals, expected["decimals"].get<uint8_t>());
        } else {
            EXPECT_EQ(field.type, expected["type_name"]);
            EXPECT_EQ(field.size, expected["bytes_in_record"]);
            // A BCD field's size byte is its decimals.
            if (expected["type_name"] == "bcd")
                EXPECT_EQ(field.decimals, expected["size"].get<uint8_t>());
            else
                EXPECT_FALSE(field.decimals);
        }
    }
}

TEST(TableHeader, EveryWrittenTableReadsAsItsWriterMadeIt)
{
    const nlohmann::json tables = expected_tables();
    ASSERT_TRUE(tables.is_array());
    // Pins the number of tables, since a shortened list would otherwise pass with fewer turns of
    // the loop, and an empty one with none.
    ASSERT_EQ(tables.size(), 14u);
    for (const nlohmann::json& table : tables) {
        const std::string name = table["file"];
        const nlohmann::json& expected = table["facts"];
        SCOPED_TRACE(name);
        const table_facts facts = facts_of(name);
        const std::string format = expected["format"];
        std::vector<std::string> companions;
        // check_companions takes bare extensions such as "PX", so the file names in the JSON are
        // reduced to that form.
        for (const std::string companion : table["companions"])
            companions.push_back(extension_of(companion));
        // check_companions adds to the notes of the facts it is given. Each check therefore gets
        // its own copy, and facts keeps the notes of the header alone for the comparisons below.
        table_facts alone = facts;
        check_companions(alone, {});
        table_facts with_companions = facts;
        check_companions(with_companions, companions);
        EXPECT_EQ(with_companions.notes.size(), facts.notes.size());
        // A memo table or a keyed one without its companion says so; the others need none.
        EXPECT_EQ(alone.notes.size(), facts.notes.size() + companions.size());

        // For this format only the variant, the page count and the absence of a record count are
        // checked; the continue keeps it away from the record, header and field checks that
        // follow.
        if (format == "jet") {
            EXPECT_EQ(facts.format, table_format::jet);
            EXPECT_EQ(facts.variant, "Jet 4");
            EXPECT_EQ(facts.pages, 1u);
            EXPECT_FALSE(facts.records);
            continue;
        }
        EXPECT_EQ(facts.records, expected["records"].get<uint32_t>());
        EXPECT_EQ(facts.record_size, expected["record_size"].get<uint32_t>());
        EXPECT_EQ(facts.header_size, expected["header_size"].get<uint32_t>());
        if (format == "db-table") {
            EXPECT_EQ(facts.format, table_format::db);
            EXPECT_EQ(facts.variant, expected["version_meaning"]);
            EXPECT_EQ(facts.file_type, expected["file_type"].get<uint8_t>());
            EXPECT_EQ(facts.block_kib, expected["block_kib"].get<uint8_t>());
            EXPECT_EQ(facts.key_fields, expected["key_fields"].get<uint16_t>());
            EXPECT_EQ(facts.code_page, expected["code_page"].get<uint16_t>());
            EXPECT_EQ(facts.updated, expected["update_time_as_unix_utc"].get<std::string>());
            EXPECT_EQ(facts.encrypted, expected["encrypted"].get<bool>());
            // The flag was compared with the JSON just above, so it can choose the expected notes
            // here: one for an encrypted table, none otherwise.
            EXPECT_EQ(notes_of(facts), facts.encrypted ? std::vector<std::string>{"encrypted"}
                                                       : std::vector<std::string>{});
            expect_fields(facts, expected["fields"], false);
        } else {
            EXPECT_EQ(facts.format, table_format::dbase);
            // at() throws for a byte that the map doesn't list, so a fixture with another version
            // byte or language driver needs its entry in the maps first.
            EXPECT_EQ(facts.variant, dbase_variants.at(expected["version_byte"]));
            EXPECT_EQ(facts.updated, expected["last_update"].get<std::string>());
            EXPECT_EQ(facts.code_page, dbase_code_pages.at(expected["language_driver"]));
            EXPECT_FALSE(facts.encrypted);
            EXPECT_EQ(notes_of(facts), std::vector<std::string>{});
            expect_fields(facts, expected["fields"], true);
        }
    }
}

TEST(TableHeader, APrimaryIndexNamesOnlyItsKeysAndHasSixBytesMore)
{
    // The index facts are nested in the first table's entry, so that entry has to stay first in
    // expected.json.
    const nlohmann::json index = expected_tables()[0]["facts"]["primary_index"];
    const table_facts facts = facts_of("CUSTOMER.PX");
    EXPECT_EQ(facts.format, table_format::db);
    EXPECT_EQ(facts.file_type, index["file_type"].get<uint8_t>());
    EXPECT_EQ(facts.records, index["records"].get<uint32_t>());
    EXPECT_EQ(facts.record_size, index["record_size"].get<uint32_t>());
    EXPECT_EQ(facts.block_kib, index["block_kib"].get<uint8_t>());
    expect_fields(facts, index["fields"], false);
    EXPECT_EQ(notes_of(facts), std::vector<std::string>{});
}

// Damaged copies (damaged/make_damaged.sh) and what the readers say of them.
struct damaged_case {
    const char* file;
    table_format format;
    const char* variant;
    // The full list in the order the reader gives it; an empty list means that the damage or
    // variant must cause no note.
    std::vector<std::string> notes;
    // How many fields must still be read; 0 where the header is unreadable or the format gives no
    // fields.
    size_t fields;
};

TEST(TableHeader, DamagedTablesAreReportedAndNeverFollowed)
{
    // A file cut behind its header keeps its fields: CUTBLOCK.DB still has 7 and CUTSHORT.DBF 6. A
    // header that claims to end past the file gives no fields and two notes, the header's first:
    // CUTHEAD.DB has 1000 bytes for a header of 2048, LIARHDR.DBF 2224 for one of 65535.
    const damaged_case cases[] = {
        {"damaged/CUTBLOCK.DB", table_format::db, "7.x", {"truncated: 10240 bytes of 71680"}, 7},
        {"damaged/CUTHEAD.DB",
         table_format::db,
         "7.x",
         {"header unreadable: a header of 2048 bytes in a file of 1000", "truncated: 1000 bytes of 71680"},
         0},
        {"damaged/MANYFLDS.DB", table_format::db, "7.x", {"header unreadable: 65535 fields"}, 0},
        {"damaged/DBASE4.DBF", table_format::dbase, "dBASE IV with memo", {}, 3},
        {"damaged/LOCKED4.DBF", table_format::dbase, "dBASE IV with memo", {"encrypted"}, 3},
        {"damaged/LIARHDR.DBF",
         table_format::dbase,
         "dBASE III",
         {"header unreadable: a header of 65535 bytes in a file of 2224", "truncated: 2224 bytes of 67533"},
         0},
        {"damaged/CUTSHORT.DBF", table_format::dbase, "FoxPro with memo", {"truncated: 4096 bytes of 116488"}, 6},
        {"damaged/CUTPAGE.MDB",
         table_format::jet,
         "Jet 4",
         {"truncated: 3000 bytes, not a whole number of 4096-byte pages"},
         0},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.file);
        const table_facts facts = facts_of(c.file);
        EXPECT_EQ(facts.format, c.format);
        EXPECT_EQ(facts.variant, c.variant);
        EXPECT_EQ(notes_of(facts), c.notes);
        EXPECT_EQ(facts.fields.size(), c.fields);
    }
}

TEST(TableHeader, CompanionsTheHeaderAsksFor)
{
    struct companion_case {
        const char* file;
        std::vector<std::string> companions;
        std::vector<std::string> notes;
    };
    // The expected notes are those of the header followed by those of check_companions, hence
    // "encrypted" first. An extension that wasn't asked for, such as X02, adds no note, and a memo
    // file of the wrong kind doesn't stand in for the right one.
    const companion_case cases[] = {
        {"NOTES.DB", {}, {"companion missing: memo file .MB"}},
        {"CUSTOMER.DB", {"MB"}, {"companion missing: primary index .PX"}},
        {"CUSTOMER.DB", {"X02", "PX"}, {}},
        {"LETTERS.DBF", {"FPT"}, {"companion missing: memo file .DBT"}},
        {"PRODUCTS.DBF", {"DBT", "CDX"}, {"companion missing: memo file .FPT"}},
        // The structural index flag asks for the production index.
        {"damaged/LOCKED4.DBF", {"DBT"}, {"encrypted", "companion missing: structural index .MDX"}},
        {"damaged/LOCKED4.DBF", {"DBT", "MDX"}, {"encrypted"}},
    };
    for (const companion_case& c : cases) {
        SCOPED_TRACE(c.file);
        table_facts facts = facts_of(c.file);
        check_companions(facts, c.companions);
        EXPECT_EQ(notes_of(facts), c.notes);
    }
}

// A dBASE 7 table as its header is laid out: 68 bytes with the language
// driver's name at 32, then 48-byte descriptors (NAME C10, NUM I4), the
// 0x0D, and two records of 15 bytes.
TEST(TableHeader, DbaseSevenHasItsOwnHeaderAndDescriptors)
{
    // The header takes 68 + 2 * 48 + 1 = 165 bytes and the records 30, so the file has 195. The
    // records stay spaces while the header is zeroed, which leaves unset header bytes at 0.
    std::vector<uint8_t> file(165 + 2 * 15, ' ');
    std::fill(file.begin(), file.begin() + 165, uint8_t{0});
    // The year counts from 1900, so 126 is 2026. The record count 2 takes four bytes, and the
    // header size 165 and record size 15 take two each, low byte first.
    const uint8_t fixed[] = {0x04, 126, 12, 30, 2, 0, 0, 0, 165, 0, 15, 0};  // 2026-12-30
    std::ranges::copy(fixed, file.begin());
    file[29] = 0x57;  // language driver: 1252
    std::ranges::copy(std::string_view("DBWINUS0"), file.begin() + 32);
    // Descriptors start at 68 and 68 + 48 = 116. In each the name comes first, padded by the zeros
    // already there, with the type at offset 32 and the length at 33; the second ends at 164,
    // where the 0x0D goes.
    std::ranges::copy(std::string_view("NAME"), file.begin() + 68);
    file[68 + 32] = 'C';
    file[68 + 33] = 10;
    std::ranges::copy(std::string_view("NUM"), file.begin() + 116);
    file[116 + 32] = 'I';
    file[116 + 33] = 4;
    file[164] = 0x0D;
    const struct {
        uint8_t version;
        const char* variant;
        std::vector<std::string> notes;
    } cases[] = {
        {0x04, "dBASE 7", {}},
        {0x8C, "dBASE 7 with memo", {"companion missing: memo file .DBT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // Only the version byte changes between the cases, so the memo note in the second must
        // come from that byte.
        file[0] = c.version;
        table_facts facts = facts_of(file);
        check_companions(facts, {});
        EXPECT_EQ(facts.format, table_format::dbase);
        EXPECT_EQ(facts.variant, c.variant);
        EXPECT_EQ(facts.records, 2u);
        EXPECT_EQ(facts.header_size, 165u);
        EXPECT_EQ(facts.record_size, 15u);
        EXPECT_EQ(facts.updated, "2026-12-30");
        EXPECT_EQ(facts.code_page, 1252);
        ASSERT_EQ(facts.fields.size(), 2u);
        EXPECT_EQ(facts.fields[0].name, "NAME");
        EXPECT_EQ(facts.fields[0].type, "C");
        EXPECT_EQ(facts.fields[0].size, 10u);
        EXPECT_EQ(facts.fields[0].decimals, 0);
        EXPECT_EQ(facts.fields[1].name, "NUM");
        EXPECT_EQ(facts.fields[1].type, "I");
        EXPECT_EQ(facts.fields[1].size, 4u);
        EXPECT_EQ(notes_of(facts), c.notes);
    }
    // Cut anywhere, the header is read no further than the bytes there are.
    for (size_t length = 0; length <= 165; ++length) {
        // The reader is still told the full 195 bytes while the buffer holds only the cut, so it
        // must go by the span and not by the file size. The version byte is the 0x8C left by the
        // last case.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        (void)read_table_header(cut, file.size());
    }
}

TEST(TableHeader, BytesNoFormatOwnsAreUnknown)
{
    const std::vector<std::vector<uint8_t>> files = {
        {},
        std::vector<uint8_t>(20, 0x03),  // a dBASE version byte, too short for a header
        std::vector<uint8_t>(4096, 0),
        std::vector<uint8_t>(4096, 0xFF),
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.size());
        const table_facts facts = facts_of(file);
        // names_a_format and read_table_header must both refuse these bytes, and an unknown format
        // must bring neither notes nor fields.
        EXPECT_FALSE(names_a_format(file, file.size()));
        EXPECT_EQ(facts.format, table_format::unknown);
        EXPECT_TRUE(facts.notes.empty());
        EXPECT_TRUE(facts.fields.empty());
    }
}

// However a header lies, only the bytes handed over are read: every prefix
// of every fixture, handed over alone in a buffer of its own size (which the
// sanitizer build watches).
TEST(TableHeader, EveryCutOfEveryFixtureStaysInsideItsBytes)
{
    for (const char* name : {"CUSTOMER.DB", "SINGLE.DB", "OLDVER.DB", "CUSTOMER.PX", "PRODUCTS.DBF", "LETTERS.DBF",
                             "BOOKS.MDB", "damaged/MANYFLDS.DB"}) {
        SCOPED_TRACE(name);
        const auto file = read_file(fixture(name));
        ASSERT_TRUE(file);
        // Each length gets a fresh copy, so the work grows with the square of the size; the cap
        // holds it to at most 2049 cuts a file.
        const size_t whole = std::min<size_t>(file->size(), 2048);
        for (size_t length = 0; length <= whole; ++length) {
            const std::vector<uint8_t> cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(length));
            // The catalog makes facts only for bytes that name a format: the two must agree.
            EXPECT_EQ(names_a_format(cut, file->size()),
                      read_table_header(cut, file->size()).format != table_format::unknown)
                << length;
            (void)header_bytes_wanted(cut, file->size());
        }
    }
}

}  // namespace
