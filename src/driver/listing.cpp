// Listing a volume for scripts: every directory and table of the arena,
// walked depth-first once, written as a tree, as paths or as JSON. Each
// path is its parent's path and one more name, so the cost follows the size
// of what is written. Lines are made in place in the output's block, which
// leaves in pieces of 64 KiB as the walk goes. Names are shown as UTF-8
// through the code page, so no byte of a name reaches the output as a
// control code.
#include "driver/listing.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/deleted_files.hpp"
#include "driver/listing_output.hpp"
#include "driver/scan_drive.hpp"
#include "driver/short_image.hpp"
#include "fat/directory_entries.hpp"
#include "fat/dos_time.hpp"
#include "fat/little_endian.hpp"
#include "pc/code_page.hpp"
#include "volume/entry_lists.hpp"

namespace {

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
    std::string_view path;
    std::string_view bars;
};

// A text that grows at its end and is cut back there, as the walk's path and
// bars do once a directory: short pieces are copied in a few wide stores.
class walk_text {
public:
    std::string_view view() const { return {bytes_.data(), length_}; }
    size_t size() const { return length_; }
    void cut(size_t length) { length_ = length; }
    [[gnu::always_inline]] void append(std::string_view piece)
    {
        if (bytes_.size() - length_ < piece.size() || piece.size() > 64) {
            grow_by(piece);
            return;
        }
        copy_short_text(bytes_.data() + length_, piece.data(), piece.size());
        length_ += piece.size();
    }

private:
    void grow_by(std::string_view piece)
    {
        if (bytes_.size() - length_ < piece.size())
            bytes_.resize(std::max(bytes_.size() * 2, length_ + piece.size() + 256));
        std::copy(piece.begin(), piece.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
        length_ += piece.size();
    }
    std::vector<char> bytes_;
    size_t length_ = 0;
};

bool is_directory(const tree_scan& scan, uint32_t record)
{
    return scan.tree_buffer[record + entry_field::attr] == directory_attr;
}

// The list that begins at list ends where the next list in the arena
// begins; the last ends at tree_free. Its last record is the terminator.
// The walk meets the lists mostly in arena order, so the list after the one
// found last (hint, its place in list_starts) is tried before a search.
uint32_t list_end(const tree_scan& scan, uint32_t list, size_t& hint)
{
    const std::vector<uint32_t>& starts = scan.list_starts;
    // The last list that starts at list or before it: a directory without
    // a list of its own points into another's.
    size_t at = hint + 1;
    if (at >= starts.size() || starts[at] != list)
        at = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), list) - starts.begin()) - 1;
    hint = at;
    return at + 1 < starts.size() ? starts[at + 1] : scan.tree_free;
}

listed_directory describe(const tree_scan& scan, uint32_t entry, uint32_t list, uint32_t level, bool last,
                          std::string_view path, std::string_view bars, size_t& hint)
{
    uint32_t first_table = list;
    while (is_directory(scan, first_table))
        first_table += static_cast<uint32_t>(entry_size);
    const uint32_t end = list_end(scan, list, hint);
    assert(end >= first_table + entry_size);
    return {entry, list, level, last, first_table != list, first_table, end - static_cast<uint32_t>(entry_size),
            path,  bars};
}

// Room for a name made in place: 8 + 1 + 3 codes of up to four bytes each,
// each copied as four.
using name_room = std::array<char, listing_output::room_bytes>;
static_assert(12 * 4 + 4 <= listing_output::room_bytes);

constexpr std::string_view last_connector = "└──", connector = "├──";
constexpr std::string_view last_bars = "   ", bars_down = "│  ";

// How the listing names a directory or table: its 8.3 name through the code
// page, or the name Windows shows where long names are asked for. Each name
// is made in a room of the caller's, or is a long name the scan kept.
struct names {
    const tree_scan& scan;
    const utf8_codes& codes;
    const code_page& page;
    bool long_names;
    // What stands between the names of a path: the backslash, or in JSON its escape.
    std::string_view separator = "\\";

