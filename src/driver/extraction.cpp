// Extraction: the drives asked for, scanned with every file kept; the
// directories the --from paths pick, with everything below them; in each,
// every table and its companions, read through their chains and handed to
// the target with their names made safe for the host. A host folder is made
// only when a file goes into it, and dated once everything below it is done.
#include "driver/extraction.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "driver/deleted_files.hpp"
#include "driver/host_names.hpp"
#include "driver/json_text.hpp"
#include "driver/listing.hpp"
#include "driver/scan_drive.hpp"
#include "driver/short_image.hpp"
#include "driver/table_groups.hpp"
#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"
#include "volume/entry_lists.hpp"
#include "volume/file_runs.hpp"

namespace {

// A --from path taken apart: the drive it names, if it names one, and the
// directory names below the root.
struct from_path {
    std::string text;
    std::optional<uint8_t> drive;
    std::vector<std::string> names;
    bool found = false;
};

from_path parse_from_path(const std::string& text)
{
    from_path path{.text = text, .drive = std::nullopt, .names = {}};
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = rest[0];
        if (letter >= 'A' && letter <= 'Z')
            path.drive = static_cast<uint8_t>(letter - 'A');
        else if (letter >= 'a' && letter <= 'z')
            path.drive = static_cast<uint8_t>(letter - 'a');
        if (path.drive)
            rest.remove_prefix(2);
    }
    while (!rest.empty()) {
        const size_t separator = std::min(rest.find_first_of("\\/"), rest.size());
        const std::string_view name = rest.substr(0, separator);
        if (!name.empty() && name != ".")
            path.names.emplace_back(name);
        rest.remove_prefix(std::min(separator + 1, rest.size()));
    }
    return path;
}

bool is_directory_record(const tree_scan& scan, uint32_t record)
{
    return scan.tree_buffer[record + entry_field::attr] == directory_attr;
}

uint32_t child_list(const tree_scan& scan, uint32_t record)
{
    const uint32_t child = load_le32(scan.tree_buffer.data(), record + child_list_offset);
    assert(child < scan.tree_free);
    return child;
}

const uint8_t* entry_at(const tree_scan& scan, uint32_t record)
{
    return scan.tree_buffer.data() + record;
}

// A drive as the extraction reads it: its own volume and tree, apart from
// the browser's.
struct scanned_drive {
    volume_state volume;
    tree_scan scan;
    std::unordered_map<uint32_t, deleted_file_fate> fates;  // of the deleted files, with --deleted
};

// Whether a file is read at all: a live one always; a deleted one when its
// run is free, or with --deleted=all when it is overwritten. An unknown
// one has no run to read.
bool will_read(const scanned_drive& drive, const extraction_choice& choice, uint32_t record)
{
    const auto fate = drive.fates.find(record);
    if (fate == drive.fates.end())
        return true;
    return fate->second.state == deleted_state::recoverable ||
        (fate->second.state == deleted_state::overwritten && choice.deleted_all);
}

// Whether a --from name names the directory of record: by its 8.3 name as
// the listings and the pick file write it, or by its long name. For a
// deleted directory '?' or '_' stands for its first letter, lost or back.
bool names_directory(const tree_scan& scan, const code_page& page, std::string_view name, uint32_t record)
{
    const uint8_t* entry = entry_at(scan, record);
    if (same_folded(name, to_utf8(page, entry_name(entry))) || same_folded(name, to_utf8(page, reported_name(entry))))
        return true;
    const deleted_record* deleted = deleted_record_of(scan, record);
    if (deleted && deleted->name_lost_first && !name.empty() && (name[0] == '?' || name[0] == '_')) {
        std::string stood_in = entry_name(entry);
        stood_in[0] = name[0];
        if (same_folded(name, to_utf8(page, stood_in)))
            return true;
    }
    const std::string* long_name = long_name_of(scan, record);
    return long_name && same_folded(name, *long_name);
}

