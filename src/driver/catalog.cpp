// The catalog: one scan that keeps every file, then for each table of each
// directory its header's facts, its chain's length and its companions,
// written as text, CSV or JSON. Only the first bytes of a table are read.
#include "driver/catalog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <tuple>
#include <utility>

#include "driver/json_text.hpp"
#include "driver/listing.hpp"
#include "driver/listing_output.hpp"
#include "driver/scan_drive.hpp"
#include "driver/short_image.hpp"
#include "driver/table_groups.hpp"
#include "driver/text_columns.hpp"
#include "fat/directory_entries.hpp"
#include "fat/dos_time.hpp"
#include "fat/little_endian.hpp"
#include "pc/code_page.hpp"
#include "volume/entry_lists.hpp"
#include "volume/file_runs.hpp"

using namespace std::string_view_literals;

namespace {

// The first read of a table: its first cluster, but no more than a header
// usually needs; a header that announces more is read again, as far as it goes.
constexpr uint32_t first_read_bytes = 2048;

std::string trimmed(const uint8_t* field, size_t length)
{
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Whether each of a word's eight bytes is printable ASCII (0x20 to 0x7E):
// none below 0x20 and none above 0x7E, each tested for all eight at once.
bool printable_ascii(uint64_t bytes)
{
    constexpr uint64_t ones = 0x0101010101010101u, high_bits = 0x8080808080808080u;
    const uint64_t below_space = (bytes - ones * 0x20) & ~bytes & high_bits;
    const uint64_t above_tilde = ((bytes + ones * (0x7F - 0x7E)) | bytes) & high_bits;
    return (below_space | above_tilde) == 0;
}

// Whether the code page's UTF-8 of each printable ASCII byte is the byte itself.
bool keeps_ascii(const utf8_codes& codes)
{
    for (unsigned byte = 0x20; byte < 0x7F; ++byte)
        if (codes.lengths[byte] != 1 || static_cast<uint8_t>(codes.bytes[byte][0]) != byte)
            return false;
    return true;
}

struct catalog_names {
    const tree_scan& scan;
    const code_page& page;
    const utf8_codes& codes;  // page's
    bool long_names;
    bool ascii_as_is = keeps_ascii(codes);
    bool any_deleted = !scan.deleted_records.empty();

    // The name Windows shows for the record (long_names), or an 8.3 name
    // whose first letter a deletion took; false for a plain 8.3 name.
    [[gnu::noinline]] bool append_other(std::string& out, uint32_t record) const
    {
        if (long_names)
            if (const std::string name = windows_name(scan, page, record); !name.empty()) {
                out += name;
                return true;
            }
        if (!first_letter_lost(scan, record))
            return false;
        char name[12];
        const size_t length = put_entry_name(scan.tree_buffer.data() + record, name);
        out += name_with_stand_in(std::string(name, length), '?',
                                  [this](std::string_view rest) { return to_utf8(page, rest); });
        return true;
    }
    // Appends the name; returns how many characters it holds.
    uint32_t append(std::string& out, uint32_t record) const
    {
        const size_t start = out.size();
        if (has_other_name(record) && append_other(out, record))
            return utf8_characters(std::string_view(out).substr(start));
        char text[plain_name_room];
        const size_t bytes = put_plain(record, text);
        out.append(text, bytes);
        return plain_characters(record);
    }
    // Whether the name may be other than the record's 8.3 name through the
    // code page: append_other then says.
    bool has_other_name(uint32_t /*record*/) const { return long_names || any_deleted; }
    // The 8.3 name's base and extension, less the spaces that fill them.
    std::pair<size_t, size_t> plain_parts(const uint8_t* entry) const
    {
        size_t base = entry_name_size, extension = entry_ext_size;
        while (base > 0 && entry[entry_field::name + base - 1] == ' ')
            --base;
        while (extension > 0 && entry[entry_field::ext + extension - 1] == ' ')
            --extension;
        return {base, extension};
    }
    // How many characters the 8.3 name holds: a code page's byte is one.
    uint32_t plain_characters(uint32_t record) const
    {
        const auto [base, extension] = plain_parts(scan.tree_buffer.data() + record);
        return static_cast<uint32_t>(base + (extension > 0 ? 1 + extension : 0));
    }
    // How many characters the 8.3 name holds, and how many bytes its UTF-8 takes.
    std::pair<uint32_t, uint32_t> plain_lengths(uint32_t record) const
    {
        const uint8_t* entry = scan.tree_buffer.data() + record;
        const auto [base, extension] = plain_parts(entry);
        const auto characters = static_cast<uint32_t>(base + (extension > 0 ? 1 + extension : 0));
        if (plain_ascii(entry))
            return {characters, characters};
        uint32_t bytes = extension > 0 ? 1 : 0;
        for (size_t index = 0; index < base; ++index)
            bytes += codes.lengths[entry[entry_field::name + index]];
        for (size_t index = 0; index < extension; ++index)
            bytes += codes.lengths[entry[entry_field::ext + index]];
        return {characters, bytes};
    }
    // Whether the 8.3 name is printable ASCII alone, the most, which is its
    // own UTF-8 where the code page keeps ASCII as it is.
    bool plain_ascii(const uint8_t* entry) const
    {
        uint64_t name_bytes;
        uint32_t ext_bytes;
        std::memcpy(&name_bytes, entry + entry_field::name, sizeof name_bytes);
        std::memcpy(&ext_bytes, entry + entry_field::ext, sizeof ext_bytes);  // the attribute byte last
        ext_bytes |= 0x20000000u;  // which stands as a space
        return ascii_as_is && printable_ascii(name_bytes) && printable_ascii(ext_bytes | uint64_t{0x20202020} << 32);
    }
    // NAME.EXT made from the entry's bytes into text (plain_name_room bytes):
    // each byte's UTF-8 copied as four bytes, of which its length count.
    // Returns the bytes made.
    static constexpr size_t plain_name_room = (entry_name_size + 1 + entry_ext_size) * 4;
    size_t put_plain(uint32_t record, char* text) const
    {
        const uint8_t* entry = scan.tree_buffer.data() + record;
        const auto [base, extension] = plain_parts(entry);
        if (plain_ascii(entry))
            return put_ascii(entry, base, extension, text);
        size_t used = 0;
        const auto put = [&](uint8_t byte) {
            std::memcpy(text + used, codes.bytes[byte].data(), 4);
            used += codes.lengths[byte];
        };
        for (size_t index = 0; index < base; ++index)
            put(entry[entry_field::name + index]);
        if (extension > 0) {
            text[used++] = '.';
            for (size_t index = 0; index < extension; ++index)
                put(entry[entry_field::ext + index]);
        }
        return used;
    }
    // The name of an entry of printable ASCII, of its base's and extension's lengths.
    static size_t put_ascii(const uint8_t* entry, size_t base, size_t extension, char* text)
    {
        std::memcpy(text, entry + entry_field::name, entry_name_size);
        text[base] = '.';
        std::memcpy(text + base + 1, entry + entry_field::ext, entry_ext_size);
        return extension > 0 ? base + 1 + extension : base;
    }
    std::string operator()(uint32_t record) const
    {
        std::string name;
        append(name, record);
        return name;
    }
};

// Visits every directory's list with its path below the drive ("" for the
// root), in tree order, with a stack of its own.
template <typename visit>
void walk_lists(const tree_scan& scan, const catalog_names& name_of, visit&& v)
{
    struct pending_list {
        uint32_t list;
        std::string path;
    };
    std::vector<pending_list> pending{{0, ""}};
    std::vector<uint32_t> children;
    while (!pending.empty()) {
        pending_list here = std::move(pending.back());
        pending.pop_back();
        v(here.list, here.path);
        children.clear();
        for (uint32_t record = here.list; scan.tree_buffer[record + entry_field::attr] == directory_attr;
             record += static_cast<uint32_t>(entry_size))
            children.push_back(record);
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            const uint32_t list = load_le32(scan.tree_buffer.data(), *child + child_list_offset);
            pending_list& next = pending.emplace_back(pending_list{list, here.path});
            next.path += '\\';
            name_of.append(next.path, *child);
        }
    }
}

dos_date_time entry_modified(const uint8_t* entry)
{
    return {load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time)};
}