    // length bytes of the record from offset, less the spaces that fill
    // them, through the code page into room from used on; lower makes A to Z
    // lower case first, stand_in shows the first byte as '?' (a first letter
    // a deletion took). Returns where the text ends.
    size_t put_field(uint32_t record, size_t offset, size_t length, bool lower, name_room& room, size_t used,
                     bool stand_in = false) const
    {
        const uint8_t* field = scan.tree_buffer.data() + record + offset;
        while (length > 0 && field[length - 1] == ' ')
            --length;
        size_t i = 0;
        if (stand_in && length > 0) {
            room[used++] = '?';
            i = 1;
        }
        for (; i < length; ++i) {
            uint8_t byte = field[i];
            if (lower && byte >= 'A' && byte <= 'Z')
                byte = static_cast<uint8_t>(byte - 'A' + 'a');
            std::memcpy(room.data() + used, codes.bytes[byte].data(), 4);
            used += codes.lengths[byte];
        }
        return used;
    }
    // The name and the extension of a record as two words of eight bytes in
    // disk order, the extension's filled with spaces, when every byte passes
    // as it is; the two fields then go out as they stand, less their spaces.
    // A deleted entry's first byte never passes, so its stand-in is never
    // missed here.
    [[gnu::always_inline]] bool plain_fields(uint32_t record, uint64_t& name, uint64_t& ext) const
    {
        static_assert(entry_field::name == 0 && entry_field::ext == 8, "the fields are the entry's first 11 bytes");
        if constexpr (std::endian::native != std::endian::little)
            return false;
        return codes.passes_as_is(scan.tree_buffer.data() + record, name, ext);
    }
    // How many of a plain field's bytes are left without the spaces it ends in.
    [[gnu::always_inline]] static size_t unfilled_length(uint64_t field)
    {
        // The bytes up to the highest one that isn't a space: 0 when all are.
        const uint64_t not_spaces = field ^ 0x2020202020202020;
        return static_cast<size_t>(64 + 7 - std::countl_zero(not_spaces)) / 8;
    }
    // One field alone (the name or the extension, as JSON gives them), a
    // name's lost first letter as '?'.
    std::string_view field(uint32_t record, size_t offset, size_t length, name_room& room) const
    {
        if (uint64_t name, ext; plain_fields(record, name, ext)) {
            const uint64_t bytes = offset == entry_field::name ? name : ext;
            std::memcpy(room.data(), &bytes, 8);
            return {room.data(), unfilled_length(bytes)};
        }
        const bool stand_in = offset == entry_field::name && first_letter_lost(scan, record);
        return {room.data(), put_field(record, offset, length, false, room, 0, stand_in)};
    }
    // NAME.EXT, or NAME without an extension; flags (case_flag bits) mark
    // the parts shown in lower case; without them a first letter a deletion
    // took shows as '?'.
    [[gnu::always_inline]] std::string_view short_name(uint32_t record, name_room& room, uint8_t flags = 0) const
    {
        if (uint64_t name, ext; flags == 0 && plain_fields(record, name, ext)) {
            const size_t name_length = unfilled_length(name), ext_length = unfilled_length(ext);
            std::memcpy(room.data(), &name, 8);
            room[name_length] = '.';
            std::memcpy(room.data() + name_length + 1, &ext, 8);
            return {room.data(), ext_length == 0 ? name_length : name_length + 1 + ext_length};
        }
        const bool stand_in = flags == 0 && first_letter_lost(scan, record);
        size_t used = put_field(record, entry_field::name, 8, (flags & case_flag::lower_base) != 0, room, 0, stand_in);
        const size_t dot = used++;
        room[dot] = '.';
        const size_t end = put_field(record, entry_field::ext, 3, (flags & case_flag::lower_ext) != 0, room, used);
        return {room.data(), end == used ? dot : end};
    }
    // The name Windows shows for a record: its long name, or an 8.3 name
    // that the case flags mark lower case ("readme.txt"); empty for a plain
    // 8.3 name.
    std::string_view windows_name(uint32_t record, name_room& room) const
    {
        if (const std::string* name = long_name_of(scan, record))
            return *name;
        if (const uint8_t flags = case_flags_of(scan, record); flags != 0)
            return short_name(record, room, flags);
        return {};
    }
    [[gnu::always_inline]] std::string_view operator()(uint32_t record, name_room& room) const
    {
        if (long_names)
            if (const std::string_view name = windows_name(record, room); !name.empty())
                return name;
        return short_name(record, room);
    }
};