// The lists a drive's --from paths pick, and those on the way down to them.
struct picked_lists {
    bool every_list = false;
    std::unordered_set<uint32_t> picked;
    std::unordered_set<uint32_t> on_the_way;
};

// Follows each path that applies to drive from the root; a path that finds
// no directory stays unfound.
picked_lists pick_lists(const tree_scan& scan, const code_page& page, uint8_t drive, std::vector<from_path>& paths)
{
    picked_lists lists;
    lists.every_list = paths.empty();
    for (from_path& path : paths) {
        if (path.drive && *path.drive != drive)
            continue;
        // The live directory of a name where there is one; else every
        // deleted one of that name (there are only deleted ones with --deleted).
        std::vector<uint32_t> reached{0};
        std::vector<uint32_t> way{0};
        for (const std::string& name : path.names) {
            std::vector<uint32_t> next;
            for (const uint32_t list : reached) {
                std::vector<uint32_t> deleted;
                bool live = false;
                for (uint32_t record = list; is_directory_record(scan, record) && !live;
                     record += static_cast<uint32_t>(entry_size)) {
                    if (!names_directory(scan, page, name, record))
                        continue;
                    live = deleted_record_of(scan, record) == nullptr;
                    if (live)
                        next.push_back(child_list(scan, record));
                    else
                        deleted.push_back(child_list(scan, record));
                }
                if (!live)
                    next.insert(next.end(), deleted.begin(), deleted.end());
            }
            reached = std::move(next);
            way.insert(way.end(), reached.begin(), reached.end());
        }
        if (reached.empty())
            continue;
        path.found = true;
        lists.picked.insert(reached.begin(), reached.end());
        lists.on_the_way.insert(way.begin(), way.end());
    }
    return lists;
}

// The files of a list to extract, each once, in the groups' order, with
// the table each belongs to.
struct chosen_file {
    uint32_t record;
    uint32_t table;
};

std::vector<chosen_file> chosen_files(const tree_scan& scan, const table_types& tables, uint32_t list)
{
    std::vector<chosen_file> files;
    std::unordered_set<uint32_t> seen;
    for (const table_group& group : group_tables(scan, list, tables)) {
        if (seen.insert(group.table).second)
            files.push_back({group.table, group.table});
        for (const uint32_t companion : group.companions)
            if (seen.insert(companion).second)
                files.push_back({companion, group.table});
    }
    return files;
}

uint32_t file_size_of(const uint8_t* entry)
{
    return load_le32(entry, entry_field::file_size);
}

// Visits the directories to extract from, in tree order: enter(record,
// list, picked) for each directory on the way to a picked one or inside
// one, the root first (its record unused); leave() once everything below it is done.
// The walk keeps its own stack, so any depth costs no recursion.
template <typename enter_visit, typename leave_visit>
void walk_picked(const tree_scan& scan, const picked_lists& lists, enter_visit&& enter, leave_visit&& leave)
{
    struct open_list {
        uint32_t next;
        bool picked;
    };
    const bool root_picked = lists.every_list || lists.picked.contains(0);
    if (!root_picked && !lists.on_the_way.contains(0))
        return;
    enter(uint32_t{0}, uint32_t{0}, root_picked);
    std::vector<open_list> open{{0, root_picked}};
    while (!open.empty()) {
        const uint32_t record = open.back().next;
        if (!is_directory_record(scan, record)) {
            open.pop_back();
            leave();
            continue;
        }
        open.back().next += static_cast<uint32_t>(entry_size);
        const uint32_t list = child_list(scan, record);
        const bool picked = open.back().picked || lists.picked.contains(list);
        if (!picked && !lists.on_the_way.contains(list))
            continue;
        enter(record, list, picked);
        open.push_back({list, picked});
    }
}