// A table as the catalog keeps it until it is written: where its entry is
// in the scan's arena, and where its name, path, companions and facts are
// in its drive's stores.
struct table_row {
    uint32_t table = 0;       // its directory entry in the arena
    uint32_t directory = 0;   // its directory's path in paths
    uint32_t name = 0;        // its name's bytes in names, where name_kept
    uint32_t name_bytes = 0;
    uint32_t name_characters = 0;
    bool name_kept = false;  // a long name, or one a deletion took a letter of; else its 8.3 name
    uint8_t ascii_base = 0;   // where the 8.3 name is printable ASCII: its base's bytes
    uint8_t ascii_extension = 0;  // and its extension's
    bool ascii_name = false;
    uint32_t companions = 0;  // its first companion in companions
    uint32_t companion_count = 0;
    uint32_t facts = 0;       // its facts in facts, or none_noted when its header said nothing
    uint32_t deleted = 0;     // its deleted state in deleted, or none_noted for a live table
};
constexpr uint32_t none_noted = UINT32_MAX;

// One drive as the catalog reads it.
struct catalogued_drive {
    uint8_t drive = 0;
    volume_state volume;
    tree_scan scan;
    std::vector<uint8_t> header_room;                       // each table's first bytes in turn
    std::optional<drive_sectors> sectors;                   // the drive's, read through as the volume is
    std::unordered_map<uint32_t, deleted_file_fate> fates;  // of the deleted tables
    std::vector<table_row> rows;                            // in tree order
    std::vector<std::string> paths;                         // of the directories with a table
    std::string names;                                      // the names kept, UTF-8, one after another
    std::optional<utf8_codes> codes;                        // of the code page names are shown through
    std::optional<catalog_names> name_of;
    std::vector<catalog_companion> companions;
    std::vector<uint32_t> companion_records;  // in the arena, as companions
    std::vector<table_facts> facts;  // of the tables whose header said something or that have a note
    std::vector<catalog_deleted> deleted;
    table_facts blank;  // the facts of a table whose header said nothing
};

// What a record holds, seen in its drive's stores: the writers' view of a table.
struct record_view {
    char drive;
    const std::string* directory;
    char name_room[catalog_names::plain_name_room];
    std::string_view name;
    uint32_t name_characters;
    const uint8_t* entry;  // in the arena
    uint8_t fat_bits;
    const table_facts& facts;
    bool blank;  // the header said nothing, and nothing is noted
    std::span<const catalog_companion> companions;
    const catalog_deleted* deleted;

    [[gnu::always_inline]] record_view(const catalogued_drive& from, const table_row& row)
        : drive(static_cast<char>('A' + from.drive)),
          directory(&from.paths[row.directory]),
          name(row.name_kept ? std::string_view(from.names.data() + row.name, row.name_bytes)
                  : std::string_view(name_room, row.ascii_name ? catalog_names::put_ascii(from.scan.tree_buffer.data() + row.table,
                                                                                          row.ascii_base, row.ascii_extension,
                                                                                          name_room)
                                                              : from.name_of->put_plain(row.table, name_room))),
          name_characters(row.name_characters),
          entry(from.scan.tree_buffer.data() + row.table),
          fat_bits(from.volume.layout.fat_bits),
          facts(row.facts == none_noted ? from.blank : from.facts[row.facts]),
          blank(row.facts == none_noted),
          companions(from.companions.data() + row.companions, row.companion_count),
          deleted(row.deleted == none_noted ? nullptr : &from.deleted[row.deleted])
    {
    }
    // name may point into the view's own room.
    record_view(const record_view&) = delete;
    record_view& operator=(const record_view&) = delete;
    uint32_t size() const { return load_le32(entry, entry_field::file_size); }
    dos_date_time modified() const { return entry_modified(entry); }
    uint8_t attr() const { return entry[entry_field::attr]; }
    uint32_t cluster() const { return entry_first_cluster(entry, fat_bits); }
    void append_path(std::string& out) const
    {
        out += *directory;
        out += '\\';
        out += name;
    }
};

// The drives read, in the order they are written.
using drive_list = std::vector<std::unique_ptr<catalogued_drive>>;

// The table's first bytes through its chain (a deleted table's: through
// the clusters after its first): what the header needs of them.
// None when the bytes name no format and nothing is wrong with the chain: the facts are blank.
std::optional<table_facts> read_facts(catalogued_drive& drive, dos_state& dos, uint32_t cluster, uint32_t size,
                                      bool deleted)
{
    std::vector<uint8_t>& room = drive.header_room;
    const auto read_start = [&](uint32_t limit) {
        if (!deleted)
            return drive.sectors ? read_file_start(drive.volume, dos, *drive.sectors, cluster, size, limit, room)
                                 : read_file_start(drive.volume, dos, drive.drive, cluster, size, limit, room);
        size_t filled = 0;
        return read_cluster_run(
            drive.volume, dos, drive.drive, cluster, size,
            [&](std::span<const uint8_t> piece) {
                if (room.size() < filled + piece.size())
                    room.resize(filled + piece.size());
                std::ranges::copy(piece, room.begin() + static_cast<std::ptrdiff_t>(filled));
                filled += piece.size();
                return true;
            },
            limit);
    };
    const uint32_t cluster_bytes = uint32_t{bytes_per_sector(drive.volume)} * sectors_per_cluster(drive.volume);
    const uint32_t first = std::max(fixed_header_bytes, std::min(cluster_bytes, first_read_bytes));
    file_read_result read = read_start(first);
    // Bytes that name no format want no more than the fixed part, which the first read holds.
    bool known = names_a_format(std::span(room).first(read.bytes_read), size);
    if (known) {
        const uint32_t wanted = header_bytes_wanted(std::span(room).first(read.bytes_read), size);
        if (read.end == file_end::size_reached && wanted > read.bytes_read) {
            read = read_start(wanted);
            known = names_a_format(std::span(room).first(read.bytes_read), size);
        }
    }
    const std::span<const uint8_t> first_bytes = std::span(room).first(read.bytes_read);
    // The chain must hold the whole size, not only the header.
    const file_read_result chain =
        deleted ? file_read_result{} : follow_file_chain(drive.volume, dos, drive.drive, cluster, size);
    if (!known && read.end != file_end::read_error && chain.end == file_end::size_reached)
        return std::nullopt;
    std::optional<table_facts> facts;
    if (known)
        facts = read_table_header(first_bytes, size);
    else
        facts.emplace();
    if (read.end == file_end::read_error) {
        char words[40];
        std::snprintf(words, sizeof words, "read error # %X", unsigned{read.error_value});
        facts->note(note_kind::header_unreadable, words);
    }
    if (chain.end != file_end::size_reached)
        facts->note(note_kind::truncated,
                   "the chain holds " + std::to_string(chain.bytes_read) + " bytes of " + std::to_string(size) + " (" +
                       std::string(file_end_words(chain.end)) + ")");
    return facts;
}