// Visits every directory of the arena in tree order (a directory, then the
// subtrees of its subdirectories in list order), the root first. The walk
// keeps its own stack, so any depth costs no recursion; it ends early once
// the output can't be written.
template <typename visit>
void walk_directories(const tree_scan& scan, const names& name_of, const listing_output& output, visit&& visit_one)
{
    name_room room;
    struct open_list {
        uint32_t next;  // the record to look at next
        size_t path_length;
        size_t bars_length;
    };
    walk_text path;
    walk_text bars;
    size_t hint = SIZE_MAX;  // before the first list
    visit_one(describe(scan, 0, 0, 0, true, path.view(), bars.view(), hint));
    std::vector<open_list> open{{0, 0, 0}};
    while (!open.empty() && !output.failed()) {
        open_list& top = open.back();
        const uint32_t record = top.next;
        if (!is_directory(scan, record)) {
            path.cut(top.path_length);
            bars.cut(top.bars_length);
            open.pop_back();
            continue;
        }
        top.next += static_cast<uint32_t>(entry_size);
        const uint32_t child = load_le32(scan.tree_buffer.data(), record + child_list_offset);
        assert(child < scan.tree_free);
        const bool last = !is_directory(scan, record + static_cast<uint32_t>(entry_size));
        const size_t path_length = path.size();
        const size_t bars_length = bars.size();
        path.append(name_of.separator);
        path.append(name_of(record, room));
        const auto level = static_cast<uint32_t>(open.size());
        visit_one(describe(scan, record, child, level, last, path.view(), bars.view(), hint));
        bars.append(last ? last_bars : bars_down);
        open.push_back({child, path_length, bars_length});  // top is not used past this point
    }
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
    bool deleted = false;  // the scan kept deleted entries, and every file with them
};

template <typename visit>
void for_each_table(const listed_drive& listed, const listed_directory& directory, visit&& visit_one)
{
    for (uint32_t record = directory.tables; record < directory.tables_end; record += static_cast<uint32_t>(entry_size))
        if (!listed.deleted || is_table(listed.scan.tree_buffer.data() + record, listed.tables))
            visit_one(record);
}

std::string drive_prefix(uint8_t drive)
{
    return std::string(1, static_cast<char>('A' + drive)) + ':';
}

// A name into the output: copied whole from its room when it was made there.
[[gnu::always_inline]] inline void put_name(listing_output& out, std::string_view name, const name_room& room)
{
    if (name.data() == room.data())
        out.put_room(room, name.size());
    else
        out.put(name);
}

// What a tree or paths line adds after a deleted entry's name: "  [deleted]"
// for a directory, "  [deleted, recoverable]" or "  [deleted, overwritten by
// C:\NEW.TXT]" for a table; nothing for a live one.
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

// The end of a line of the tree or of paths: a deleted entry's mark, then the line end.
[[gnu::always_inline]] inline void end_line(listing_output& out, const listed_drive& listed, uint32_t record)
{
    if (listed.deleted) [[unlikely]]
        out.put(deleted_mark(listed, record));
    out.put('\n');
}

// A line of the tree up to its end: its lead (bars and connectors), then a
// name, less the spaces it would end in (only a long name can end in one).
[[gnu::always_inline]] inline void put_tree_line(listing_output& out, std::initializer_list<std::string_view> lead,
                                                 std::string_view name, const name_room& room)
{
    if (name.empty() || name.back() == ' ') {
        trimmed_line line(out);
        for (const std::string_view part : lead)
            line.put(part);
        line.put(name);
        line.close();
        return;
    }
    for (const std::string_view part : lead)
        out.put(part);
    put_name(out, name, room);
}

