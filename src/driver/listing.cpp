// Listing a volume for scripts: every directory and table of the arena,
// walked depth-first once, written as a tree, as paths or as JSON. Each
// path is its parent's path and one more name, so the cost follows the size
// of what is written. Names are shown as UTF-8 through the code page, so no
// byte of a name reaches the output as a control code.
#include "driver/listing.hpp"

#include <algorithm>
#include <cassert>
#include <span>
#include <string_view>

#include "driver/deleted_files.hpp"
#include "driver/json_text.hpp"
#include "driver/scan_drive.hpp"
#include "driver/short_image.hpp"
#include "fat/directory_entries.hpp"
#include "fat/dos_time.hpp"
#include "fat/little_endian.hpp"
#include "pc/code_page.hpp"
#include "volume/entry_lists.hpp"

namespace {

void trim_right(std::string& text)
{
    text.erase(text.find_last_not_of(' ') + 1);
}

std::string trimmed_field(const uint8_t* field, size_t length)
{
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// One directory as the walk meets it.
struct listed_directory {
    uint32_t entry;       // its record in its parent's list; unused for the root
    uint32_t list;        // its own entry list
    uint32_t level;       // 0 for the root, 1 for the directories in it
    bool last;            // no directory follows it in its parent's list
    bool has_children;    // its list holds a directory
    uint32_t tables;      // its first table (or the terminator)
    uint32_t tables_end;  // the terminator: every record between is a table
    // The path below the drive ("" for the root, "\\STOCK\\SOUTH"), and the
    // bars that the tree draws in front of its connector, each as UTF-8.
    const std::string& path;
    const std::string& bars;
};

bool is_directory(const tree_scan& scan, uint32_t record)
{
    return scan.tree_buffer[record + entry_field::attr] == directory_attr;
}

// The list that begins at list ends where the next list in the arena
// begins; the last ends at tree_free. Its last record is the terminator.
uint32_t list_end(const tree_scan& scan, uint32_t list)
{
    const auto next = std::upper_bound(scan.list_starts.begin(), scan.list_starts.end(), list);
    return next == scan.list_starts.end() ? scan.tree_free : *next;
}

listed_directory describe(const tree_scan& scan, uint32_t entry, uint32_t list, uint32_t level, bool last,
                          const std::string& path, const std::string& bars)
{
    uint32_t first_table = list;
    while (is_directory(scan, first_table))
        first_table += static_cast<uint32_t>(entry_size);
    const uint32_t end = list_end(scan, list);
    assert(end >= first_table + entry_size);
    return {entry, list, level, last, first_table != list, first_table, end - static_cast<uint32_t>(entry_size),
            path,  bars};
}

// How the listing names a directory or table: its 8.3 name through the code
// page, or the name Windows shows where long names are asked for.
struct names {
    const tree_scan& scan;
    const code_page& page;
    bool long_names;

    // The 8.3 name, a first letter a deletion took shown as '?'.
    std::string short_name(uint32_t record) const
    {
        return shown_bytes(record, entry_name(scan.tree_buffer.data() + record));
    }
    // Bytes of the record's name through the code page, its lost first letter as '?'.
    std::string shown_bytes(uint32_t record, std::string_view bytes) const
    {
        if (first_letter_lost(scan, record))
            return name_with_stand_in(bytes, '?', [this](std::string_view rest) { return to_utf8(page, rest); });
        return to_utf8(page, bytes);
    }
    std::string operator()(uint32_t record) const
    {
        if (long_names)
            if (std::string name = windows_name(scan, page, record); !name.empty())
                return name;
        return short_name(record);
    }
};

// Visits every directory of the arena in tree order (a directory, then the
// subtrees of its subdirectories in list order), the root first. The walk
// keeps its own stack, so any depth costs no recursion.
template <typename visit>
void walk_directories(const tree_scan& scan, const names& name_of, visit&& visit_one)
{
    struct open_list {
        uint32_t next;  // the record to look at next
        size_t path_length;
        size_t bars_length;
    };
    std::string path;
    std::string bars;
    visit_one(describe(scan, 0, 0, 0, true, path, bars));
    std::vector<open_list> open{{0, 0, 0}};
    while (!open.empty()) {
        open_list& top = open.back();
        const uint32_t record = top.next;
        if (!is_directory(scan, record)) {
            path.resize(top.path_length);
            bars.resize(top.bars_length);
            open.pop_back();
            continue;
        }
        top.next += static_cast<uint32_t>(entry_size);
        const uint32_t child = load_le32(scan.tree_buffer.data(), record + child_list_offset);
        assert(child < scan.tree_free);
        const bool last = !is_directory(scan, record + static_cast<uint32_t>(entry_size));
        const size_t path_length = path.size();
        const size_t bars_length = bars.size();
        path += '\\';
        path += name_of(record);
        const auto level = static_cast<uint32_t>(open.size());
        visit_one(describe(scan, record, child, level, last, path, bars));
        bars += last ? "   " : "│  ";
        open.push_back({child, path_length, bars_length});  // top is not used past this point
    }
}

std::string drive_prefix(uint8_t drive)
{
    return std::string(1, static_cast<char>('A' + drive)) + ':';
}

// One drive's volume and tree, read for the listing alone: the browser's
// state is left as it was.
struct listed_drive {
    uint8_t drive = 0;
    volume_state volume;
    tree_scan scan;
    // With deleted entries the scan keeps every file, so that the owners of
    // their clusters can be found; these are the ones listed.
    table_types tables;
    std::unordered_map<uint32_t, deleted_file_fate> fates;  // of the deleted tables
};

template <typename visit>
void for_each_table(const listed_drive& listed, const listed_directory& directory, visit&& visit_one)
{
    for (uint32_t record = directory.tables; record < directory.tables_end; record += static_cast<uint32_t>(entry_size))
        if (is_table(listed.scan.tree_buffer.data() + record, listed.tables))
            visit_one(record);
}

// What a tree or paths line adds after a deleted entry's name: "  [deleted]"
// for a directory, "  [deleted, recoverable]" or "  [deleted, overwritten by
// C:\NEW.TXT]" for a table.
std::string deleted_mark(const listed_drive& listed, uint32_t record)
{
    if (!deleted_record_of(listed.scan, record))
        return {};
    const auto fate = listed.fates.find(record);
    if (fate == listed.fates.end())
        return "  [deleted]";
    std::string mark = "  [deleted, " + std::string(deleted_state_name(fate->second.state));
    if (fate->second.overwritten_by)
        mark += " by " + drive_prefix(listed.drive) + *fate->second.overwritten_by;
    return mark + ']';
}

void list_tree(const listed_drive& listed, const names& name_of, std::string& out)
{
    walk_directories(listed.scan, name_of, [&](const listed_directory& directory) {
        std::string line;
        if (directory.level == 0)
            line = "(root)\\";
        else
            line = directory.bars + (directory.last ? "└──" : "├──") + name_of(directory.entry);
        trim_right(line);
        if (directory.level > 0)
            line += deleted_mark(listed, directory.entry);
        out += line + '\n';

        // The tables one level in: the bars of the levels above go on, and so
        // does the line down to the first subdirectory.
        std::string indent = directory.bars;
        if (directory.level > 0)
            indent += directory.last ? "   " : "│  ";
        indent += directory.has_children ? "│  " : "   ";
        for_each_table(listed, directory, [&](uint32_t table_record) {
            std::string table = indent + name_of(table_record);
            trim_right(table);
            out += table + deleted_mark(listed, table_record) + '\n';
        });
    });
}

void list_paths(const listed_drive& listed, const names& name_of, std::string& out)
{
    const std::string drive = drive_prefix(listed.drive);
    walk_directories(listed.scan, name_of, [&](const listed_directory& directory) {
        const std::string directory_path = drive + directory.path + '\\';
        out += directory_path + (directory.level > 0 ? deleted_mark(listed, directory.entry) : "") + '\n';
        for_each_table(listed, directory, [&](uint32_t table) {
            out += directory_path + name_of(table) + deleted_mark(listed, table) + '\n';
        });
    });
}

// The document is written as it is walked, in the form and key order that
// nlohmann::json's dump() gives it, without building it in memory first.
// The name Windows shows, as a key beside the 8.3 name, for the records
// that have one other than the 8.3 name.
void append_long_name(std::string& out, const names& name_of, uint32_t record)
{
    if (const std::string name = windows_name(name_of.scan, name_of.page, record); !name.empty()) {
        out += ",\"long_name\":";
        append_json_string(out, name);
    }
}

// What the directory entry says of a file or directory: its size, its last
// write as ISO 8601 (null when DOS stored no possible date), its attribute
// byte and its first cluster.
void append_entry_details(std::string& out, const uint8_t* entry, uint8_t fat_bits)
{
    out += ",\"size\":" + std::to_string(load_le32(entry, entry_field::file_size)) + ",\"modified\":";
    append_json_dos_timestamp(out, load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time));
    out += ",\"attr\":" + std::to_string(disk_attr(entry)) +
        ",\"cluster\":" + std::to_string(entry_first_cluster(entry, fat_bits));
}

// What JSON says of a deleted entry, after its other keys; nothing for a live one.
void append_deleted_details(std::string& out, const listed_drive& listed, uint32_t record)
{
    const deleted_record* deleted = deleted_record_of(listed.scan, record);
    if (!deleted)
        return;
    out += std::string(",\"deleted\":true,\"name_lost_first\":") + (deleted->name_lost_first ? "true" : "false") +
        ",\"first_from_long_name\":" + (deleted->first_from_long_name ? "true" : "false");
    const auto fate = listed.fates.find(record);
    if (fate == listed.fates.end())
        return;
    out += ",\"state\":";
    append_json_string(out, deleted_state_name(fate->second.state));
    if (fate->second.overwritten_by) {
        out += ",\"overwritten_by\":";
        append_json_string(out, drive_prefix(listed.drive) + *fate->second.overwritten_by);
    }
}

// Paths are 8.3, whatever names asks for; long names come as keys of their own.
void list_json(const listed_drive& listed, const names& name_of, std::string& out)
{
    const volume_state& volume = listed.volume;
    const std::string drive = drive_prefix(listed.drive);
    out += "{\"drive\":";
    append_json_string(out, std::string(1, static_cast<char>('A' + listed.drive)));
    out += ",\"volume\":{\"bytes_per_sector\":" + std::to_string(bytes_per_sector(volume)) +
        ",\"sectors_per_cluster\":" + std::to_string(sectors_per_cluster(volume)) +
        ",\"fat_bits\":" + std::to_string(volume.layout.fat_bits) +
        ",\"total_sectors\":" + std::to_string(total_sectors(volume)) + "},\"directories\":[";
    bool first_directory = true;
    const names short_names{name_of.scan, name_of.page, false};
    walk_directories(listed.scan, short_names, [&](const listed_directory& directory) {
        out += first_directory ? "{\"path\":" : ",{\"path\":";
        first_directory = false;
        append_json_string(out, drive + directory.path + '\\');
        if (directory.level > 0)
            append_long_name(out, name_of, directory.entry);
        out += ",\"level\":" + std::to_string(directory.level);
        if (directory.level > 0) {
            append_entry_details(out, listed.scan.tree_buffer.data() + directory.entry, volume.layout.fat_bits);
            append_deleted_details(out, listed, directory.entry);
        }
        out += ",\"tables\":[";
        bool first_table = true;
        for_each_table(listed, directory, [&](uint32_t table) {
            const uint8_t* entry = listed.scan.tree_buffer.data() + table;
            out += first_table ? "{\"name\":" : ",{\"name\":";
            first_table = false;
            append_json_string(out, name_of.shown_bytes(table, trimmed_field(entry + entry_field::name, 8)));
            out += ",\"ext\":";
            append_json_string(out, to_utf8(name_of.page, trimmed_field(entry + entry_field::ext, 3)));
            append_long_name(out, name_of, table);
            append_entry_details(out, entry, volume.layout.fat_bits);
            append_deleted_details(out, listed, table);
            out += '}';
        });
        out += "]}";
    });
    out += "]}\n";
}

// A drive that can't be read, as JSON: {"drive":"D","error":"read error # 408"} and a line end.
void append_drive_error(std::string& out, uint8_t drive, const open_result& opened)
{
    out += "{\"drive\":";
    append_json_string(out, std::string(1, static_cast<char>('A' + drive)));
    out += ",\"error\":";
    append_json_string(out, volume_failure_words(opened));
    out += "}\n";
}

// The listing of drive into out, its notes into err; the volume's result
// says what stopped it when it can't be read, and then nothing is written.
open_result list_one_drive(program& p, uint8_t drive, list_format format, std::string& out, std::string& err,
                           listing_choice choice)
{
    // A listing reads every level; the browser's tree stops where DOS paths do.
    scan_options options = p.scanning;
    options.deepest_level = every_level;
    // JSON always gives the long names; the text formats only when asked.
    options.long_names = format == list_format::json || choice.long_names;
    // The listing wants neither the count nor a stop.
    scan_progress quiet;
    listed_drive listed;
    listed.drive = drive;
    listed.tables = options.tables;
    if (choice.deleted) {
        options.deleted = true;
        options.tables.every_file = true;
    }
    const open_result opened = scan_drive(p.dos, drive, options, quiet, listed.volume, listed.scan);
    if (opened.outcome != open_outcome::opened)
        return opened;
    note_scan(p.dos, drive, listed.volume, listed.scan, options, p.notes_told, err);
    const names name_of{listed.scan, p.pc.loaded_code_page, choice.long_names};
    if (choice.deleted) {
        // JSON paths are 8.3, the others as the names are shown.
        const names owner_names{listed.scan, p.pc.loaded_code_page, choice.long_names && format != list_format::json};
        listed.fates = judge_deleted_files(
            listed.volume, p.dos, drive, listed.scan,
            [&](uint32_t record) { return is_table(listed.scan.tree_buffer.data() + record, listed.tables); },
            [&](uint32_t record) { return owner_names(record); });
    }
    switch (format) {
    case list_format::none:
    case list_format::tree:
        if (choice.all_drives)
            out += drive_prefix(drive) + '\n';
        list_tree(listed, name_of, out);
        break;
    case list_format::paths:
        list_paths(listed, name_of, out);
        break;
    case list_format::json:
        list_json(listed, name_of, out);
        break;
    }
    return opened;
}

}  // namespace