// What the directory entries say of a table and its companions, in a new
// row of the drive's, before its first bytes are read.
void describe_entries(catalogued_drive& drive, const catalog_names& name_of, uint32_t directory, uint32_t table,
                      std::span<const uint32_t> companions)
{
    table_row& row = drive.rows.emplace_back();
    row.table = table;
    row.directory = directory;
    // A plain 8.3 name is made from the entry when it is written; only the
    // others are kept.
    row.name = static_cast<uint32_t>(drive.names.size());
    row.name_kept = name_of.has_other_name(table) && name_of.append_other(drive.names, table);
    if (row.name_kept) {
        row.name_bytes = static_cast<uint32_t>(drive.names.size()) - row.name;
        row.name_characters = utf8_characters(std::string_view(drive.names).substr(row.name));
    } else {
        const uint8_t* entry = drive.scan.tree_buffer.data() + table;
        if (name_of.plain_ascii(entry)) {
            const auto [base, extension] = name_of.plain_parts(entry);
            row.ascii_name = true;
            row.ascii_base = static_cast<uint8_t>(base);
            row.ascii_extension = static_cast<uint8_t>(extension);
            row.name_characters = row.name_bytes = static_cast<uint32_t>(base + (extension > 0 ? 1 + extension : 0));
        } else {
            std::tie(row.name_characters, row.name_bytes) = name_of.plain_lengths(table);
        }
    }
    row.facts = none_noted;
    row.deleted = none_noted;
    if (!drive.scan.deleted_records.empty())
        if (const deleted_record* deleted = deleted_record_of(drive.scan, table)) {
            const auto fate = drive.fates.find(table);
            row.deleted = static_cast<uint32_t>(drive.deleted.size());
            drive.deleted.push_back({deleted->name_lost_first, deleted->first_from_long_name,
                                     fate != drive.fates.end() ? fate->second : deleted_file_fate{}});
        }
    row.companions = static_cast<uint32_t>(drive.companions.size());
    row.companion_count = static_cast<uint32_t>(companions.size());
    for (const uint32_t companion : companions) {
        drive.companion_records.push_back(companion);
        const uint8_t* companion_entry = drive.scan.tree_buffer.data() + companion;
        drive.companions.push_back(
            {name_of(companion), load_le32(companion_entry, entry_field::file_size), entry_modified(companion_entry)});
    }
}

// The table's own header, and the companions it needs checked against those beside it.
void describe_header(catalogued_drive& drive, dos_state& dos, const code_page& page, table_row& row)
{
    const uint8_t* entry = drive.scan.tree_buffer.data() + row.table;
    const bool deleted = row.deleted != none_noted;
    // What lies in an overwritten table's clusters now is another file's.
    if (deleted && drive.deleted[row.deleted].fate.state != deleted_state::recoverable)
        return;
    std::optional<table_facts> read = read_facts(drive, dos, entry_first_cluster(entry, drive.volume.layout.fat_bits),
                                                 load_le32(entry, entry_field::file_size), deleted);
    if (!read)
        return;
    table_facts& facts = *read;
    // A name of printable ASCII is its own UTF-8 where the code page keeps ASCII.
    const bool ascii_as_is = drive.name_of->ascii_as_is;
    for (table_field& field : facts.fields)
        if (!ascii_as_is || !std::ranges::all_of(field.name, [](char byte) { return byte >= 0x20 && byte <= 0x7E; }))
            field.name = to_utf8(page, field.name);
    if (!facts.needs.empty()) {
        std::vector<std::string> extensions;
        extensions.reserve(row.companion_count);
        for (uint32_t companion = row.companions; companion < row.companions + row.companion_count; ++companion)
            extensions.push_back(
                trimmed(drive.scan.tree_buffer.data() + drive.companion_records[companion] + entry_field::ext, 3));
        check_companions(facts, extensions);
    }
    row.facts = static_cast<uint32_t>(drive.facts.size());
    drive.facts.push_back(std::move(facts));
}

// Where every table of a drive that names its code page names the same one,
// and it isn't the one names are shown through: the user is told.
void hint_code_page(const std::vector<table_facts>& facts, const code_page& shown, char drive, std::string& err)
{
    std::optional<uint16_t> agreed;
    for (const table_facts& table : facts) {
        const std::optional<uint16_t> page = table.code_page;
        if (!page)
            continue;
        if (agreed && *agreed != *page)
            return;
        agreed = page;
    }
    if (!agreed || *agreed == shown.number)
        return;
    const std::string number = std::to_string(*agreed);
    err += std::string("dbtree: ") + drive + ": every table that names its code page names " + number;
    // Windows code pages (1250 and up) hold no DOS names.
    err += *agreed < 1000 ? "; --codepage " + number + " shows their names as they were written\n"
                          : ", a Windows code page\n";
}

// A deleted table's state in words: "deleted, overwritten by \\NEW.TXT".
void append_deleted_words(std::string& out, const record_view& record)
{
    if (!record.deleted)
        return;
    out += "deleted, ";
    out += deleted_state_name(record.deleted->fate.state);
    if (record.deleted->fate.overwritten_by) {
        out += " by ";
        out += *record.deleted->fate.overwritten_by;
    }
}

// The deleted table's state, then the notes, each after "; ".
void append_notes(std::string& out, const record_view& record)
{
    const size_t start = out.size();
    append_deleted_words(out, record);
    for (const table_note& note : record.facts.notes) {
        if (out.size() > start)
            out += "; ";
        out += note_text(note);
    }
}

void append_companions(std::string& out, const record_view& record)
{
    for (size_t index = 0; index < record.companions.size(); ++index) {
        if (index > 0)
            out += ' ';
        out += record.companions[index].name;
    }
}

constexpr size_t text_column_count = 9;
constexpr std::array<std::string_view, text_column_count> text_header{
    "DRIVE", "PATH", "FORMAT", "RECORDS", "FIELDS", "SIZE", "MODIFIED", "COMPANIONS", "NOTES"};