void list_tree(const listed_drive& listed, const names& name_of, listing_output& out)
{
    name_room room;
    walk_text table_lead;
    walk_directories(listed.scan, name_of, out, [&](const listed_directory& directory) {
        if (directory.level == 0) {
            out.put("(root)\\\n");
        } else {
            put_tree_line(out, {directory.bars, directory.last ? last_connector : connector},
                          name_of(directory.entry, room), room);
            end_line(out, listed, directory.entry);
        }

        // The tables one level in: the bars of the levels above go on, and so
        // does the line down to the first subdirectory.
        // Their lead is the same on every line, so it is made once.
        const std::string_view own_bar = directory.level == 0 ? "" : directory.last ? last_bars : bars_down;
        const std::string_view down = directory.has_children ? bars_down : last_bars;
        table_lead.cut(0);
        table_lead.append(directory.bars);
        table_lead.append(own_bar);
        table_lead.append(down);
        for_each_table(listed, directory, [&](uint32_t table_record) {
            put_tree_line(out, {table_lead.view()}, name_of(table_record, room), room);
            end_line(out, listed, table_record);
        });
    });
}

void list_paths(const listed_drive& listed, const names& name_of, listing_output& out)
{
    const std::string drive = drive_prefix(listed.drive);
    name_room room;
    walk_text lead;  // the directory's path with the drive, as each of its lines starts
    walk_directories(listed.scan, name_of, out, [&](const listed_directory& directory) {
        lead.cut(0);
        lead.append(drive);
        lead.append(directory.path);
        lead.append("\\");
        out.put(lead.view());
        if (directory.level == 0)
            out.put('\n');
        else
            end_line(out, listed, directory.entry);
        for_each_table(listed, directory, [&](uint32_t table) {
            out.put(lead.view());
            put_name(out, name_of(table, room), room);
            end_line(out, listed, table);
        });
    });
}

// The document is written as it is walked, in the form and key order that
// nlohmann::json's dump() gives it, without building it in memory first.
// The name Windows shows, as a key beside the 8.3 name, for the records
// that have one other than the 8.3 name.
[[gnu::always_inline]] inline void put_long_name(listing_output& out, const names& name_of, uint32_t record)
{
    // A volume of 8.3 names alone keeps none: nothing to look up.
    if (name_of.scan.long_names.empty() && name_of.scan.lower_case_names.empty())
        return;
    name_room room;
    if (const std::string_view name = name_of.windows_name(record, room); !name.empty()) {
        out.put(",\"long_name\":");
        out.put_json_string(name);
    }
}

// What the directory entry says of a file or directory: its size, its last
// write as ISO 8601 (null when DOS stored no possible date), its attribute
// byte and its first cluster.
// The last write time told, as text: the entries of a directory were
// often written in the same second.
// The text holds the keys around the time too: ,"modified":"...","attr":
// (or ,"modified":null,"attr": when there is no possible date).
struct last_stamp {
    static constexpr std::string_view before = ",\"modified\":\"", after = "\",\"attr\":",
                                      impossible = ",\"modified\":null,\"attr\":";
    uint32_t date_and_time = UINT32_MAX;
    std::array<char, before.size() + dos_timestamp_length + after.size()> text;
    size_t length = 0;
};

// The stamp made for the entry's last write, when it isn't that already.
void take_stamp(const uint8_t* entry, last_stamp& stamp)
{
    const uint16_t date = load_le16(entry, entry_field::write_date), time = load_le16(entry, entry_field::write_time);
    if (const uint32_t both = uint32_t{date} << 16 | time; both != stamp.date_and_time) {
        stamp.date_and_time = both;
        std::array<char, dos_timestamp_length> time_text;
        if (write_dos_timestamp(date, time, time_text)) {
            char* at = std::copy(last_stamp::before.begin(), last_stamp::before.end(), stamp.text.data());
            at = std::copy(time_text.begin(), time_text.end(), at);
            at = std::copy(last_stamp::after.begin(), last_stamp::after.end(), at);
            stamp.length = static_cast<size_t>(at - stamp.text.data());
        } else {
            std::copy(last_stamp::impossible.begin(), last_stamp::impossible.end(), stamp.text.data());
            stamp.length = last_stamp::impossible.size();
        }
    }
}

// The details as one run made in place at at, the stamp taken already:
// the keys, three numbers of up to ten digits and the time. Returns where it ends.
constexpr std::string_view size_key = ",\"size\":", cluster_key = ",\"cluster\":";
constexpr size_t most_digits = 10;
constexpr size_t most_details =
    size_key.size() + most_digits + last_stamp{}.text.size() + 3 + cluster_key.size() + most_digits;
