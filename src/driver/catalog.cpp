// The catalog: one scan that keeps every file, then for each table of each
// directory its header's facts, its chain's length and its companions,
// written as text, CSV or JSON. Only the first bytes of a table are read.
#include "driver/catalog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <span>
#include <utility>

#include "driver/json_text.hpp"
#include "driver/listing.hpp"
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

struct catalog_names {
    const tree_scan& scan;
    const code_page& page;
    bool long_names;

    void append(std::string& out, uint32_t record) const
    {
        if (long_names)
            if (const std::string name = windows_name(scan, page, record); !name.empty()) {
                out += name;
                return;
            }
        char name[12];
        const std::string_view short_name(name, put_entry_name(scan.tree_buffer.data() + record, name));
        if (first_letter_lost(scan, record)) {
            out += name_with_stand_in(std::string(short_name), '?',
                                      [this](std::string_view rest) { return to_utf8(page, rest); });
            return;
        }
        append_utf8(out, page, short_name);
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

// How many records of the scan's lists are tables.
size_t count_tables(const tree_scan& scan, const table_types& tables)
{
    size_t count = 0;
    for (const uint32_t list : scan.list_starts)
        for (uint32_t record = list;
             record + entry_size <= scan.tree_buffer.size() && !ends_list(scan.tree_buffer.data() + record);
             record += static_cast<uint32_t>(entry_size)) {
            const uint8_t* entry = scan.tree_buffer.data() + record;
            count += !is_directory_attr(entry[entry_field::attr]) && is_table(entry, tables) ? 1 : 0;
        }
    return count;
}

// One drive as the catalog reads it.
struct catalogued_drive {
    uint8_t drive = 0;
    volume_state volume;
    tree_scan scan;
    std::vector<uint8_t> header_room;                       // each table's first bytes in turn
    std::unordered_map<uint32_t, deleted_file_fate> fates;  // of the deleted tables
};

dos_date_time entry_modified(const uint8_t* entry)
{
    return {load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time)};
}

// The table's first bytes through its chain (a deleted table's: through
// the clusters after its first): what the header needs of them.
table_facts read_facts(catalogued_drive& drive, dos_state& dos, uint32_t cluster, uint32_t size, bool deleted)
{
    std::vector<uint8_t>& room = drive.header_room;
    const auto read_start = [&](uint32_t limit) {
        if (!deleted)
            return read_file_start(drive.volume, dos, drive.drive, cluster, size, limit, room);
        std::vector<uint8_t> bytes;
        const file_read_result read = read_cluster_run(
            drive.volume, dos, drive.drive, cluster, size,
            [&bytes](std::span<const uint8_t> piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            },
            limit);
        if (room.size() < bytes.size())
            room.resize(bytes.size());
        std::ranges::copy(bytes, room.begin());
        return file_read_result{read.end, bytes.size(), read.error_value};
    };
    const uint32_t cluster_bytes = uint32_t{bytes_per_sector(drive.volume)} * sectors_per_cluster(drive.volume);
    const uint32_t first = std::max(fixed_header_bytes, std::min(cluster_bytes, first_read_bytes));
    file_read_result read = read_start(first);
    const uint32_t wanted = header_bytes_wanted(std::span(room).first(read.bytes_read), size);
    if (read.end == file_end::size_reached && wanted > read.bytes_read)
        read = read_start(wanted);
    table_facts facts = read_table_header(std::span(room).first(read.bytes_read), size);
    if (read.end == file_end::read_error) {
        char words[40];
        std::snprintf(words, sizeof words, "read error # %X", unsigned{read.error_value});
        facts.note(note_kind::header_unreadable, words);
    }
    if (deleted)
        return facts;
    // The chain must hold the whole size, not only the header.
    const file_read_result chain = follow_file_chain(drive.volume, dos, drive.drive, cluster, size);
    if (chain.end != file_end::size_reached)
        facts.note(note_kind::truncated,
                   "the chain holds " + std::to_string(chain.bytes_read) + " bytes of " + std::to_string(size) + " (" +
                       std::string(file_end_words(chain.end)) + ")");
    return facts;
}

// What the directory entries say of a table and its companions, in record
// (made empty), before its first bytes are read.
void describe_entries(const catalogued_drive& drive, const catalog_names& name_of,
                      const std::shared_ptr<const std::string>& directory, const table_group& group,
                      catalog_record& record)
{
    const uint8_t* entry = drive.scan.tree_buffer.data() + group.table;
    record.drive = static_cast<char>('A' + drive.drive);
    record.directory = directory;
    name_of.append(record.name, group.table);
    record.size = load_le32(entry, entry_field::file_size);
    record.modified = entry_modified(entry);
    record.attr = entry[entry_field::attr];
    record.cluster = entry_first_cluster(entry, drive.volume.layout.fat_bits);
    if (const deleted_record* deleted = deleted_record_of(drive.scan, group.table)) {
        const auto fate = drive.fates.find(group.table);
        record.deleted = catalog_deleted{deleted->name_lost_first, deleted->first_from_long_name,
                                         fate != drive.fates.end() ? fate->second : deleted_file_fate{}};
    }
    record.companions.reserve(group.companions.size());
    for (const uint32_t companion : group.companions) {
        const uint8_t* companion_entry = drive.scan.tree_buffer.data() + companion;
        record.companions.push_back(
            {name_of(companion), load_le32(companion_entry, entry_field::file_size), entry_modified(companion_entry)});
    }
}

// The table's own header, and the companions it needs checked against those beside it.
void describe_header(catalogued_drive& drive, dos_state& dos, const code_page& page, const table_group& group,
                     catalog_record& record)
{
    // What lies in an overwritten table's clusters now is another file's.
    if (!record.deleted || record.deleted->fate.state == deleted_state::recoverable)
        record.facts = read_facts(drive, dos, record.cluster, record.size, record.deleted.has_value());
    for (table_field& field : record.facts.fields)
        field.name = to_utf8(page, field.name);
    if (record.facts.needs.empty())
        return;
    std::vector<std::string> extensions;
    extensions.reserve(group.companions.size());
    for (const uint32_t companion : group.companions)
        extensions.push_back(trimmed(drive.scan.tree_buffer.data() + companion + entry_field::ext, 3));
    check_companions(record.facts, extensions);
}

// Where every table of a drive that names its code page names the same one,
// and it isn't the one names are shown through: the user is told.
void hint_code_page(const std::vector<catalog_record>& records, size_t first, const code_page& shown, char drive,
                    std::string& err)
{
    std::optional<uint16_t> agreed;
    for (size_t index = first; index < records.size(); ++index) {
        const std::optional<uint16_t> page = records[index].facts.code_page;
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

void append_number(std::string& out, uint32_t value)
{
    char digits[10];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, end);
}

void append_number_or(std::string& out, const std::optional<uint32_t>& value, std::string_view otherwise)
{
    if (value)
        append_number(out, *value);
    else
        out += otherwise;
}

void append_format_words(std::string& out, const table_facts& facts)
{
    out += table_format_name(facts.format);
    if (!facts.variant.empty()) {
        out += ' ';
        out += facts.variant;
    }
}

// A deleted table's state in words: "deleted, overwritten by \\NEW.TXT".
void append_deleted_words(std::string& out, const catalog_record& record)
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
void append_notes(std::string& out, const catalog_record& record)
{
    const size_t start = out.size();
    append_deleted_words(out, record);
    for (const table_note& note : record.facts.notes) {
        if (out.size() > start)
            out += "; ";
        out += note_text(note);
    }
}

void append_companions(std::string& out, const catalog_record& record)
{
    for (size_t index = 0; index < record.companions.size(); ++index) {
        if (index > 0)
            out += ' ';
        out += record.companions[index].name;
    }
}

void write_text(const std::vector<catalog_record>& records, std::string& out)
{
    text_columns columns{9,
                         {"DRIVE", "PATH", "FORMAT", "RECORDS", "FIELDS", "SIZE", "MODIFIED", "COMPANIONS", "NOTES"}};
    // The path and about 50 bytes more.
    columns.reserve(records.size(), records.empty() ? 0 : records.front().directory->size() + 60);
    std::string& cell = columns.cell();
    for (const catalog_record& record : records) {
        const table_facts& facts = record.facts;
        cell += record.drive;
        cell += ':';
        columns.end_ascii_cell();
        record.append_path(cell);
        columns.end_cell();
        append_format_words(cell, facts);
        columns.end_ascii_cell();
        append_number_or(cell, facts.records, "-");
        columns.end_ascii_cell();
        if (facts.fields.empty())
            cell += '-';
        else
            append_number(cell, static_cast<uint32_t>(facts.fields.size()));
        columns.end_ascii_cell();
        append_number(cell, record.size);
        columns.end_ascii_cell();
        if (!append_dos_timestamp(cell, record.modified.date, record.modified.time))
            cell += '-';
        columns.end_ascii_cell();
        append_companions(cell, record);
        columns.end_cell();
        append_notes(cell, record);
        columns.end_cell();
    }
    columns.append_to(out);
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
void append_csv_field(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char character : text) {
        out += character;
        if (character == '"')
            out += '"';
    }
    out += '"';
}

// The columns a catalog of deleted tables adds, after the others.
void append_deleted_cells(std::string& out, const catalog_record& record)
{
    if (!record.deleted) {
        out += ",false,,,,";
        return;
    }
    const catalog_deleted& deleted = *record.deleted;
    out += ",true,";
    out += deleted.name_lost_first ? "true," : "false,";
    out += deleted.first_from_long_name ? "true," : "false,";
    out += deleted_state_name(deleted.fate.state);
    out += ',';
    if (deleted.fate.overwritten_by)
        append_csv_field(out, *deleted.fate.overwritten_by);
}

void write_csv(const std::vector<catalog_record>& records, bool deleted, std::string& out)
{
    out += "drive,path,size,modified,format,variant,file_type,records,record_size,header_size,block_kib,updated,"
           "code_page,encrypted,fields,companions,notes";
    out += deleted ? ",deleted,name_lost_first,first_from_long_name,state,overwritten_by\r\n" : "\r\n";
    std::string cell;
    for (const catalog_record& record : records) {
        const table_facts& facts = record.facts;
        cell.clear();
        record.append_path(cell);
        // Only the path, the variant, the companions and the notes can hold a comma or a quote.
        out += record.drive;
        out += ',';
        append_csv_field(out, cell);
        out += ',';
        append_number(out, record.size);
        out += ',';
        append_dos_timestamp(out, record.modified.date, record.modified.time);
        out += ',';
        out += table_format_name(facts.format);
        out += ',';
        append_csv_field(out, facts.variant);
        for (const std::optional<uint32_t> number :
             {facts.file_type ? std::optional<uint32_t>(*facts.file_type) : std::nullopt, facts.records,
              facts.record_size, facts.header_size,
              facts.block_kib ? std::optional<uint32_t>(*facts.block_kib) : std::nullopt}) {
            out += ',';
            append_number_or(out, number, "");
        }
        out += ',';
        if (facts.updated)
            out += *facts.updated;
        out += ',';
        append_number_or(out, facts.code_page ? std::optional<uint32_t>(*facts.code_page) : std::nullopt, "");
        out += facts.encrypted ? ",true," : ",false,";
        append_number(out, static_cast<uint32_t>(facts.fields.size()));
        out += ',';
        cell.clear();
        append_companions(cell, record);
        append_csv_field(out, cell);
        out += ',';
        cell.clear();
        append_notes(cell, record);
        append_csv_field(out, cell);
        if (deleted)
            append_deleted_cells(out, record);
        out += "\r\n";
    }
}

void append_number_or_null(std::string& out, const std::optional<uint32_t>& value)
{
    append_number_or(out, value, "null");
}

// One record as an object of the keys in their documented order.
void append_record_json(std::string& out, const catalog_record& record, std::string& path)
{
    const table_facts& facts = record.facts;
    out += "{\"drive\":"sv;
    append_json_string(out, std::string_view(&record.drive, 1));
    out += ",\"path\":"sv;
    path.clear();
    record.append_path(path);
    append_json_string(out, path);
    out += ",\"size\":"sv;
    append_number(out, record.size);
    out += ",\"modified\":"sv;
    append_json_dos_timestamp(out, record.modified.date, record.modified.time);
    out += ",\"format\":"sv;
    append_json_string(out, table_format_name(facts.format));
    out += ",\"variant\":"sv;
    append_json_string_or_null(out, facts.variant.empty() ? std::nullopt : std::optional(facts.variant));
    const auto append_numbers =
        [&out](std::initializer_list<std::pair<std::string_view, std::optional<uint32_t>>> numbers) {
            for (const auto& [key, value] : numbers) {
                out += ",\""sv;
                out += key;
                out += "\":"sv;
                append_number_or_null(out, value);
            }
        };
    const auto widened = [](const auto& value) { return value ? std::optional<uint32_t>(*value) : std::nullopt; };
    append_numbers({{"file_type", widened(facts.file_type)},
                    {"records", facts.records},
                    {"record_size", facts.record_size},
                    {"header_size", facts.header_size},
                    {"block_kib", widened(facts.block_kib)}});
    out += ",\"updated\":"sv;
    append_json_string_or_null(out, facts.updated);
    out += ",\"code_page\":"sv;
    append_number_or_null(out, facts.code_page);
    out += facts.encrypted ? ",\"encrypted\":true,\"fields\":["sv : ",\"encrypted\":false,\"fields\":["sv;
    for (size_t index = 0; index < facts.fields.size(); ++index) {
        const table_field& field = facts.fields[index];
        out += index == 0 ? "{\"name\":"sv : ",{\"name\":"sv;
        append_json_string(out, field.name);
        out += ",\"type\":"sv;
        append_json_string(out, field.type);
        out += ",\"size\":"sv;
        append_number(out, field.size);
        if (field.decimals) {
            out += ",\"decimals\":"sv;
            append_number(out, *field.decimals);
        }
        out += '}';
    }
    out += "],\"companions\":["sv;
    for (size_t index = 0; index < record.companions.size(); ++index) {
        const catalog_companion& companion = record.companions[index];
        out += index == 0 ? "{\"name\":"sv : ",{\"name\":"sv;
        append_json_string(out, companion.name);
        out += ",\"size\":"sv;
        append_number(out, companion.size);
        out += ",\"modified\":"sv;
        append_json_dos_timestamp(out, companion.modified.date, companion.modified.time);
        out += '}';
    }
    out += "],\"notes\":["sv;
    for (size_t index = 0; index < facts.notes.size(); ++index) {
        if (index > 0)
            out += ',';
        append_json_string(out, note_text(facts.notes[index]));
    }
    out += ']';
    // The keys only some formats have, and the directory entry's own.
    append_numbers({{"key_fields", widened(facts.key_fields)}, {"pages", facts.pages}});
    out += ",\"attr\":"sv;
    append_number(out, record.attr);
    out += ",\"cluster\":"sv;
    append_number(out, record.cluster);
    if (record.deleted) {
        const catalog_deleted& deleted = *record.deleted;
        out += deleted.name_lost_first ? ",\"deleted\":true,\"name_lost_first\":true"sv
                                       : ",\"deleted\":true,\"name_lost_first\":false"sv;
        out += deleted.first_from_long_name ? ",\"first_from_long_name\":true,\"state\":"sv
                                            : ",\"first_from_long_name\":false,\"state\":"sv;
        append_json_string(out, deleted_state_name(deleted.fate.state));
        if (deleted.fate.overwritten_by) {
            out += ",\"overwritten_by\":"sv;
            append_json_string(out, *deleted.fate.overwritten_by);
        }
    }
    out += '}';
}

void append_drive_json(std::string& out, std::string_view drive, std::span<const catalog_record> records)
{
    out += "{\"drive\":"sv;
    append_json_string(out, drive);
    out += ",\"tables\":["sv;
    // About what a table without fields takes.
    out.reserve(out.size() + records.size() * 400);
    std::string path;
    for (size_t index = 0; index < records.size(); ++index) {
        if (index > 0)
            out += ',';
        append_record_json(out, records[index], path);
    }
    out += "]}"sv;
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

open_result catalog_drive(program& p, uint8_t drive, catalog_choice choice, std::vector<catalog_record>& records,
                          std::string& err, catalog_progress& progress)
{
    scan_options options = p.scanning;
    options.deepest_level = every_level;
    options.long_names = choice.long_names;
    // Companions are files of any extension: the scan keeps every file.
    options.tables.every_file = true;
    options.deleted = choice.deleted;
    auto read = std::make_unique<catalogued_drive>();
    read->drive = drive;
    const open_result opened = scan_drive(p.dos, drive, options, progress, read->volume, read->scan);
    if (opened.outcome != open_outcome::opened)
        return opened;
    note_scan(p.dos, drive, read->volume, read->scan, options, p.notes_told, err);
    const catalog_names name_of{read->scan, p.pc.loaded_code_page, choice.long_names};
    if (choice.deleted)
        read->fates = judge_deleted_files(
            read->volume, p.dos, drive, read->scan,
            [&](uint32_t record) { return is_table(read->scan.tree_buffer.data() + record, p.scanning.tables); },
            name_of);
    const size_t first = records.size();
    const size_t tables = count_tables(read->scan, p.scanning.tables);
    records.reserve(first + tables);
    // The records in tree order first; then the tables' first bytes and
    // chains in the order of their first clusters, so that the reads go
    // through the disk, and a FAT32 FAT's windows, once.
    std::vector<table_group> groups;
    groups.reserve(tables);
    walk_lists(read->scan, name_of, [&](uint32_t list, const std::string& path) {
        std::vector<table_group> here = group_tables(read->scan, list, p.scanning.tables);
        if (here.empty())
            return;
        const auto directory = std::make_shared<const std::string>(path);
        for (table_group& group : here) {
            describe_entries(*read, name_of, directory, group, records.emplace_back());
            groups.push_back(std::move(group));
        }
    });
    // Each table as its first cluster above its place in tree order: one number sorts both ways.
    std::vector<uint64_t> by_cluster(groups.size());
    for (uint32_t index = 0; index < by_cluster.size(); ++index)
        by_cluster[index] = uint64_t{records[first + index].cluster} << 32 | index;
    std::ranges::sort(by_cluster);
    uint32_t tables_read = 0;
    for (const uint64_t key : by_cluster) {
        const auto index = static_cast<uint32_t>(key);
        describe_header(*read, p.dos, p.pc.loaded_code_page, groups[index], records[first + index]);
        progress.table_read(++tables_read);
    }
    hint_code_page(records, first, p.pc.loaded_code_page, static_cast<char>('A' + drive), err);
    return opened;
}

int catalog_volume(program& p, catalog_format format, std::string& out, std::string& err, catalog_choice choice,
                   catalog_progress& progress)
{
    int status = status_catalogued;
    std::vector<catalog_record> records;
    // JSON is written drive by drive as each is read.
    const bool json = format == catalog_format::json;
    if (json && choice.all_drives)
        out += "{\"drives\":[";
    bool first_drive = true;
    // One drive's records, or its failure.
    const auto catalog_one = [&](uint8_t drive) {
        const size_t first = records.size();
        const open_result opened = catalog_drive(p, drive, choice, records, err, progress);
        const char letter = static_cast<char>('A' + drive);
        if (json && !std::exchange(first_drive, false))
            out += ',';
        if (opened.outcome != open_outcome::opened) {
            status = status_catalog_unreadable;
            err += volume_failure_message(drive, opened);
            if (json) {
                out += "{\"drive\":";
                append_json_string(out, std::string_view(&letter, 1));
                out += ",\"error\":";
                append_json_string(out, volume_failure_words(opened));
                out += '}';
            }
        } else if (json) {
            append_drive_json(out, std::string_view(&letter, 1), std::span(records).subspan(first));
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
        write_text(records, out);
        break;
    case catalog_format::csv:
        write_csv(records, choice.deleted, out);
        break;
    case catalog_format::json:
        if (choice.all_drives)
            out += "]}";
        out += '\n';
        break;
    }
    return status;
}