// How many decimal digits a number takes.
uint32_t digit_count(uint32_t value)
{
    uint32_t count = 1;
    for (; value >= 10000; value /= 10000)
        count += 4;
    return count + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The last DOS date and time made text: the tables of a directory were
// often written in the same second.
struct last_stamp {
    uint32_t date_and_time = UINT32_MAX;
    bool possible = false;
    std::array<char, dos_timestamp_length + 2> quoted{'"'};  // the text between quotes

    // Whether the stamp names a moment; its text is then text().
    [[gnu::always_inline]] bool make(const dos_date_time& stamp)
    {
        if (const uint32_t both = uint32_t{stamp.date} << 16 | stamp.time; both != date_and_time)
            remake(both, stamp);
        return possible;
    }
    [[gnu::noinline]] void remake(uint32_t both, const dos_date_time& stamp)
    {
        date_and_time = both;
        possible = write_dos_timestamp(stamp.date, stamp.time, std::span(quoted).subspan<1, dos_timestamp_length>());
        quoted.back() = '"';
    }
    std::string_view text() const { return {quoted.data() + 1, dos_timestamp_length}; }
    // As a JSON string.
    std::string_view json() const { return {quoted.data(), quoted.size()}; }
};

// What the first pass learns of a record's cells: the characters of those
// that may hold other than ASCII or vary in form, and how many bytes past
// their characters they take.
struct text_row {
    uint32_t path = 0;
    uint32_t format = 0;
    uint32_t companions = 0;
    uint32_t notes = 0;
    uint32_t extra_bytes = 0;
};

// A line of aligned columns made in place: the line is spaces first, and
// each cell is copied over them at its column; the spaces behind the last
// cell, a cell's own too, are left off.
class column_line {
public:
    explicit column_line(char* line) : line_(line) {}
    void cell(const char* text, size_t bytes, uint32_t characters, uint32_t width)
    {
        std::memcpy(line_ + at_, text, bytes);
        end_cell(bytes, characters, width);
    }
    void cell(std::string_view text, uint32_t characters, uint32_t width)
    {
        cell(text.data(), text.size(), characters, width);
    }
    // A cell whose bytes were written at next() already.
    void end_cell(size_t bytes, uint32_t characters, uint32_t width)
    {
        if (bytes > 0)
            content_end_ = at_ + bytes;
        at_ += bytes + width - characters + 2;
    }
    char* next() const { return line_ + at_; }
    // The line's length with its line end, which it is given.
    size_t end()
    {
        while (content_end_ > 0 && line_[content_end_ - 1] == ' ')
            --content_end_;
        line_[content_end_] = '\n';
        return content_end_ + 1;
    }

private:
    char* line_;
    size_t at_ = 0;
    size_t content_end_ = 0;
};

// Aligned columns under the header line: each column's width found in a
// first pass over the records, each line written in place in a second.
void write_text(const drive_list& drives, listing_output& output)
{
    size_t record_count = 0;
    for (const auto& drive : drives)
        record_count += drive->rows.size();
    std::array<uint32_t, text_column_count> widths{};
    for (size_t column = 0; column < text_column_count; ++column)
        widths[column] = static_cast<uint32_t>(text_header[column].size());
    const auto widen = [&widths](size_t column, uint32_t characters) {
        widths[column] = std::max(widths[column], characters);
    };
    std::vector<text_row> rows(record_count);
    std::string scratch;
    last_stamp stamp;
    // What the columns of numbers and dates need is their widest cell's:
    // the highest number, and whether any is missing.
    uint32_t most_records = 0, most_fields = 0, largest_size = 0;
    bool some_records = false, some_fields = false, records_missing = false, fields_missing = false;
    bool some_stamp = false, stamp_missing = false;
    std::vector<uint32_t> directory_characters, directory_extra;
    size_t index = 0;
    for (const auto& drive : drives) {
        directory_characters.clear();
        directory_extra.clear();
        for (const std::string& path : drive->paths) {
            directory_characters.push_back(utf8_characters(path));
            directory_extra.push_back(static_cast<uint32_t>(path.size()) - directory_characters.back());
        }
        for (const table_row& table : drive->rows) {
            text_row& row = rows[index++];
            row.path = directory_characters[table.directory] + 1 + table.name_characters;
            row.extra_bytes = directory_extra[table.directory] + table.name_bytes - table.name_characters;
            widen(1, row.path);
            const uint8_t* entry = drive->scan.tree_buffer.data() + table.table;
            largest_size = std::max(largest_size, load_le32(entry, entry_field::file_size));
            const bool stamped = stamp.make(entry_modified(entry));
            some_stamp = some_stamp || stamped;
            stamp_missing = stamp_missing || !stamped;
            if (table.facts == none_noted && table.companion_count == 0 && table.deleted == none_noted) {
                // A header that said nothing: "unknown", no records, no fields, no notes.
                row.format = static_cast<uint32_t>(table_format_name(table_format::unknown).size());
                widen(2, row.format);
                records_missing = fields_missing = true;
                continue;
            }
            const record_view record(*drive, table);
            const table_facts& facts = record.facts;
            const std::string_view format = table_format_name(facts.format);
            row.format = static_cast<uint32_t>(format.size());
            if (!facts.variant.empty()) {
                const uint32_t variant = utf8_characters(facts.variant);
                row.format += 1 + variant;
                row.extra_bytes += static_cast<uint32_t>(facts.variant.size()) - variant;
            }
            widen(2, row.format);
            if (facts.records) {
                some_records = true;
                most_records = std::max(most_records, *facts.records);
            } else {
                records_missing = true;
            }
            if (!facts.fields.empty()) {
                some_fields = true;
                most_fields = std::max(most_fields, static_cast<uint32_t>(facts.fields.size()));
            } else {
                fields_missing = true;
            }
            if (!record.companions.empty()) {
                scratch.clear();
                append_companions(scratch, record);
                row.companions = utf8_characters(scratch);
                row.extra_bytes += static_cast<uint32_t>(scratch.size()) - row.companions;
                widen(7, row.companions);
            }
            if (record.deleted || !facts.notes.empty()) {
                scratch.clear();
                append_notes(scratch, record);
                row.notes = utf8_characters(scratch);
                row.extra_bytes += static_cast<uint32_t>(scratch.size()) - row.notes;
                widen(8, row.notes);
            }
        }
    }
    widen(0, 2);
    widen(3, std::max(some_records ? digit_count(most_records) : 0, records_missing ? 1u : 0u));
    widen(4, std::max(some_fields ? digit_count(most_fields) : 0, fields_missing ? 1u : 0u));
    widen(5, record_count > 0 ? digit_count(largest_size) : 0);
    widen(6, some_stamp ? dos_timestamp_length : stamp_missing ? 1 : 0);
    // Every line is at most this wide in characters, and its cells' bytes
    // past their characters wider, with its line end.
    size_t line_width = (text_column_count - 1) * 2;
    for (const uint32_t width : widths)
        line_width += width;
    // A line too long for the output's block is made in a string of its own.
    std::string long_line;
    const auto line_room = [&](size_t bytes) {
        if (bytes <= listing_block_bytes)
            return output.room_for(bytes);
        long_line.resize(bytes);
        return long_line.data();
    };
    const auto line_done = [&](char* line, size_t bytes) {
        if (line == long_line.data())
            output.put(std::string_view(line, bytes));
        else
            output.wrote(bytes);
    };
    {
        char* const room = line_room(line_width + 1);
        std::memset(room, ' ', line_width);
        column_line line(room);
        for (size_t column = 0; column < text_column_count; ++column)
            line.cell(text_header[column], static_cast<uint32_t>(text_header[column].size()), widths[column]);
        line_done(room, line.end());
    }
    const auto number_cell = [&widths](column_line& line, size_t column, std::optional<uint32_t> value) {
        if (!value) {
            line.cell("-", 1, 1, widths[column]);
            return;
        }
        char* const text = line.next();
        const auto length = static_cast<size_t>(std::to_chars(text, text + 10, *value).ptr - text);
        line.end_cell(length, static_cast<uint32_t>(length), widths[column]);
    };
    const auto general_line = [&](const record_view& record, const text_row& row) {
        const table_facts& facts = record.facts;
        const size_t bytes = line_width + row.extra_bytes;
        char* const room = line_room(bytes + 1);
        std::memset(room, ' ', bytes);
        column_line line(room);
        const char drive[] = {record.drive, ':'};
        line.cell(drive, 2, 2, widths[0]);
        {
            char* const path = line.next();
            size_t used = 0;
            std::memcpy(path, record.directory->data(), record.directory->size());
            used = record.directory->size();
            path[used++] = '\\';
            std::memcpy(path + used, record.name.data(), record.name.size());
            line.end_cell(used + record.name.size(), row.path, widths[1]);
        }
        if (record.blank) {
            // "unknown", no records, no fields.
            constexpr std::string_view unknown = "unknown";
            std::memcpy(line.next(), unknown.data(), unknown.size());
            line.end_cell(unknown.size(), static_cast<uint32_t>(unknown.size()), widths[2]);
            *line.next() = '-';
            line.end_cell(1, 1, widths[3]);
            *line.next() = '-';
            line.end_cell(1, 1, widths[4]);
        } else {
            const std::string_view format = table_format_name(facts.format);
            char* const words = line.next();
            std::memcpy(words, format.data(), format.size());
            size_t used = format.size();
            if (!facts.variant.empty()) {
                words[used++] = ' ';
                std::memcpy(words + used, facts.variant.data(), facts.variant.size());
                used += facts.variant.size();
            }
            line.end_cell(used, row.format, widths[2]);
            number_cell(line, 3, facts.records);
            number_cell(line, 4,
                        facts.fields.empty() ? std::nullopt : std::optional(static_cast<uint32_t>(facts.fields.size())));
        }
        number_cell(line, 5, record.size());
        if (stamp.make(record.modified()))
            line.cell(stamp.text().data(), dos_timestamp_length, dos_timestamp_length, widths[6]);
        else
            line.cell("-", 1, 1, widths[6]);
        {
            char* const names = line.next();
            size_t used = 0;
            for (size_t companion = 0; companion < record.companions.size(); ++companion) {
                if (companion > 0)
                    names[used++] = ' ';
                const std::string& name = record.companions[companion].name;
                std::memcpy(names + used, name.data(), name.size());
                used += name.size();
            }
            line.end_cell(used, row.companions, widths[7]);
        }
        if (record.deleted || !facts.notes.empty()) {
            scratch.clear();
            append_notes(scratch, record);
            line.cell(scratch, row.notes, widths[8]);
        }
        line_done(room, line.end());
    };
    // A table whose header said nothing, with nothing noted and no
    // companions, whose name is its 8.3 name in ASCII and whose directory's
    // path is ASCII, has its columns at the same bytes in every line: the
    // line starts as its directory's lines all do, its 8.3 name is copied
    // as the entry holds it, the spaces behind it included, and the cells
    // behind the path are written after it.
    std::array<size_t, text_column_count> column_starts{};
    for (size_t column = 1; column < text_column_count; ++column)
        column_starts[column] = column_starts[column - 1] + widths[column - 1] + 2;
    const bool blank_lines_fit = line_width + 1 <= listing_block_bytes;
    // Such lines of one directory start the same up to the modified cell:
    // that start is made once, the directory's spaces, drive, path and
    // fixed cells, and copied into each line before its name and size.
    std::string blank_start(column_starts[6], ' ');
    const catalogued_drive* start_drive = nullptr;
    uint32_t start_directory = 0;
    // Whether the name's twelve bytes, spaces included, may reach the format cell.
    bool name_may_reach_format = true;
    const auto put_fixed_cells = [&](char* line) {
        std::memcpy(line + column_starts[2], "unknown", 7);
        line[column_starts[3]] = '-';
        line[column_starts[4]] = '-';
    };
    const auto blank_line = [&](const catalogued_drive& drive, const table_row& table) {
        const std::string& directory = drive.paths[table.directory];
        if (start_drive != &drive || start_directory != table.directory) {
            start_drive = &drive;
            start_directory = table.directory;
            std::fill(blank_start.begin(), blank_start.end(), ' ');
            blank_start[0] = static_cast<char>('A' + drive.drive);
            blank_start[1] = ':';
            std::memcpy(blank_start.data() + column_starts[1], directory.data(), directory.size());
            blank_start[column_starts[1] + directory.size()] = '\\';
            put_fixed_cells(blank_start.data());
            name_may_reach_format =
                column_starts[1] + directory.size() + 1 + entry_name_size + 1 + entry_ext_size > column_starts[2];
        }
        char* const line = output.room_for(line_width + 1);
        std::memcpy(line, blank_start.data(), column_starts[6]);
        char* const path = line + column_starts[1] + directory.size() + 1;
        const uint8_t* entry = drive.scan.tree_buffer.data() + table.table;
        std::memcpy(path, entry + entry_field::name, entry_name_size);
        if (table.ascii_extension > 0) {
            path[table.ascii_base] = '.';
            std::memcpy(path + table.ascii_base + 1, entry + entry_field::ext, entry_ext_size);
        }
        if (name_may_reach_format)
            put_fixed_cells(line);
        std::to_chars(line + column_starts[5], line + column_starts[5] + 10, load_le32(entry, entry_field::file_size));
        size_t end = column_starts[6];
        if (stamp.make(entry_modified(entry))) {
            std::memcpy(line + end, stamp.text().data(), dos_timestamp_length);
            end += dos_timestamp_length;
        } else {
            line[end++] = '-';
        }
        line[end] = '\n';
        output.wrote(end + 1);
    };
    index = 0;
    for (const auto& drive : drives)
        for (const table_row& table : drive->rows) {
            const text_row& row = rows[index++];
            if (table.facts == none_noted && table.companion_count == 0 && table.deleted == none_noted &&
                table.ascii_name && row.extra_bytes == 0 && blank_lines_fit)
                blank_line(*drive, table);
            else
                general_line(record_view(*drive, table), row);
        }
}

// Whether one of an 8.3 entry's eleven name bytes is first or second, each
// byte tested for both as two words: for a name of printable ASCII, whose
// text is those bytes less the spaces that fill them.
bool entry_name_holds(const uint8_t* entry, uint8_t first, uint8_t second)
{
    constexpr uint64_t ones = 0x0101010101010101u, high_bits = 0x8080808080808080u;
    const auto holds = [](uint64_t word, uint8_t byte) {
        const uint64_t differences = word ^ (ones * byte);
        return ((differences - ones) & ~differences & high_bits) != 0;
    };
    const uint64_t name = load_le64(entry, entry_field::name);
    const uint64_t extension = uint64_t{load_le16(entry, entry_field::ext)} | uint64_t{entry[entry_field::ext + 2]} << 16 |
                               0x2020202020000000u;  // spaces behind it
    return holds(name, first) || holds(name, second) || holds(extension, first) || holds(extension, second);
}

// Whether a CSV field of the text is quoted: it holds a comma, a quote or a line end.
bool needs_quotes(std::string_view text)
{
    return std::ranges::any_of(text, [](char character) {
        return character == ',' || character == '"' || character == '\r' || character == '\n';
    });
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
void put_csv_field(listing_output& out, std::string_view text)
{
    if (!needs_quotes(text)) {
        out.put(text);
        return;
    }
    out.put('"');
    for (const char character : text) {
        out.put(character);
        if (character == '"')
            out.put('"');
    }
    out.put('"');
}

// The columns a catalog of deleted tables adds, after the others.
void put_deleted_cells(listing_output& out, const record_view& record)
{
    if (!record.deleted) {
        out.put(",false,,,,"sv);
        return;
    }
    const catalog_deleted& deleted = *record.deleted;
    out.put(",true,"sv);
    out.put(deleted.name_lost_first ? "true,"sv : "false,"sv);
    out.put(deleted.first_from_long_name ? "true,"sv : "false,"sv);
    out.put(deleted_state_name(deleted.fate.state));
    out.put(',');
    if (deleted.fate.overwritten_by)
        put_csv_field(out, *deleted.fate.overwritten_by);
}

void put_number_or_empty(listing_output& out, const std::optional<uint32_t>& value)
{
    if (value)
        out.put_number(*value);
}

void put_csv_facts(listing_output& out, const table_facts& facts);

// The end of a CSV row of a table whose header said nothing, with no
// companions and no notes.
constexpr std::string_view blank_csv_end = ",unknown,,,,,,,,,false,0,,\r\n"sv;

// Such a row from its path on, in one room of row_bytes: its path needs no quotes.
void put_blank_csv_row(listing_output& out, const record_view& record, last_stamp& stamp,
                       size_t row_bytes)
{
    char* const start = out.room_for(row_bytes);
    char* at = start;
    const auto copy = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    copy(*record.directory);
    *at++ = '\\';
    copy(record.name);
    *at++ = ',';
    at = listing_output::put_decimal(at, record.size());
    *at++ = ',';
    if (stamp.make(record.modified()))
        copy(stamp.text());
    copy(blank_csv_end);
    out.wrote(static_cast<size_t>(at - start));
}

void write_csv(const drive_list& drives, bool deleted, listing_output& out)
{
    out.put("drive,path,size,modified,format,variant,file_type,records,record_size,header_size,block_kib,updated,"
            "code_page,encrypted,fields,companions,notes"sv);
    out.put(deleted ? ",deleted,name_lost_first,first_from_long_name,state,overwritten_by\r\n"sv : "\r\n"sv);
    std::string cell;
    last_stamp stamp;
    const std::string* directory = nullptr;  // the last one looked at
    bool directory_plain = true;             // it needs no quotes
    const auto write_row = [&](const record_view& record, bool ascii_name) {
        const table_facts& facts = record.facts;
        // Only the path, the variant, the companions and the notes can hold a comma or a quote.
        out.put(record.drive);
        out.put(',');
        if (record.directory != directory) {
            directory = record.directory;
            directory_plain = !needs_quotes(*directory);
        }
        // A name of printable ASCII holds no line end.
        const bool plain_path = directory_plain && (ascii_name ? !entry_name_holds(record.entry, ',', '"')
                                                               : !needs_quotes(record.name));
        const size_t row_bytes = record.directory->size() + 1 + record.name.size() + 1 + 10 + 1 + dos_timestamp_length +
            blank_csv_end.size();
        if (record.blank && record.companions.empty() && !record.deleted && !deleted && plain_path &&
            row_bytes <= listing_block_bytes) {
            put_blank_csv_row(out, record, stamp, row_bytes);
            return;
        }
        if (plain_path) {
            out.put(*record.directory);
            out.put('\\');
            out.put(record.name);
        } else {
            cell.clear();
            record.append_path(cell);
            put_csv_field(out, cell);
        }
        out.put(',');
        out.put_number(record.size());
        out.put(',');
        if (stamp.make(record.modified()))
            out.put(stamp.text());
        if (record.blank)
            // A header that said nothing: every fact of it at once.
            out.put(",unknown,,,,,,,,,false,0,"sv);
        else
            put_csv_facts(out, facts);
        if (!record.companions.empty()) {
            cell.clear();
            append_companions(cell, record);
            put_csv_field(out, cell);
        }
        out.put(',');
        if (record.deleted || !facts.notes.empty()) {
            cell.clear();
            append_notes(cell, record);
            put_csv_field(out, cell);
        }
        if (deleted)
            put_deleted_cells(out, record);
        out.put("\r\n"sv);
    };
    for (const auto& drive : drives)
        for (const table_row& row : drive->rows)
            write_row(record_view(*drive, row), !row.name_kept && row.ascii_name);
}

// The header's facts from the format to the field count, each after a comma, and the comma after them.
void put_csv_facts(listing_output& out, const table_facts& facts)
{
    out.put(',');
    out.put(table_format_name(facts.format));
    out.put(',');
    put_csv_field(out, facts.variant);
    const auto widened = [](const auto& value) { return value ? std::optional<uint32_t>(*value) : std::nullopt; };
    out.put(',');
    put_number_or_empty(out, widened(facts.file_type));
    out.put(',');
    put_number_or_empty(out, facts.records);
    out.put(',');
    put_number_or_empty(out, facts.record_size);
    out.put(',');
    put_number_or_empty(out, facts.header_size);
    out.put(',');
    put_number_or_empty(out, widened(facts.block_kib));
    out.put(',');
    if (facts.updated)
        out.put(*facts.updated);
    out.put(',');
    put_number_or_empty(out, widened(facts.code_page));
    out.put(facts.encrypted ? ",true,"sv : ",false,"sv);
    out.put_number(facts.fields.size());
    out.put(',');
}

void put_number_or_null(listing_output& out, const std::optional<uint32_t>& value)
{
    if (value)
        out.put_number(*value);
    else
        out.put("null"sv);
}

void put_json_string_or_null(listing_output& out, const std::optional<std::string>& text)
{
    if (text)
        out.put_json_string(*text);
    else
        out.put("null"sv);
}

// A DOS date and time as a JSON string (digits, '-', 'T' and ':' alone:
// nothing to escape), or null where they name no moment.
void put_json_dos_timestamp(listing_output& out, const dos_date_time& stamp, last_stamp& last)
{
    if (!last.make(stamp)) {
        out.put("null"sv);
        return;
    }
    out.put(last.json());
}

// Text made UTF-8 here as the inside of a JSON string: as it is when no
// byte of it needs an escape, the most.
// Whether text stands in a JSON string as it is.
bool plain_json(std::string_view text)
{
    return std::ranges::all_of(text, [](char character) {
        const auto byte = static_cast<uint8_t>(character);
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    });
}

void put_json_inside(listing_output& out, std::string_view text)
{
    if (plain_json(text))
        out.put(text);
    else
        put_json_string_inside(text, [&out](std::string_view part) { out.put(part); });
}

// What a JSON record writer keeps from one record to the next.
struct json_record_room {
    last_stamp stamp;
    const std::string* directory = nullptr;  // the last one made JSON
    std::string json_directory;              // its path as the inside of a JSON string
};

void put_companions_json(listing_output& out, const record_view& record, last_stamp& stamp)
{
    for (size_t index = 0; index < record.companions.size(); ++index) {
        const catalog_companion& companion = record.companions[index];
        out.put(index == 0 ? "{\"name\":"sv : ",{\"name\":"sv);
        out.put_json_string(companion.name);
        out.put(",\"size\":"sv);
        out.put_number(companion.size);
        out.put(",\"modified\":"sv);
        put_json_dos_timestamp(out, companion.modified, stamp);
        out.put('}');
    }
}

void put_record_json_end(listing_output& out, const record_view& record);

// One record as an object of the keys in their documented order.
void put_record_json(listing_output& out, const record_view& record, json_record_room& room, bool ascii_name)
{
    const table_facts& facts = record.facts;
    const char drive_key[] = {'{', '"', 'd', 'r', 'i', 'v', 'e', '"', ':', '"', record.drive, '"'};
    if (record.directory != room.directory) {
        room.directory = record.directory;
        room.json_directory.clear();
        put_json_string_inside(*record.directory, [&room](std::string_view part) { room.json_directory += part; });
        room.json_directory += "\\\\";
    }
    constexpr std::string_view path_key = ",\"path\":\""sv, size_key = "\",\"size\":"sv,
                               modified_key = ",\"modified\":"sv;
    const size_t head_bytes = sizeof drive_key + path_key.size() + room.json_directory.size() + record.name.size() +
        size_key.size() + 10 + modified_key.size() + dos_timestamp_length + 2;
    if (head_bytes <= listing_block_bytes &&
        (ascii_name ? !entry_name_holds(record.entry, '"', '\\') : plain_json(record.name))) {
        // The record's start in one room: the drive, the path, the size and the date.
        char* const start = out.room_for(head_bytes);
        char* at = start;
        const auto copy = [&at](std::string_view text) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        };
        copy(std::string_view(drive_key, sizeof drive_key));
        copy(path_key);
        copy(room.json_directory);
        copy(record.name);
        copy(size_key);
        at = listing_output::put_decimal(at, record.size());
        copy(modified_key);
        copy(room.stamp.make(record.modified()) ? room.stamp.json() : "null"sv);
        out.wrote(static_cast<size_t>(at - start));
    } else {
        out.put(std::string_view(drive_key, sizeof drive_key));
        out.put(path_key);
        out.put(room.json_directory);
        put_json_inside(out, record.name);
        out.put(size_key);
        out.put_number(record.size());
        out.put(modified_key);
        put_json_dos_timestamp(out, record.modified(), room.stamp);
    }
    if (record.blank) {
        // A header that said nothing: every fact of it at once.
        constexpr std::string_view blank_facts =
            ",\"format\":\"unknown\",\"variant\":null,\"file_type\":null,\"records\":null,\"record_size\":null,"
            "\"header_size\":null,\"block_kib\":null,\"updated\":null,\"code_page\":null,\"encrypted\":false,"
            "\"fields\":[],\"companions\":["sv;
        if (record.companions.empty() && !record.deleted) {
            // With no companions and nothing deleted, the rest of the
            // record is that, two numbers and the close, in one room.
            constexpr std::string_view blank_end =
                "],\"notes\":[],\"key_fields\":null,\"pages\":null,\"attr\":"sv;
            constexpr std::string_view cluster_key = ",\"cluster\":"sv;
            char* const start = out.room_for(blank_facts.size() + blank_end.size() + 3 + cluster_key.size() + 10 + 1);
            std::memcpy(start, blank_facts.data(), blank_facts.size());
            char* at = start + blank_facts.size();
            std::memcpy(at, blank_end.data(), blank_end.size());
            at = listing_output::put_decimal(at + blank_end.size(), record.attr());
            std::memcpy(at, cluster_key.data(), cluster_key.size());
            at = listing_output::put_decimal(at + cluster_key.size(), record.cluster());
            *at++ = '}';
            out.wrote(static_cast<size_t>(at - start));
            return;
        }
        std::memcpy(out.room_for(blank_facts.size()), blank_facts.data(), blank_facts.size());
        out.wrote(blank_facts.size());
        put_companions_json(out, record, room.stamp);
        out.put("],\"notes\":[],\"key_fields\":null,\"pages\":null,\"attr\":"sv);
        put_record_json_end(out, record);
        return;
    }
    out.put(",\"format\":\""sv);
    // The format names and the variants are plain words.
    out.put(table_format_name(facts.format));
    out.put("\",\"variant\":"sv);
    if (facts.variant.empty())
        out.put("null"sv);
    else
        out.put_json_string(facts.variant);
    const auto widened = [](const auto& value) { return value ? std::optional<uint32_t>(*value) : std::nullopt; };
    out.put(",\"file_type\":"sv);
    put_number_or_null(out, widened(facts.file_type));
    out.put(",\"records\":"sv);
    put_number_or_null(out, facts.records);
    out.put(",\"record_size\":"sv);
    put_number_or_null(out, facts.record_size);
    out.put(",\"header_size\":"sv);
    put_number_or_null(out, facts.header_size);
    out.put(",\"block_kib\":"sv);
    put_number_or_null(out, widened(facts.block_kib));
    out.put(",\"updated\":"sv);
    put_json_string_or_null(out, facts.updated);
    out.put(",\"code_page\":"sv);
    put_number_or_null(out, widened(facts.code_page));
    out.put(facts.encrypted ? ",\"encrypted\":true,\"fields\":["sv : ",\"encrypted\":false,\"fields\":["sv);
    for (size_t index = 0; index < facts.fields.size(); ++index) {
        const table_field& field = facts.fields[index];
        out.put(index == 0 ? "{\"name\":"sv : ",{\"name\":"sv);
        out.put_json_string(field.name);
        out.put(",\"type\":"sv);
        out.put_json_string(field.type);
        out.put(",\"size\":"sv);
        out.put_number(field.size);
        if (field.decimals) {
            out.put(",\"decimals\":"sv);
            out.put_number(*field.decimals);
        }
        out.put('}');
    }
    out.put("],\"companions\":["sv);
    put_companions_json(out, record, room.stamp);
    out.put("],\"notes\":["sv);
    for (size_t index = 0; index < facts.notes.size(); ++index) {
        if (index > 0)
            out.put(',');
        out.put_json_string(note_text(facts.notes[index]));
    }
    // The keys only some formats have, and the directory entry's own.
    out.put("],\"key_fields\":"sv);
    put_number_or_null(out, widened(facts.key_fields));
    out.put(",\"pages\":"sv);
    put_number_or_null(out, facts.pages);
    out.put(",\"attr\":"sv);
    put_record_json_end(out, record);
}

// The keys of the directory entry from its attribute byte's value on, and
// a deleted table's, to the record's end.
void put_record_json_end(listing_output& out, const record_view& record)
{
    out.put_number(record.attr());
    out.put(",\"cluster\":"sv);
    out.put_number(record.cluster());
    if (record.deleted) {
        const catalog_deleted& deleted = *record.deleted;
        out.put(deleted.name_lost_first ? ",\"deleted\":true,\"name_lost_first\":true"sv
                                        : ",\"deleted\":true,\"name_lost_first\":false"sv);
        out.put(deleted.first_from_long_name ? ",\"first_from_long_name\":true,\"state\":"sv
                                             : ",\"first_from_long_name\":false,\"state\":"sv);
        out.put_json_string(deleted_state_name(deleted.fate.state));
        if (deleted.fate.overwritten_by) {
            out.put(",\"overwritten_by\":"sv);
            out.put_json_string(*deleted.fate.overwritten_by);
        }
    }
    out.put('}');
}

void put_drive_json(listing_output& out, const catalogued_drive& drive)
{
    const char drive_key[] = {'{', '"', 'd', 'r', 'i', 'v', 'e', '"', ':', '"', static_cast<char>('A' + drive.drive), '"'};
    out.put(std::string_view(drive_key, sizeof drive_key));
    out.put(",\"tables\":["sv);
    json_record_room room;
    for (size_t index = 0; index < drive.rows.size(); ++index) {
        if (index > 0)
            out.put(',');
        const table_row& row = drive.rows[index];
        // A name of the entry's own printable ASCII.
        put_record_json(out, record_view(drive, row), room, !row.name_kept && row.ascii_name);
    }
    out.put("]}"sv);
}

}  // namespace