[[gnu::always_inline]] inline char* put_details_at(char* at, const uint8_t* entry, uint8_t fat_bits,
                                                   const last_stamp& stamp)
{
    at = std::copy(size_key.begin(), size_key.end(), at);
    at = listing_output::put_decimal(at, load_le32(entry, entry_field::file_size));
    std::memcpy(at, stamp.text.data(), stamp.text.size());
    at += stamp.length;
    at = listing_output::put_decimal(at, disk_attr(entry));
    at = std::copy(cluster_key.begin(), cluster_key.end(), at);
    return listing_output::put_decimal(at, entry_first_cluster(entry, fat_bits));
}

void put_entry_details(listing_output& out, const uint8_t* entry, uint8_t fat_bits, last_stamp& stamp)
{
    take_stamp(entry, stamp);
    static_assert(most_details <= listing_output::spill_bytes);
    out.run_written(put_details_at(out.run_room(most_details), entry, fat_bits, stamp));
}

// The last write and the attribute of an entry, with the keys around them
// and the cluster's key after them, as the runs of a volume without long
// names or deleted entries give them:
// ,"modified":"1994-03-01T12:30:06","attr":32,"cluster":
// Made again only when an entry's time, date or attribute differ from the
// one before's; the entries of a directory were often written in the same
// second.
struct record_stamp {
    // The entry's time, date and attribute (below 2^40), as stamp_key gives them.
    uint64_t key = UINT64_MAX;
    // Copied whole, as four stores of 16 bytes.
    std::array<char, 64> text{};
    size_t length = 0;
};
static_assert(last_stamp{}.text.size() + 3 + cluster_key.size() <= record_stamp{}.text.size());

[[gnu::always_inline]] inline uint64_t stamp_key(const uint8_t* entry)
{
    static_assert(entry_field::write_date == entry_field::write_time + 2);
    return load_le32(entry, entry_field::write_time) | uint64_t{disk_attr(entry)} << 32;
}

[[gnu::noinline]] void make_record_stamp(uint64_t key, record_stamp& stamp)
{
    stamp.key = key;
    const auto time = static_cast<uint16_t>(key), date = static_cast<uint16_t>(key >> 16);
    char* at = stamp.text.data();
    if (std::array<char, dos_timestamp_length> time_text; write_dos_timestamp(date, time, time_text)) {
        at = std::copy(last_stamp::before.begin(), last_stamp::before.end(), at);
        at = std::copy(time_text.begin(), time_text.end(), at);
        at = std::copy(last_stamp::after.begin(), last_stamp::after.end(), at);
    } else {
        at = std::copy(last_stamp::impossible.begin(), last_stamp::impossible.end(), at);
    }
    at = listing_output::put_decimal(at, static_cast<uint8_t>(key >> 32));
    at = std::copy(cluster_key.begin(), cluster_key.end(), at);
    stamp.length = static_cast<size_t>(at - stamp.text.data());
}

[[gnu::always_inline]] inline char* put_stamp_at(char* at, const record_stamp& stamp)
{
    std::memcpy(at, stamp.text.data(), stamp.text.size());
    return at + stamp.length;
}

// A table of a volume without long names or deleted entries whose name and
// extension pass as they are, as one run made at at, its stamp made
// already; comma puts the comma that parts it from the one before. The
// keys before the fields are stored as 16 bytes, the fields as 8: each
// store past a text's end is written over by the next. high_mask keeps
// the high word of the first cluster on FAT32 alone.
constexpr size_t most_plain_table = 1 + 16 + 16 + 16 + most_digits + record_stamp{}.text.size() + most_digits + 1;
static_assert(most_plain_table <= listing_output::spill_bytes);
[[gnu::always_inline]] inline char* put_plain_table_at(char* at, bool comma, uint64_t name, uint64_t ext,
                                                       const uint8_t* entry, const record_stamp& stamp,
                                                       uint32_t high_mask)
{
    static constexpr char name_key[16] = "{\"name\":\"";
    static constexpr char ext_key[16] = "\",\"ext\":\"";
    static constexpr char size_key_after_ext[16] = "\",\"size\":";
    *at = ',';
    at += comma ? 1 : 0;
    std::memcpy(at, name_key, 16);
    at += 9;
    std::memcpy(at, &name, 8);
    at += names::unfilled_length(name);
    std::memcpy(at, ext_key, 16);
    at += 9;
    std::memcpy(at, &ext, 8);
    at += names::unfilled_length(ext);
    std::memcpy(at, size_key_after_ext, 16);
    at += 9;
    at = listing_output::put_decimal(at, load_le32(entry, entry_field::file_size));
    at = put_stamp_at(at, stamp);
    const uint32_t cluster = (load_le16(entry, entry_field::first_cluster_high) & high_mask) << 16 |
                             load_le16(entry, entry_field::first_cluster);
    at = listing_output::put_decimal(at, cluster);
    *at = '}';
    return at + 1;
}

