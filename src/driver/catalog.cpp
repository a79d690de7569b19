// The catalog: one scan that keeps every file, then for each table of each
// directory its header's facts, its chain's length and its companions,
// written as text, CSV or JSON. Only the first bytes of a table are read.
#include "driver/catalog.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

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

    std::string operator()(uint32_t record) const
    {
        if (long_names)
            if (std::string name = windows_name(scan, page, record); !name.empty())
                return name;
        const std::string name = entry_name(scan.tree_buffer.data() + record);
        if (first_letter_lost(scan, record))
            return name_with_stand_in(name, '?', [this](std::string_view rest) { return to_utf8(page, rest); });
        return to_utf8(page, name);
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
        for (uint32_t record = here.list; scan.tree_buffer[record + attr_offset] == directory_attr;
             record += static_cast<uint32_t>(entry_size))
            children.push_back(record);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({load_le32(scan.tree_buffer.data(), *child + child_list_offset),
                               here.path + '\\' + name_of(*child)});
    }
}

// One drive as the catalog reads it.
struct catalogued_drive {
    uint8_t drive = 0;
    volume_state volume;
    tree_scan scan;
    std::unordered_map<uint32_t, deleted_file_fate> fates;  // of the deleted tables
};

std::optional<std::string> entry_modified(const uint8_t* entry)
{
    return dos_timestamp(load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time));
}

// The table's first bytes through its chain (a deleted table's: through
// the clusters after its first): what the header needs of them.
table_facts read_facts(catalogued_drive& drive, dos_state& dos, uint32_t cluster, uint32_t size, bool deleted)
{
    const auto read_bytes = [&](const file_sink& sink, uint64_t limit) {
        return deleted ? read_cluster_run(drive.volume, dos, drive.drive, cluster, size, sink, limit)
                       : read_file_runs(drive.volume, dos, drive.drive, cluster, size, sink, limit);
    };
    std::vector<uint8_t> bytes;
    const file_sink keep = [&bytes](std::span<const uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    };
    const uint32_t cluster_bytes = uint32_t{bytes_per_sector(drive.volume)} * sectors_per_cluster(drive.volume);
    const uint32_t first = std::max(fixed_header_bytes, std::min(cluster_bytes, first_read_bytes));
    file_read_result read = read_bytes(keep, first);
    const uint32_t wanted = header_bytes_wanted(bytes, size);
    if (read.end == file_end::size_reached && wanted > bytes.size()) {
        bytes.clear();
        read = read_bytes(keep, wanted);
    }
    table_facts facts = read_table_header(bytes, size);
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
        facts.note(note_kind::truncated, "the chain holds " + std::to_string(chain.bytes_read) + " bytes of " +
                                             std::to_string(size) + " (" + std::string(file_end_words(chain.end)) +
                                             ")");
    return facts;
}