void catalog_record::append_path(std::string& out) const
{
    if (directory)
        out += *directory;
    out += '\\';
    out += name;
}

std::string catalog_record::path() const
{
    std::string text;
    append_path(text);
    return text;
}

namespace {

// Sorts keys by their high 32 bits (a first cluster), keys of one cluster
// kept in their order: a radix sort of at most 11 bits a pass, as few passes
// as the highest cluster needs, the bits shared evenly among them; a few
// keys are sorted whole.
void sort_by_cluster(std::vector<uint64_t>& keys)
{
    if (keys.size() < 256) {
        std::ranges::sort(keys);
        return;
    }
    uint64_t highest = 0;
    for (const uint64_t key : keys)
        highest = std::max(highest, key);
    const auto cluster_bits = static_cast<unsigned>(std::bit_width(highest >> 32));
    if (cluster_bits == 0)
        return;
    constexpr unsigned most_digit_bits = 11;
    const unsigned passes = (cluster_bits + most_digit_bits - 1) / most_digit_bits;
    const unsigned digit_bits = (cluster_bits + passes - 1) / passes;
    const uint64_t digit_mask = (uint64_t{1} << digit_bits) - 1;
    std::vector<uint64_t> sorted(keys.size());
    std::array<uint32_t, size_t{1} << most_digit_bits> starts;
    for (unsigned shift = 32; shift < 32 + cluster_bits; shift += digit_bits) {
        std::fill_n(starts.begin(), digit_mask + 1, 0u);
        for (const uint64_t key : keys)
            ++starts[key >> shift & digit_mask];
        uint32_t total = 0;
        for (size_t digit = 0; digit <= digit_mask; ++digit)
            total += std::exchange(starts[digit], total);
        for (const uint64_t key : keys)
            sorted[starts[key >> shift & digit_mask]++] = key;
        keys.swap(sorted);
    }
}

// Scans drive and reads what the catalog says of each of its tables into read.
open_result read_drive(program& p, uint8_t drive, catalog_choice choice, std::string& err,
                       catalog_progress& progress, catalogued_drive& read)
{
    scan_options options = p.scanning;
    options.deepest_level = every_level;
    options.long_names = choice.long_names;
    // Companions are files of any extension: the scan keeps every file.
    options.tables.every_file = true;
    options.deleted = choice.deleted;
    read.drive = drive;
    const open_result opened = scan_drive(p.dos, drive, options, progress, read.volume, read.scan);
    if (opened.outcome != open_outcome::opened)
        return opened;
    note_scan(p.dos, drive, read.volume, read.scan, options, p.notes_told, err);
    read.codes.emplace(p.pc.loaded_code_page);
    const catalog_names& name_of =
        read.name_of.emplace(catalog_names{read.scan, p.pc.loaded_code_page, *read.codes, choice.long_names});
    if (choice.deleted)
        read.fates = judge_deleted_files(
            read.volume, p.dos, drive, read.scan,
            [&](uint32_t record) { return is_table(read.scan.tree_buffer.data() + record, p.scanning.tables); },
            name_of);
    // The rows in tree order first; then the tables' first bytes and
    // chains in the order of their first clusters, so that the reads go
    // through the disk, and a FAT32 FAT's windows, once.
    table_grouping here;
    walk_lists(read.scan, name_of, [&](uint32_t list, const std::string& path) {
        group_tables(read.scan, list, p.scanning.tables, here);
        if (here.size() == 0)
            return;
        const auto directory = static_cast<uint32_t>(read.paths.size());
        read.paths.push_back(path);
        for (size_t group = 0; group < here.size(); ++group)
            describe_entries(read, name_of, directory, here.tables[group], here.companions_of(group));
    });
    // Each table with bytes to read as its first cluster above its place in
    // tree order: one number sorts both ways. An empty file has no header.
    std::vector<uint64_t> by_cluster;
    by_cluster.reserve(read.rows.size());
    for (uint32_t index = 0; index < read.rows.size(); ++index) {
        const uint8_t* entry = read.scan.tree_buffer.data() + read.rows[index].table;
        if (load_le32(entry, entry_field::file_size) != 0)
            by_cluster.push_back(uint64_t{entry_first_cluster(entry, read.volume.layout.fat_bits)} << 32 | index);
    }
    sort_by_cluster(by_cluster);
    read.sectors = drive_sectors_of(p.dos, drive, read.volume.extended_reads ? read_form::fat32_extended : read_form::large_packet);
    uint32_t tables_read = 0;
    for (const uint64_t key : by_cluster) {
        const auto index = static_cast<uint32_t>(key);
        describe_header(read, p.dos, p.pc.loaded_code_page, read.rows[index]);
        progress.table_read(++tables_read);
    }
    if (tables_read < read.rows.size())
        progress.table_read(static_cast<uint32_t>(read.rows.size()));
    hint_code_page(read.facts, p.pc.loaded_code_page, static_cast<char>('A' + drive), err);
    return opened;
}

}  // namespace