// What JSON says of a deleted entry, after its other keys; nothing for a live one.
void put_deleted_details(listing_output& out, const listed_drive& listed, uint32_t record)
{
    const deleted_record* deleted = listed.deleted ? deleted_record_of(listed.scan, record) : nullptr;
    if (!deleted)
        return;
    out.put(",\"deleted\":true,\"name_lost_first\":");
    out.put(deleted->name_lost_first ? "true" : "false");
    out.put(",\"first_from_long_name\":");
    out.put(deleted->first_from_long_name ? "true" : "false");
    const auto fate = listed.fates.find(record);
    if (fate == listed.fates.end())
        return;
    out.put(",\"state\":");
    out.put_json_string(deleted_state_name(fate->second.state));
    if (fate->second.overwritten_by) {
        out.put(",\"overwritten_by\":");
        out.put_json_string(drive_prefix(listed.drive) + *fate->second.overwritten_by);
    }
}

// Paths are 8.3, whatever names asks for; long names come as keys of their
// own. The document ends with its line end when it stands alone.
void list_json(const listed_drive& listed, const names& name_of, listing_output& out, bool alone)
{
    const volume_state& volume = listed.volume;
    const std::string drive = drive_prefix(listed.drive);
    out.put("{\"drive\":");
    out.put_json_string(drive.substr(0, 1));
    out.put(",\"volume\":{\"bytes_per_sector\":");
    out.put_number(bytes_per_sector(volume));
    out.put(",\"sectors_per_cluster\":");
    out.put_number(sectors_per_cluster(volume));
    out.put(",\"fat_bits\":");
    out.put_number(volume.layout.fat_bits);
    out.put(",\"total_sectors\":");
    out.put_number(total_sectors(volume));
    out.put("},\"directories\":[");
    last_stamp stamps;
    record_stamp directory_stamp, table_stamp;
    bool first_directory = true;
    // Paths, names and extensions are made escaped, so they go out as they are.
    const utf8_codes json_codes(name_of.page, true);
    const names json_names{name_of.scan, json_codes, name_of.page, false, "\\\\"};
    // The field's text alone: the quotes around it go with the keys.
    const auto put_field = [&](uint32_t record, size_t offset, size_t length) {
        name_room room;
        put_name(out, json_names.field(record, offset, length, room), room);
    };
    walk_directories(listed.scan, json_names, out, [&](const listed_directory& directory) {
        out.put(first_directory ? "{\"path\":\"" : ",{\"path\":\"");
        first_directory = false;
        out.put(drive);
        out.put(directory.path);
        const bool bare_entries =
            listed.scan.long_names.empty() && listed.scan.lower_case_names.empty() && !listed.deleted;
        if (bare_entries && directory.level > 0) {
            // The rest of the directory's keys up to its tables as one run.
            constexpr std::string_view path_end = "\\\\\"", level_key = ",\"level\":", tables_key = ",\"tables\":[";
            constexpr size_t most = path_end.size() + level_key.size() + most_digits + size_key.size() + most_digits +
                                    record_stamp{}.text.size() + most_digits + tables_key.size();
            static_assert(most <= listing_output::spill_bytes);
            const uint8_t* entry = listed.scan.tree_buffer.data() + directory.entry;
            if (const uint64_t key = stamp_key(entry); key != directory_stamp.key)
                make_record_stamp(key, directory_stamp);
            char* at = out.run_room(most);
            at = std::copy(path_end.begin(), path_end.end(), at);
            at = std::copy(level_key.begin(), level_key.end(), at);
            at = listing_output::put_decimal(at, directory.level);
            at = std::copy(size_key.begin(), size_key.end(), at);
            at = listing_output::put_decimal(at, load_le32(entry, entry_field::file_size));
            at = put_stamp_at(at, directory_stamp);
            at = listing_output::put_decimal(at, entry_first_cluster(entry, volume.layout.fat_bits));
            at = std::copy(tables_key.begin(), tables_key.end(), at);
            out.run_written(at);
        } else {
            out.put("\\\\\"");
            if (directory.level > 0)
                put_long_name(out, name_of, directory.entry);
            out.put(",\"level\":");
            out.put_number(directory.level);
            if (directory.level > 0) {
                put_entry_details(out, listed.scan.tree_buffer.data() + directory.entry, volume.layout.fat_bits,
                                  stamps);
                put_deleted_details(out, listed, directory.entry);
            }
            out.put(",\"tables\":[");
        }
        const auto put_table = [&](uint32_t table, bool comma) {
            const uint8_t* entry = listed.scan.tree_buffer.data() + table;
            if (uint64_t name, ext; json_names.plain_fields(table, name, ext)) {
                // Both fields tested at once; the keys and the fields as they stand go out as one run.
                constexpr std::string_view name_key = "{\"name\":\"", ext_key = "\",\"ext\":\"";
                constexpr size_t most_head = 1 + name_key.size() + 8 + ext_key.size() + 8 + 1;
                static_assert(most_head <= listing_output::spill_bytes);
                char* at = out.run_room(most_head);
                *at = ',';
                at = std::copy(name_key.begin(), name_key.end(), at + (comma ? 1 : 0));
                std::memcpy(at, &name, 8);
                at += names::unfilled_length(name);
                at = std::copy(ext_key.begin(), ext_key.end(), at);
                std::memcpy(at, &ext, 8);
                at += names::unfilled_length(ext);
                *at++ = '"';
                out.run_written(at);
            } else {
                out.put(comma ? ",{\"name\":\"" : "{\"name\":\"");
                put_field(table, entry_field::name, 8);
                out.put("\",\"ext\":\"");
                put_field(table, entry_field::ext, 3);
                out.put('"');
            }
            put_long_name(out, name_of, table);
            put_entry_details(out, entry, volume.layout.fat_bits, stamps);
            if (listed.deleted)
                put_deleted_details(out, listed, table);
            out.put('}');
        };
        if (bare_entries) {
            // Every table of the directory as one run after another, each made
            // where the block has room for the longest there can be.
            // The test and the mask are the loop's own, so that the stores of the
            // runs, which could reach anything a reference names, leave them in registers.
            const plain_name_test passes(json_codes);
            const uint32_t cluster_high_mask = volume.layout.fat_bits == 32 ? 0xFFFF : 0;
            const uint8_t* const records = listed.scan.tree_buffer.data();
            listing_output::run_span span = out.block_span();
            bool comma = false;
            for (uint32_t table = directory.tables; table < directory.tables_end;
                 table += static_cast<uint32_t>(entry_size), comma = true) {
                const uint8_t* entry = records + table;
                uint64_t name, ext;
                if (!passes(entry, name, ext)) [[unlikely]] {
                    out.runs_written(span.at);
                    put_table(table, comma);
                    span = out.block_span();
                    continue;
                }
                if (const uint64_t key = stamp_key(entry); key != table_stamp.key) [[unlikely]]
                    make_record_stamp(key, table_stamp);
                if (static_cast<size_t>(span.end - span.at) >= most_plain_table) [[likely]] {
                    span.at = put_plain_table_at(span.at, comma, name, ext, entry, table_stamp, cluster_high_mask);
                    continue;
                }
                out.runs_written(span.at);
                out.run_written(put_plain_table_at(out.run_room(most_plain_table), comma, name, ext, entry,
                                                   table_stamp, cluster_high_mask));
                span = out.block_span();
            }
            out.runs_written(span.at);
        } else {
            bool first_table = true;
            for_each_table(listed, directory, [&](uint32_t table) {
                put_table(table, !first_table);
                first_table = false;
            });
        }
        out.put("]}");
    });
    out.put(alone ? "]}\n" : "]}");
}

