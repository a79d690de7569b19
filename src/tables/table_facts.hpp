// What a table's own first bytes say about it: its format and variant, its
// counts and sizes, its fields, the companion files it needs, and what is
// wrong with it. The readers of each format fill this in; none of them
// reads a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class table_format : uint8_t {
    db,       // the .DB table format and its indexes
    dbase,    // dBASE, FoxBase, FoxPro, Visual FoxPro, Clipper
    jet,      // Access: Jet and ACE
    unknown,  // no header this program knows
};
// "db", "dbase", "jet", "unknown".
std::string_view table_format_name(table_format format);

struct table_field {
    std::string name;  // the header's bytes, in the table's own code page
    std::string type;  // "alpha", "long"... for .DB; the type letter for dBASE
    uint32_t size = 0;  // bytes the field takes in a record
    std::optional<uint8_t> decimals;
};

enum class note_kind : uint8_t { truncated, companion_missing, encrypted, header_unreadable };
// "truncated", "companion missing", "encrypted", "header unreadable".
std::string_view note_kind_words(note_kind kind);

struct table_note {
    note_kind kind;
    std::string detail;  // may be empty
};
// "truncated" or "truncated: 10000 bytes of 71680".
std::string note_text(const table_note& note);

// A companion the header says must be there: any one of the extensions
// (stored upper case, without the dot) will do.
struct companion_need {
    std::vector<std::string> extensions;
    std::string what;  // "memo file", "primary index"
};

struct table_facts {
    table_format format = table_format::unknown;
    std::string variant;  // "7.x", "dBASE III with memo", "Jet 4"; empty when unknown
    std::optional<uint8_t> file_type;  // .DB only
    std::optional<uint32_t> records;
    std::optional<uint32_t> record_size;
    std::optional<uint32_t> header_size;
    std::optional<uint8_t> block_kib;  // .DB only
    std::optional<uint16_t> key_fields;  // .DB only
    std::optional<uint32_t> pages;  // Jet only
    std::optional<std::string> updated;  // the header's own last update, ISO 8601
    std::optional<uint16_t> code_page;
    bool encrypted = false;
    std::vector<table_field> fields;
    std::vector<companion_need> needs;
    std::vector<table_note> notes;

    void note(note_kind kind, std::string detail = {}) { notes.push_back({kind, std::move(detail)}); }
};

// Whether files with this extension (upper case, without the dot, as a
// directory entry holds it, trailing spaces allowed) belong to a table of
// the same base name: the .DB format's primary index .PX, memo file .MB,
// secondary indexes .Xnn, .Ynn, .XGn, .YGn (n a hex digit) and validity
// checks .VAL; dBASE's memo files .DBT, .FPT and indexes .MDX, .CDX, .NDX, .NTX.
bool is_companion_extension(std::string_view extension);

// Adds a companion-missing note for each need that none of the companions'
// extensions meets (extensions upper case, as a directory entry holds them).
void check_companions(table_facts& facts, std::span<const std::string> companion_extensions);

// The bytes wanted to read the header: enough for every format's fixed part
// while only the first bytes are known, then the whole header the fixed part
// announces. Never more than the file's size or max_header_bytes.
constexpr uint32_t fixed_header_bytes = 0x80;
constexpr uint32_t max_header_bytes = 0x10000;
[[nodiscard]] uint32_t header_bytes_wanted(std::span<const uint8_t> first_bytes, uint64_t file_size);

// The facts of the file whose first bytes these are (as many as
// header_bytes_wanted asked for, fewer when the file ends sooner).
// file_size is what its directory entry says.
[[nodiscard]] table_facts read_table_header(std::span<const uint8_t> first_bytes, uint64_t file_size);
// Whether read_table_header finds a format in the same bytes; when it
// doesn't, the facts it gives are blank.
[[nodiscard]] bool names_a_format(std::span<const uint8_t> first_bytes, uint64_t file_size);