// "4.2 MiB", "512 bytes".
std::string size_text(uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct tallies {
    uint64_t tables = 0;  // tables written
    uint64_t files = 0;   // files written, tables and companions
    uint64_t bytes = 0;
    uint64_t existing = 0;  // not written: the name was taken
    uint64_t short_files = 0;
    uint64_t failed = 0;        // not written: a folder or a write failed, a read error
    uint64_t deleted = 0;       // deleted files written
    uint64_t deleted_left = 0;  // deleted files not written: overwritten (without --deleted=all) or unknown
    uint64_t files_total = 0;
    uint64_t bytes_total = 0;
    uint64_t files_done = 0;
    uint64_t bytes_done = 0;
    bool incomplete = false;  // something went wrong besides the files (a drive, a --from path)
    bool stopped = false;     // a write failed on the host, or a stop was asked for: nothing more is tried
};

// One directory on the walk's path, and its folder on the host once made.
struct open_directory {
    uint32_t record = 0;  // its entry in its parent's list; unused for the root
    uint32_t list = 0;
    bool picked = false;
    std::string dos_path;   // "C:\STOCK": the listings' 8.3 path
    std::string host_name;  // its name in its parent's host folder
    std::string host_path;  // "out/C/STOCK"
    std::vector<std::string> notes;
    std::optional<host_folder> folder;
    bool folder_failed = false;
    std::string folder_words;
    folder_names names;  // given out in its host folder
    // The host names its live files and directories claimed on entering it,
    // before any deleted one asks, with the notes that go with them.
    std::unordered_map<uint32_t, std::pair<std::string, std::vector<std::string>>> live_names;
};

struct drive_extraction {
    program& p;
    const extraction_choice& choice;
    extraction_target& target;
    extraction_report& report;
    tallies& counts;
    uint8_t drive;
    scanned_drive& scanned;
    const picked_lists& lists;
    std::vector<open_directory> path;

    std::string letter() const { return std::string(1, static_cast<char>('A' + drive)); }

    // A record's 8.3 name as the listings show it, a lost first letter as '?'.
    std::string dos_name_of(uint32_t record) const
    {
        const std::string name = entry_name(entry_at(scanned.scan, record));
        if (first_letter_lost(scanned.scan, record))
            return name_with_stand_in(name, '?',
                                      [this](std::string_view rest) { return to_utf8(p.pc.loaded_code_page, rest); });
        return to_utf8(p.pc.loaded_code_page, name);
    }

    // The host name of a record in the folder of directory, made safe and kept apart from the others.
    std::string host_name_of(open_directory& directory, uint32_t record, std::vector<std::string>& notes)
    {
        const auto live = directory.live_names.find(record);
        if (live != directory.live_names.end()) {
            notes.insert(notes.end(), live->second.second.begin(), live->second.second.end());
            return live->second.first;
        }
        return claim_name(directory, record, notes);
    }

    // Claims the live files to be written in directory, and then its live
    // subdirectories on the walk, in the order the walk comes to them: so
    // their names are the ones they get without --deleted.
    void claim_live_names(open_directory& directory, const std::vector<chosen_file>& files)
    {
        const auto claim_live = [&](uint32_t record) {
            if (deleted_record_of(scanned.scan, record))
                return;
            std::vector<std::string> notes;
            std::string name = claim_name(directory, record, notes);
            directory.live_names.emplace(record, std::make_pair(std::move(name), std::move(notes)));
        };
        for (const chosen_file& file : files)
            claim_live(file.record);
        for (uint32_t record = directory.list; is_directory_record(scanned.scan, record);
             record += static_cast<uint32_t>(entry_size)) {
            const uint32_t list = child_list(scanned.scan, record);
            if (directory.picked || lists.picked.contains(list) || lists.on_the_way.contains(list))
                claim_live(record);
        }
    }

    std::string claim_name(open_directory& directory, uint32_t record, std::vector<std::string>& notes)
    {
        const uint8_t* entry = entry_at(scanned.scan, record);
        const std::string long_name =
            choice.long_names ? windows_name(scanned.scan, p.pc.loaded_code_page, record) : "";
        // A first letter a deletion took is '_' on the host.
        std::string short_name = reported_name(entry);
        if (first_letter_lost(scanned.scan, record))
            short_name[0] = '_';
        const host_name safe =
            !long_name.empty() ? host_long_name(long_name) : host_short_name(p.pc.loaded_code_page, short_name);
        bool renamed = false;
        std::string name = directory.names.claim(safe.name, renamed);
        if (safe.made_safe || renamed) {
            const std::string shown = !long_name.empty() ? long_name : dos_name_of(record);
            notes.push_back("name made safe: " + shown + " written as " + name);
        }
        return name;
    }

    void enter(uint32_t record, uint32_t list, bool picked)
    {
        open_directory directory;
        directory.record = record;
        directory.list = list;
        directory.picked = picked;
        if (path.empty()) {
            directory.dos_path = letter() + ":";
            std::string folder = choice.folder_text;
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            directory.host_path = folder + "/" + letter();
        } else {
            open_directory& parent = path.back();
            directory.dos_path = parent.dos_path + "\\" + dos_name_of(record);
            directory.host_name = host_name_of(parent, record, directory.notes);
            directory.host_path = parent.host_path + "/" + directory.host_name;
        }
        path.push_back(std::move(directory));
        const std::vector<chosen_file> files =
            picked ? chosen_files(scanned.scan, p.scanning.tables, list) : std::vector<chosen_file>{};
        claim_live_names(path.back(), files);
        for (const chosen_file& file : files)
            extract_file(file);
    }

    void leave()
    {
        open_directory& directory = path.back();
        if (directory.folder) {
            std::optional<dos_stamp> modified;
            if (path.size() > 1)
                modified = entry_write_stamp(entry_at(scanned.scan, directory.record));
            target.close_folder(*directory.folder, modified);
        }
        path.pop_back();
    }

    // The host folder of the directory at depth, and of those above it, made when not yet made.
    bool make_folders(size_t depth)
    {
        open_directory& directory = path[depth];
        if (directory.folder)
            return true;
        if (directory.folder_failed)
            return false;
        folder_result made;
        if (depth == 0) {
            made = target.open_drive(drive);
        } else {
            if (!make_folders(depth - 1)) {
                directory.folder_failed = true;
                directory.folder_words = path[depth - 1].folder_words;
                return false;
            }
            made = target.make_folder(*path[depth - 1].folder, directory.host_name);
        }
        if (made.result.outcome != target_outcome::done) {
            directory.folder_failed = true;
            directory.folder_words = directory.host_path + ": " + made.result.words;
            target.tell(directory.folder_words);
            return false;
        }
        directory.folder = made.folder;
        return true;
    }

    void extract_file(const chosen_file& file)
    {
        if (counts.stopped)
            return;
        if (target.stop_requested()) {
            counts.stopped = true;
            target.tell("interrupted; extraction stopped");
            return;
        }
        open_directory& directory = path.back();
        const uint8_t* entry = entry_at(scanned.scan, file.record);
        const std::string dos_path = directory.dos_path + "\\" + dos_name_of(file.record);
        std::vector<std::string> notes;
        const std::string name = host_name_of(directory, file.record, notes);
        const std::string host_path = directory.host_path + "/" + name;
        const uint32_t size = file_size_of(entry);
        const uint32_t first_cluster = entry_first_cluster(entry, scanned.volume.layout.fat_bits);
        const std::optional<dos_stamp> modified = entry_write_stamp(entry);
        bool written = false;
        std::string sha256;
        const uint64_t bytes_before = counts.bytes_done;
        const auto fate = scanned.fates.find(file.record);
        const bool deleted = fate != scanned.fates.end();
        if (deleted && !deleted_notes(fate->second, host_path, notes)) {
            ++counts.deleted_left;
            if (choice.manifest)
                append_manifest_line(entry, dos_path, host_path, size, first_cluster, false, "", file.table, notes);
            return;
        }

        if (!make_folders(path.size() - 1)) {
            notes.push_back("not written: " + directory.folder_words);
            ++counts.failed;
        } else if (const target_result begun = target.begin_file(*directory.folder, name);
                   begun.outcome != target_outcome::done) {
            refuse(begun, host_path, notes);
        } else {
            bool stop_asked = false;
            const file_sink sink = [&](std::span<const uint8_t> bytes) {
                if (target.stop_requested()) {
                    stop_asked = true;
                    return false;
                }
                if (!target.write(bytes))
                    return false;
                counts.bytes_done += bytes.size();
                target.progress(counts.files_done, counts.files_total, counts.bytes_done, counts.bytes_total);
                return true;
            };
            // A deleted file's chain is gone: its bytes are the run from its first cluster.
            const file_read_result read = deleted
                ? read_cluster_run(scanned.volume, p.dos, drive, first_cluster, size, sink)
                : read_file_runs(scanned.volume, p.dos, drive, first_cluster, size, sink);
            if (read.end == file_end::read_error || read.end == file_end::sink_stopped) {
                const target_result dropped = target.abandon_file();
                std::string words = read.end == file_end::read_error ? read_error_words(read.error_value)
                    : stop_asked                                     ? std::string("interrupted")
                                                                     : dropped.words;
                if (read.end == file_end::sink_stopped) {
                    counts.stopped = true;
                    target.tell(host_path + ": " + words + "; extraction stopped");
                } else {
                    target.tell(host_path + ": " + words + ", not written");
                }
                notes.push_back(words + ", not written");
                ++counts.failed;
            } else {
                if (!modified)
                    notes.push_back("impossible date, time of copying kept");
                const file_result finished = target.finish_file(modified);
                if (finished.result.outcome != target_outcome::done) {
                    refuse(finished.result, host_path, notes);
                } else {
                    written = true;
                    sha256 = finished.sha256;
                    ++counts.files;
                    if (deleted)
                        ++counts.deleted;
                    counts.bytes += read.bytes_read;
                    if (file.record == file.table)
                        ++counts.tables;
                    if (read.end != file_end::size_reached) {
                        ++counts.short_files;
                        const std::string note =
                            "short: " + std::to_string(read.bytes_read) + " of " + std::to_string(size) + " bytes";
                        notes.push_back(note);
                        notes.emplace_back(file_end_words(read.end));
                        target.tell(host_path + ": " + note + " (" + std::string(file_end_words(read.end)) + ")");
                    }
                }
            }
        }
        ++counts.files_done;
        counts.bytes_done = bytes_before + size;
        target.progress(counts.files_done, counts.files_total, counts.bytes_done, counts.bytes_total);
        if (choice.manifest)
            append_manifest_line(entry, dos_path, host_path, size, first_cluster, written, sha256, file.table, notes);
    }

    // The notes of a deleted file, and whether it is written: a recoverable
    // one is; an overwritten one only with --deleted=all, as its clusters now
    // are; an unknown one never. One that isn't is told.
    bool deleted_notes(const deleted_file_fate& fate, const std::string& host_path, std::vector<std::string>& notes)
    {
        const std::string owner = fate.overwritten_by ? letter() + ":" + *fate.overwritten_by : "";
        switch (fate.state) {
        case deleted_state::recoverable:
            notes.emplace_back("deleted; assumed contiguous");
            return true;
        case deleted_state::overwritten:
            if (choice.deleted_all) {
                notes.emplace_back("deleted; assumed contiguous");
                notes.push_back("overwritten: these bytes belong to " +
                                (owner.empty() ? std::string("a chain no entry names") : owner));
                return true;
            }
            notes.push_back("deleted; overwritten" + (owner.empty() ? "" : " by " + owner) + ", not written");
            target.tell(host_path + ": deleted and overwritten" + (owner.empty() ? "" : " by " + owner) +
                        ", not written (--deleted=all writes its clusters as they are now)");
            return false;
        case deleted_state::unknown:
            break;
        }
        notes.emplace_back("deleted; its clusters unknown, not written");
        target.tell(host_path + ": deleted, its clusters unknown, not written");
        return false;
    }

    static std::string read_error_words(uint16_t error_value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "read error # %X", unsigned{error_value});
        return text;
    }

    void refuse(const target_result& refusal, const std::string& host_path, std::vector<std::string>& notes)
    {
        if (refusal.outcome == target_outcome::exists) {
            ++counts.existing;
            notes.emplace_back("exists, not written");
            const std::string why = refusal.words.empty() ? "" : " (" + refusal.words + ")";
            target.tell(host_path + ": exists" + why + ", not written");
        } else {
            ++counts.failed;
            notes.push_back(refusal.words + ", not written");
            target.tell(host_path + ": " + refusal.words + ", not written");
        }
    }

    void append_manifest_line(const uint8_t* entry, const std::string& dos_path, const std::string& host_path,
                              uint32_t size, uint32_t first_cluster, bool written, const std::string& sha256,
                              uint32_t table, const std::vector<std::string>& notes)
    {
        std::string& out = report.manifest;
        out += "{\"drive\":";
        append_json_string(out, letter());
        out += ",\"dos_path\":";
        append_json_string(out, dos_path);
        out += ",\"host_path\":";
        append_json_string(out, host_path);
        out += ",\"size\":" + std::to_string(size) + ",\"modified\":";
        if (const std::optional<std::string> text =
                dos_timestamp(load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time)))
            append_json_string(out, *text);
        else
            out += "null";
        out += ",\"first_cluster\":" + std::to_string(first_cluster) + ",\"sha256\":";
        if (written)
            append_json_string(out, sha256);
        else
            out += "null";
        out += ",\"table\":";
        append_json_string(out, path.back().dos_path + "\\" + dos_name_of(table));
        out += std::string(",\"written\":") + (written ? "true" : "false") + ",\"notes\":[";
        // The notes of the folders above it: a name made safe on the way.
        bool first = true;
        const auto add_note = [&](const std::string& note) {
            if (!first)
                out += ',';
            first = false;
            append_json_string(out, note);
        };
        for (const open_directory& directory : path)
            for (const std::string& note : directory.notes)
                add_note(note);
        for (const std::string& note : notes)
            add_note(note);
        out += "]}\n";
    }
};