// The listing of drive into out, its notes into err; the volume's result
// says what stopped it when it can't be read, and then nothing is written.
open_result list_one_drive(program& p, uint8_t drive, list_format format, listing_output& out, std::string& err,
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
        listed.deleted = true;
    }
    const open_result opened = scan_drive(p.dos, drive, options, quiet, listed.volume, listed.scan);
    if (opened.outcome != open_outcome::opened)
        return opened;
    note_scan(p.dos, drive, listed.volume, listed.scan, options, p.notes_told, err);
    const utf8_codes codes(p.pc.loaded_code_page);
    const names name_of{listed.scan, codes, p.pc.loaded_code_page, choice.long_names};
    if (choice.deleted) {
        // JSON paths are 8.3, the others as the names are shown.
        const names owner_names{listed.scan, codes, p.pc.loaded_code_page,
                                choice.long_names && format != list_format::json};
        listed.fates = judge_deleted_files(
            listed.volume, p.dos, drive, listed.scan,
            [&](uint32_t record) { return is_table(listed.scan.tree_buffer.data() + record, listed.tables); },
            [&](uint32_t record) {
                name_room room;
                return std::string(owner_names(record, room));
            });
    }
    switch (format) {
    case list_format::none:
    case list_format::tree:
        if (choice.all_drives) {
            out.put(drive_prefix(drive));
            out.put('\n');
        }
        list_tree(listed, name_of, out);
        break;
    case list_format::paths:
        list_paths(listed, name_of, out);
        break;
    case list_format::json:
        list_json(listed, name_of, out, !choice.all_drives);
        break;
    }
    return opened;
}