std::string windows_name(const tree_scan& scan, const code_page& page, uint32_t record)
{
    if (const std::string* name = long_name_of(scan, record))
        return *name;
    if (const uint8_t flags = case_flags_of(scan, record); flags != 0)
        return to_utf8(page, entry_name_in_case(scan.tree_buffer.data() + record, flags));
    return {};
}

int list_volume(program& p, list_format format, std::string& out, std::string& err, listing_choice choice)
{
    if (!choice.all_drives) {
        const uint8_t drive = get_current_drive(p.dos);
        const open_result opened = list_one_drive(p, drive, format, out, err, choice);
        if (opened.outcome == open_outcome::opened)
            return status_listed;
        err += volume_failure_message(drive, opened);
        // A script reading the JSON gets the failure as JSON too.
        if (format == list_format::json)
            append_drive_error(out, drive, opened);
        return status_list_unreadable;
    }

    int status = status_listed;
    const bool json = format == list_format::json;
    if (json)
        out += "{\"drives\":[";
    bool first = true;
    for (uint8_t drive = 0; drive < p.dos.drives.size(); ++drive) {
        if (!p.dos.drives[drive])
            continue;
        if (json && !first)
            out += ',';
        first = false;
        std::string document;
        const open_result opened = list_one_drive(p, drive, format, document, err, choice);
        if (opened.outcome != open_outcome::opened) {
            err += volume_failure_message(drive, opened);
            status = status_list_unreadable;
            if (json)
                append_drive_error(document, drive, opened);
        }
        if (json && !document.empty())
            document.pop_back();  // each document's own line end; the whole has one
        out += document;
    }
    if (json)
        out += "]}\n";
    return status;
}