// The number of files and bytes a drive's extraction will take.
void count_files(const scanned_drive& drive, const extraction_choice& choice, const table_types& tables,
                 const picked_lists& lists, tallies& counts)
{
    const tree_scan& scan = drive.scan;
    walk_picked(
        scan, lists,
        [&](uint32_t, uint32_t list, bool picked) {
            if (!picked)
                return;
            for (const chosen_file& file : chosen_files(scan, tables, list)) {
                if (!will_read(drive, choice, file.record))
                    continue;
                ++counts.files_total;
                counts.bytes_total += file_size_of(entry_at(scan, file.record));
            }
        },
        [] {});
}

// Scans drive and extracts what its paths pick.
void extract_drive(program& p, uint8_t drive, const extraction_choice& choice, extraction_target& target,
                   extraction_report& report, std::vector<from_path>& paths, tallies& counts)
{
    scan_options options = p.scanning;
    options.deepest_level = every_level;
    options.tables = table_types{.every_file = true, .count = 0};
    // Long names name the host files, and --from paths may give them.
    options.long_names = true;
    options.deleted = choice.deleted;
    auto read = std::make_unique<scanned_drive>();
    const open_result opened = scan_drive(p.dos, drive, options, target, read->volume, read->scan);
    if (opened.outcome != open_outcome::opened) {
        std::string message = volume_failure_message(drive, opened);
        message.erase(0, message.find_first_not_of('\n'));
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        target.tell(message);
        counts.incomplete = true;
        return;
    }
    if (read->scan.stopped) {
        // Half a tree: nothing of it is taken.
        counts.stopped = true;
        target.tell("interrupted; extraction stopped");
        return;
    }
    std::string notes;
    note_scan(p.dos, drive, read->volume, read->scan, options, p.notes_told, notes);
    for (size_t start = 0; start < notes.size();) {
        const size_t end = std::min(notes.find('\n', start), notes.size());
        if (end > start)
            target.tell(notes.substr(start, end - start));
        start = end + 1;
    }
    if (choice.deleted) {
        // Every deleted file the scan kept is a table or a companion of one;
        // the owners of overwritten runs are named by their 8.3 paths.
        const code_page& page = p.pc.loaded_code_page;
        const tree_scan& scan = read->scan;
        read->fates = judge_deleted_files(
            read->volume, p.dos, drive, scan, [](uint32_t) { return true; },
            [&](uint32_t record) { return to_utf8(page, entry_name(entry_at(scan, record))); });
    }
    const picked_lists lists = pick_lists(read->scan, p.pc.loaded_code_page, drive, paths);
    count_files(*read, choice, p.scanning.tables, lists, counts);
    drive_extraction extraction{p, choice, target, report, counts, drive, *read, lists, {}};
    walk_picked(
        read->scan, lists, [&](uint32_t record, uint32_t list, bool picked) { extraction.enter(record, list, picked); },
        [&] { extraction.leave(); });
}