// A drive that can't be read, as JSON: {"drive":"D","error":"read error # 408"}.
void put_drive_error(listing_output& out, uint8_t drive, const open_result& opened)
{
    out.put("{\"drive\":");
    out.put_json_string(std::string(1, static_cast<char>('A' + drive)));
    out.put(",\"error\":");
    out.put_json_string(volume_failure_words(opened));
    out.put('}');
}

int list_all_drives(program& p, list_format format, listing_output& out, std::string& err, listing_choice choice)
{
    int status = status_listed;
    const bool json = format == list_format::json;
    if (json)
        out.put("{\"drives\":[");
    bool first = true;
    for (uint8_t drive = 0; drive < p.dos.drives.size() && !out.failed(); ++drive) {
        if (!p.dos.drives[drive])
            continue;
        if (json && !first)
            out.put(',');
        first = false;
        const open_result opened = list_one_drive(p, drive, format, out, err, choice);
        if (opened.outcome == open_outcome::opened)
            continue;
        err += volume_failure_message(drive, opened);
        status = status_list_unreadable;
        // The drive's place in the document holds why it is missing, and the document goes on.
        if (json)
            put_drive_error(out, drive, opened);
    }
    if (json)
        out.put("]}\n");
    return status;
}

}  // namespace

int list_volume(program& p, list_format format, text_sink& sink, std::string& err, listing_choice choice)
{
    listing_output out(sink);
    int status = status_listed;
    if (choice.all_drives) {
        status = list_all_drives(p, format, out, err, choice);
    } else {
        const uint8_t drive = get_current_drive(p.dos);
        const open_result opened = list_one_drive(p, drive, format, out, err, choice);
        if (opened.outcome != open_outcome::opened) {
            err += volume_failure_message(drive, opened);
            status = status_list_unreadable;
            // A script reading the JSON gets the failure as JSON too.
            if (format == list_format::json) {
                put_drive_error(out, drive, opened);
                out.put('\n');
            }
        }
    }
    return out.finish() ? status : status_usage;
}

int list_volume(program& p, list_format format, std::string& out, std::string& err, listing_choice choice)
{
    string_sink sink(out);
    return list_volume(p, format, sink, err, choice);
}

std::string windows_name(const tree_scan& scan, const code_page& page, uint32_t record)
{
    if (const std::string* name = long_name_of(scan, record))
        return *name;
    if (const uint8_t flags = case_flags_of(scan, record); flags != 0)
        return to_utf8(page, entry_name_in_case(scan.tree_buffer.data() + record, flags));
    return {};
}