open_result catalog_drive(program& p, uint8_t drive, catalog_choice choice, std::vector<catalog_record>& records,
                          std::string& err, catalog_progress& progress)
{
    auto read = std::make_unique<catalogued_drive>();
    const open_result opened = read_drive(p, drive, choice, err, progress, *read);
    if (opened.outcome != open_outcome::opened)
        return opened;
    records.reserve(records.size() + read->rows.size());
    std::vector<std::shared_ptr<const std::string>> paths;
    for (const std::string& path : read->paths)
        paths.push_back(std::make_shared<const std::string>(path));
    for (const table_row& row : read->rows) {
        const record_view view(*read, row);
        catalog_record& record = records.emplace_back();
        record.drive = view.drive;
        record.directory = paths[row.directory];
        record.name = view.name;
        record.size = view.size();
        record.modified = view.modified();
        record.attr = view.attr();
        record.cluster = view.cluster();
        record.facts = view.facts;
        record.companions.assign(view.companions.begin(), view.companions.end());
        if (view.deleted)
            record.deleted = *view.deleted;
    }
    return opened;
}

int catalog_volume(program& p, catalog_format format, text_sink& out, std::string& err, catalog_choice choice,
                   catalog_progress& progress)
{
    int status = status_catalogued;
    drive_list drives;
    // JSON is written drive by drive as each is read, in blocks.
    const bool json = format == catalog_format::json;
    listing_output output(out);
    if (json && choice.all_drives)
        output.put("{\"drives\":["sv);
    bool first_drive = true;
    // One drive's records, or its failure.
    const auto catalog_one = [&](uint8_t drive) {
        auto read = std::make_unique<catalogued_drive>();
        const open_result opened = read_drive(p, drive, choice, err, progress, *read);
        const char letter = static_cast<char>('A' + drive);
        if (json && !std::exchange(first_drive, false))
            output.put(',');
        if (opened.outcome != open_outcome::opened) {
            status = status_catalog_unreadable;
            err += volume_failure_message(drive, opened);
            if (json) {
                output.put("{\"drive\":"sv);
                output.put_json_string(std::string_view(&letter, 1));
                output.put(",\"error\":"sv);
                output.put_json_string(volume_failure_words(opened));
                output.put('}');
            }
        } else if (json) {
            put_drive_json(output, *read);
        } else {
            // What only the reading needed goes before the drive waits to be written.
            read->volume.fat_table = {};
            read->volume.fat_windows = {};
            read->scan.cluster_read = {};
            read->header_room = {};
            read->sectors.reset();
            read->fates = {};
            drives.push_back(std::move(read));
        }
    };
    if (!choice.all_drives) {
        catalog_one(get_current_drive(p.dos));
    } else {
        for (uint8_t drive = 0; drive < p.dos.drives.size(); ++drive)
            if (p.dos.drives[drive])
                catalog_one(drive);
    }
    switch (format) {
    case catalog_format::none:
    case catalog_format::text:
        write_text(drives, output);
        break;
    case catalog_format::csv:
        write_csv(drives, choice.deleted, output);
        break;
    case catalog_format::json:
        if (choice.all_drives)
            output.put("]}"sv);
        output.put('\n');
        break;
    }
    // A sink that fails is told by its own means.
    (void)output.finish();
    return status;
}