std::string summary_text(const tallies& counts, const std::string& folder_text)
{
    std::string folder = folder_text;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::string text = counted(counts.tables, "table", "tables") + ", " + counted(counts.files, "file", "files") +
        ", " + size_text(counts.bytes) + " written to " + folder;
    if (counts.existing > 0)
        text += "; " + counted(counts.existing, "exists", "exist") + ", not written";
    if (counts.short_files > 0)
        text += "; " + std::to_string(counts.short_files) + " short";
    if (counts.deleted > 0)
        text += "; " + counted(counts.deleted, "deleted file", "deleted files") + " among them";
    if (counts.deleted_left > 0)
        text += "; " + counted(counts.deleted_left, "deleted file", "deleted files") +
            " overwritten or unknown, not written";
    if (counts.failed > 0)
        text += "; " + counted(counts.failed, "failed", "failed");
    return text;
}

}  // namespace

std::string progress_text(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total)
{
    return std::to_string(files_done) + " of " + counted(files_total, "file", "files") + ", " + size_text(bytes_done) +
        " of " + size_text(bytes_total);
}

int extract_tables(program& p, const extraction_choice& choice, extraction_target& target, extraction_report& report)
{
    std::vector<from_path> paths;
    for (const std::string& text : choice.from)
        paths.push_back(parse_from_path(text));

    // The current drive, or every one; and each drive a path names.
    std::vector<bool> wanted(p.dos.drives.size(), false);
    for (uint8_t drive = 0; drive < p.dos.drives.size(); ++drive)
        wanted[drive] = p.dos.drives[drive] && (choice.all_drives || drive == get_current_drive(p.dos));
    tallies counts;
    for (const from_path& path : paths) {
        if (!path.drive)
            continue;
        if (*path.drive < p.dos.drives.size() && p.dos.drives[*path.drive])
            wanted[*path.drive] = true;
    }
    for (uint8_t drive = 0; drive < p.dos.drives.size() && !counts.stopped; ++drive) {
        if (!wanted[drive])
            continue;
        extract_drive(p, drive, choice, target, report, paths, counts);
    }
    for (const from_path& path : paths) {
        if (path.found || counts.stopped)
            continue;
        if (path.drive && !(*path.drive < p.dos.drives.size() && p.dos.drives[*path.drive]))
            target.tell("--from " + path.text + ": no drive " + static_cast<char>('A' + *path.drive));
        else
            target.tell("--from " + path.text + ": no such directory");
        counts.incomplete = true;
    }
    if (!choice.manifest)
        report.summary = summary_text(counts, choice.folder_text);
    const bool whole =
        !counts.incomplete && !counts.stopped && counts.existing == 0 && counts.short_files == 0 && counts.failed == 0;
    return whole ? status_extracted : status_extraction_incomplete;
}