catalog_record describe_table(catalogued_drive& drive, dos_state& dos, const catalog_names& name_of,
                              const std::string& directory, const table_group& group)
{
    const uint8_t* entry = drive.scan.tree_buffer.data() + group.table;
    catalog_record record;
    record.drive = static_cast<char>('A' + drive.drive);
    record.path = directory + '\\' + name_of(group.table);
    record.size = load_le32(entry, entry_field::file_size);
    record.modified = entry_modified(entry);
    record.attr = entry[entry_field::attr];
    record.cluster = entry_first_cluster(entry, drive.volume.fat_bits);
    if (const deleted_record* deleted = deleted_record_of(drive.scan, group.table)) {
        const auto fate = drive.fates.find(group.table);
        record.deleted = catalog_deleted{deleted->name_lost_first, deleted->first_from_long_name,
                                         fate != drive.fates.end() ? fate->second : deleted_file_fate{}};
    }
    // What lies in an overwritten table's clusters now is another file's.
    if (!record.deleted || record.deleted->fate.state == deleted_state::recoverable)
        record.facts = read_facts(drive, dos, record.cluster, record.size, record.deleted.has_value());
    for (table_field& field : record.facts.fields)
        field.name = to_utf8(name_of.page, field.name);
    std::vector<std::string> extensions;
    for (const uint32_t companion : group.companions) {
        const uint8_t* companion_entry = drive.scan.tree_buffer.data() + companion;
        record.companions.push_back({name_of(companion), load_le32(companion_entry, entry_field::file_size),
                                     entry_modified(companion_entry)});
        extensions.push_back(trimmed(companion_entry + entry_field::ext, 3));
    }
    check_companions(record.facts, extensions);
    return record;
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

std::string number_or_dash(const std::optional<uint32_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

std::string format_words(const table_facts& facts)
{
    std::string words(table_format_name(facts.format));
    if (!facts.variant.empty())
        words += ' ' + facts.variant;
    return words;
}

// A deleted table's state in words: "deleted, overwritten by \\NEW.TXT".
std::string deleted_words(const catalog_record& record)
{
    if (!record.deleted)
        return {};
    std::string words = "deleted, " + std::string(deleted_state_name(record.deleted->fate.state));
    if (record.deleted->fate.overwritten_by)
        words += " by " + *record.deleted->fate.overwritten_by;
    return words;
}

std::string joined_notes(const catalog_record& record)
{
    const table_facts& facts = record.facts;
    std::string text = deleted_words(record);
    for (const table_note& note : facts.notes)
        text += (text.empty() ? "" : "; ") + note_text(note);
    return text;
}

std::string joined_companions(const catalog_record& record)
{
    std::string text;
    for (const catalog_companion& companion : record.companions)
        text += (text.empty() ? "" : " ") + companion.name;
    return text;
}

void write_text(const std::vector<catalog_record>& records, std::string& out)
{
    std::vector<std::vector<std::string>> rows{
        {"DRIVE", "PATH", "FORMAT", "RECORDS", "FIELDS", "SIZE", "MODIFIED", "COMPANIONS", "NOTES"}};
    for (const catalog_record& record : records) {
        const table_facts& facts = record.facts;
        rows.push_back({std::string(1, record.drive) + ':', record.path, format_words(facts),
                        number_or_dash(facts.records),
                        facts.fields.empty() ? "-" : std::to_string(facts.fields.size()), std::to_string(record.size),
                        record.modified.value_or("-"), joined_companions(record), joined_notes(record)});
    }
    append_aligned_rows(rows, out);
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

std::string optional_text(const std::optional<uint32_t>& value)
{
    return value ? std::to_string(*value) : "";
}

// The columns a catalog of deleted tables adds, after the others.
std::vector<std::string> deleted_cells(const catalog_record& record)
{
    if (!record.deleted)
        return {"false", "", "", "", ""};
    const catalog_deleted& deleted = *record.deleted;
    return {"true", deleted.name_lost_first ? "true" : "false", deleted.first_from_long_name ? "true" : "false",
            std::string(deleted_state_name(deleted.fate.state)), deleted.fate.overwritten_by.value_or("")};
}

void write_csv(const std::vector<catalog_record>& records, bool deleted, std::string& out)
{
    out += "drive,path,size,modified,format,variant,file_type,records,record_size,header_size,block_kib,updated,"
           "code_page,encrypted,fields,companions,notes";
    out += deleted ? ",deleted,name_lost_first,first_from_long_name,state,overwritten_by\r\n" : "\r\n";
    for (const catalog_record& record : records) {
        const table_facts& facts = record.facts;
        std::vector<std::string> cells = {
            std::string(1, record.drive),
            record.path,
            std::to_string(record.size),
            record.modified.value_or(""),
            std::string(table_format_name(facts.format)),
            facts.variant,
            facts.file_type ? std::to_string(*facts.file_type) : "",
            optional_text(facts.records),
            optional_text(facts.record_size),
            optional_text(facts.header_size),
            facts.block_kib ? std::to_string(*facts.block_kib) : "",
            facts.updated.value_or(""),
            facts.code_page ? std::to_string(*facts.code_page) : "",
            facts.encrypted ? "true" : "false",
            std::to_string(facts.fields.size()),
            joined_companions(record),
            joined_notes(record),
        };
        if (deleted) {
            const std::vector<std::string> more = deleted_cells(record);
            cells.insert(cells.end(), more.begin(), more.end());
        }
        std::string line;
        for (size_t index = 0; index < cells.size(); ++index)
            line += (index == 0 ? "" : ",") + csv_field(cells[index]);
        out += line + "\r\n";
    }
}

using nlohmann::ordered_json;

template <typename number>
ordered_json or_null(const std::optional<number>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json record_json(const catalog_record& record)
{
    const table_facts& facts = record.facts;
    ordered_json fields = ordered_json::array();
    for (const table_field& field : facts.fields) {
        ordered_json one = {{"name", field.name}, {"type", field.type}, {"size", field.size}};
        if (field.decimals)
            one["decimals"] = *field.decimals;
        fields.push_back(std::move(one));
    }
    ordered_json companions = ordered_json::array();
    for (const catalog_companion& companion : record.companions)
        companions.push_back(
            {{"name", companion.name}, {"size", companion.size}, {"modified", or_null(companion.modified)}});
    ordered_json notes = ordered_json::array();
    for (const table_note& note : facts.notes)
        notes.push_back(note_text(note));
    ordered_json one = {
        {"drive", std::string(1, record.drive)},
        {"path", record.path},
        {"size", record.size},
        {"modified", or_null(record.modified)},
        {"format", table_format_name(facts.format)},
        {"variant", facts.variant.empty() ? ordered_json(nullptr) : ordered_json(facts.variant)},
        {"file_type", or_null(facts.file_type)},
        {"records", or_null(facts.records)},
        {"record_size", or_null(facts.record_size)},
        {"header_size", or_null(facts.header_size)},
        {"block_kib", or_null(facts.block_kib)},
        {"key_fields", or_null(facts.key_fields)},
        {"pages", or_null(facts.pages)},
        {"updated", or_null(facts.updated)},
        {"code_page", or_null(facts.code_page)},
        {"encrypted", facts.encrypted},
        {"fields", std::move(fields)},
        {"companions", std::move(companions)},
        {"notes", std::move(notes)},
        {"attr", record.attr},
        {"cluster", record.cluster},
    };
    if (record.deleted) {
        const catalog_deleted& deleted = *record.deleted;
        one["deleted"] = true;
        one["name_lost_first"] = deleted.name_lost_first;
        one["first_from_long_name"] = deleted.first_from_long_name;
        one["state"] = deleted_state_name(deleted.fate.state);
        if (deleted.fate.overwritten_by)
            one["overwritten_by"] = *deleted.fate.overwritten_by;
    }
    return one;
}

ordered_json drive_json(const std::string& drive, std::span<const catalog_record> records)
{
    ordered_json tables = ordered_json::array();
    for (const catalog_record& record : records)
        tables.push_back(record_json(record));
    return {{"drive", drive}, {"tables", std::move(tables)}};
}

}  // namespace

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
    walk_lists(read->scan, name_of, [&](uint32_t list, const std::string& path) {
        for (const table_group& group : group_tables(read->scan, list, p.scanning.tables)) {
            records.push_back(describe_table(*read, p.dos, name_of, path, group));
            progress.table_read(static_cast<uint32_t>(records.size()));
        }
    });
    hint_code_page(records, first, p.pc.loaded_code_page, static_cast<char>('A' + drive), err);
    return opened;
}

int catalog_volume(program& p, catalog_format format, std::string& out, std::string& err, catalog_choice choice,
                   catalog_progress& progress)
{
    int status = status_catalogued;
    std::vector<catalog_record> records;
    ordered_json drives = ordered_json::array();
    // One drive's records, or its failure.
    const auto catalog_one = [&](uint8_t drive) {
        const size_t first = records.size();
        const open_result opened = catalog_drive(p, drive, choice, records, err, progress);
        const std::string letter(1, static_cast<char>('A' + drive));
        if (opened.outcome != open_outcome::opened) {
            status = status_catalog_unreadable;
            err += volume_failure_message(drive, opened);
            drives.push_back({{"drive", letter}, {"error", volume_failure_words(opened)}});
        } else if (format == catalog_format::json) {
            drives.push_back(drive_json(letter, std::span(records).subspan(first)));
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
        const ordered_json document = choice.all_drives ? ordered_json{{"drives", std::move(drives)}} : drives.front();
        // Names are shown through the code page, so they are UTF-8 already.
        out += document.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + '\n';
        break;
    }
    return status;
}
