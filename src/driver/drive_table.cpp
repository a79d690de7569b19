// The disks' volumes under their DOS letters, and the drive table: each
// volume probed the way the scanner opens it.
#include "driver/drive_table.hpp"
#include "driver/shell_word.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "driver/short_image.hpp"
#include "driver/shown_text.hpp"
#include "driver/text_columns.hpp"
#include "fat/boot_sector.hpp"
#include "fat/utf8.hpp"
#include "volume/volume_geometry.hpp"

namespace {

// Sectors of a table as bytes; none when the count is past what 64 bits hold.
std::optional<uint64_t> table_bytes(uint64_t sectors, uint64_t sector_bytes)
{
    // The limit is found by dividing, because the product itself could wrap before it was tested.
    // With 512-byte sectors the largest count let through is 2^55 - 1; 2^55 sectors would come to
    // 2^64 bytes and give nullopt. sector_bytes must not be zero.
    if (sectors > UINT64_MAX / sector_bytes)
        return std::nullopt;
    return sectors * sector_bytes;
}

std::string hex_type(uint8_t type)
{
    // Two hex digits and the closing null take three bytes, so the widest type, FF, fits. Type 6
    // gives "06".
    char text[4];
    std::snprintf(text, sizeof text, "%02X", unsigned{type});
    return text;
}

// Opens the volume as the scanner would, on a drive table of its own, and
// fills in what the boot sector says, why it won't be read, or that it ends
// short of its image or partition.
void probe(const dos_drive& drive, drive_row& row)
{
    // The volume goes into slot 0 of a throwaway state, whatever its real letter, so the caller's
    // dos_state stays as it was and a volume without a letter can be opened the same way.
    dos_state scratch;
    scratch.record_calls = false;
    scratch.drives[0] = drive;
    volume_state volume;
    const open_result opened = open_volume(0, volume, scratch);
    if (opened.outcome != open_outcome::opened) {
        row.problem = opened.outcome == open_outcome::read_error ? drive_problem::read_error : drive_problem::refused;
        row.reason = volume_failure_words(opened);
    }
    // After a read error there is no boot sector to describe. The row keeps its zero and empty
    // defaults, which the text table prints as "-" and the JSON as null.
    if (opened.outcome == open_outcome::read_error)
        return;
    // A refused volume goes on past this point if its boot sector still has FAT geometry, so its
    // row shows sizes and a label next to the reason it isn't read.
    if (!has_fat_geometry(volume.fields))
        return;
    // The layout's width is used only after a successful open. For a refused volume the fields can
    // still tell FAT32; otherwise the width stays 0, meaning not known.
    row.fat_bits = opened.outcome == open_outcome::opened ? volume.layout.fat_bits : volume.fields.fat32() ? 32 : 0;
    row.total_sectors = volume.fields.total_sectors();
    // The product needs 32 bits: 128 sectors of 512 bytes make 65,536, one more than 16 bits hold.
    row.cluster_bytes = uint32_t{volume.fields.sectors_per_cluster} * volume.fields.bytes_per_sector;
    row.label = boot_sector_label(volume.boot_sector);
    if (opened.outcome == open_outcome::opened)
        row.note = short_volume_text(drive, row.total_sectors);
}

// The first letter from C that nothing holds: what -d could read a volume as.
char free_letter(const dos_state& dos)
{
    // Index 2 is C. The table must already hold the -d drives and the lettered volumes of the
    // disks, or the letter suggested could be one of theirs.
    for (size_t drive = 2; drive < dos.drives.size(); ++drive)
        if (!dos.drives[drive])
            return static_cast<char>('A' + drive);
    return 'L';
}

// Why a volume gets no letter. A hidden FAT partition that holds a FAT
// volume is told with the -d that reads it.
void explain_no_letter(const dos_state& dos, size_t index, const opened_disk& disk, const disk_volume& volume,
                       drive_row& row)
{
    // This overwrites whatever probe left in the row. Even a volume that opened well gets a
    // problem here, so read() is false for it and the tables show why it has no letter.
    const auto explain = [&row](drive_problem problem, std::string reason) {
        row.problem = problem;
        row.reason = std::move(reason);
    };
    // The order of the tests decides which reason wins. A loss comes first, since such a volume
    // was never probed, then other content found there; the partition's type is consulted last.
    if (volume.loss != volume_loss::none)
        return explain(drive_problem::lost, lost_volume_text(index, disk.map, volume));
    if (volume.content)
        return explain(drive_problem::other_content, volume.content->reason);
    if (volume.lettered_type)
        return explain(drive_problem::no_letter_left, "no drive letter left");
    if (volume.gpt)
        return explain(drive_problem::no_fat_boot_sector, "no FAT boot sector");
    std::string reason = "type " + hex_type(volume.type) + " gets no DOS drive letter";
    // A nonzero fat_bits means probe found a FAT volume behind the hidden type. For a.img with a
    // partition at byte 32,256 and D the first free letter, the argument handed to shell_word is
    // D=a.img@@63S. It is built whole and passed as one word, so that the name can't split it.
    if (is_hidden_fat_partition_type(volume.type) && row.fat_bits != 0)
        reason += ", a hidden FAT partition: -d " +
            shell_word(std::string(1, free_letter(dos)) + "=" + disk.name + offset_text(row.offset)) + " reads it";
    explain(drive_problem::type_without_letter, std::move(reason));
}

std::string or_dash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

std::string number_or_dash(uint32_t value)
{
    // Zero is the row's default for a number nobody filled in, so it stands for unknown here and
    // not for a size.
    return value == 0 ? "-" : std::to_string(value);
}

// A JSON document with DEL, the C1 and the bidirectional controls of its
// strings written as \u escapes, which nlohmann::json leaves raw: the same
// strings to a parser, and nothing that steers a terminal showing the text.
// The document is valid UTF-8, and such characters appear only inside strings.
std::string escape_hidden_controls(const std::string& document)
{
    std::string out;
    out.reserve(document.size());
    for (size_t at = 0; at < document.size();) {
        char32_t point = 0;
        const size_t length = utf8_character_length(document, at, point);
        if (length > 0 && is_control_point(point)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
            out += escape;
        } else {
            // A length of 0 means no character could be decoded at this place. Counting it as one
            // byte, both here and in the step below, copies the byte unchanged and keeps the loop
            // moving to its end.
            out.append(document, at, std::max<size_t>(length, 1));
        }
        at += std::max<size_t>(length, 1);
    }
    return out;
}

// A drive, lettered or given with -d, whose volume can't be read: a
// failure. A volume without a letter is only described.
bool unreadable_drive(const drive_row& row)
{
    return row.drive && !row.read();
}

// 1 when no volume is read, or a drive can't be.
int table_status(const std::vector<drive_row>& rows)
{
    // An empty table has no row that is read, so its status is 1. A readable C: beside a partition
    // without a letter still gives 0, because unreadable_drive passes over rows that have no
    // drive.
    const bool any_read = std::any_of(rows.begin(), rows.end(), [](const drive_row& row) { return row.read(); });
    return any_read && std::none_of(rows.begin(), rows.end(), unreadable_drive) ? 0 : 1;
}

}  // namespace

// A start past what 64 bits hold lies past any source: its reads fail as a
// partition past the disk's end does. A length past it is no bound.
volume_extent volume_extent_of(const opened_disk& disk, const disk_volume& volume)
{
    const uint64_t sector_bytes = disk.map.sector_bytes;
    const uint64_t past_any_source = UINT64_MAX / sector_bytes * sector_bytes;
    volume_extent extent{.offset = table_bytes(volume.first_sector, sector_bytes).value_or(past_any_source),
                         .bytes = {},
                         .source_name = disk.name};
    // A volume that is the whole disk has no partition to bound it, so its bytes stay empty.
    if (volume.place != volume_place::whole_disk)
        extent.bytes = table_bytes(volume.sector_count, sector_bytes);
    return extent;
}

std::string offset_text(uint64_t offset)
{
    // The S form counts in units of table_sector_size, not in the disk's own sectors. Sector 63 of
    // a disk with 4,096-byte sectors is byte 258,048 and is written @@504S.
    if (offset % table_sector_size == 0)
        return "@@" + std::to_string(offset / table_sector_size) + "S";
    return "@@" + std::to_string(offset);
}

std::vector<volume_letter> map_disk_volumes(dos_state& dos, const std::vector<opened_disk>& disks)
{
    // Letters mapped before this call, such as those given with -d, are marked as taken, so they
    // have to be in dos by now.
    std::array<bool, 26> taken{};
    for (size_t drive = 0; drive < taken.size(); ++drive)
        taken[drive] = dos.drives[drive].has_value();
    // The maps are copied in the order of disks, which is what lets a letter's disk number index
    // disks further down.
    std::vector<disk_map> maps;
    for (const opened_disk& disk : disks)
        maps.push_back(disk.map);
    std::vector<volume_letter> letters = assign_drive_letters(maps, taken);
    for (const volume_letter& letter : letters) {
        // Volumes without a letter are not mapped but stay in the returned list, because
        // drive_rows makes a row for them too.
        if (letter.drive) {
            const opened_disk& disk = disks[letter.disk];
            map_drive(dos, *letter.drive, disk.source, volume_extent_of(disk, disk.map.volumes[letter.volume]));
        }
    }
    return letters;
}

std::vector<std::string> no_fat_volume_notes(const std::vector<opened_disk>& disks)
{
    std::vector<std::string> notes;
    for (size_t index = 0; index < disks.size(); ++index) {
        const opened_disk& disk = disks[index];
        const std::vector<disk_volume>& volumes = disk.map.volumes;
        // The test is on the type, not on a letter given: this function sees no letters, so a disk
        // whose FAT volume came too late to get one has no note here.
        if (std::any_of(volumes.begin(), volumes.end(), [](const disk_volume& volume) { return volume.lettered_type; }))
            continue;
        const std::string named = "disk " + std::to_string(index + 1) + " (" + disk.name + ")";
        // With no partition table and one volume, what was found there describes the disk as a
        // whole, so the note names it directly instead of listing places.
        if (!disk.map.partitioned && volumes.size() == 1 && volumes[0].content) {
            const content_finding& found = *volumes[0].content;
            notes.push_back(named + (found.about_file ? " is " : " has no FAT volume: ") + found.summary);
            continue;
        }
        std::string held;
        for (const disk_volume& volume : volumes) {
            // The disk is already named at the front of the note, so its part of the place is cut
            // off: "disk 1, primary 2" leaves "primary 2". The loss is looked at before content
            // and type, and the pieces are joined as in "primary 1, type 07; primary 2, past the
            // disk's end".
            const std::string place = volume_place_text(index, volume);
            held += (held.empty() ? "" : "; ") + place.substr(place.find(", ") + 2) + ", " +
                (volume.loss == volume_loss::past_end ? std::string("past the disk's end")
                 : volume.loss != volume_loss::none   ? std::string("its EBR unreadable")
                 : volume.content                     ? volume.content->summary
                 : volume.gpt   ? std::string("no FAT boot sector")
                                : "type " + hex_type(volume.type));
        }
        notes.push_back(named + " has no FAT volume: " + (held.empty() ? "its partition table holds none" : held));
    }
    return notes;
}

std::string lost_volume_text(size_t disk, const disk_map& map, const disk_volume& volume)
{
    const std::string of_disk = "disk " + std::to_string(disk + 1);
    // For a volume lost with its record, first_sector is the sector of the EBR itself, not the
    // start of the volume's data.
    const std::string record = "EBR at sector " + grouped_number(volume.first_sector);
    switch (volume.loss) {
    case volume_loss::none:
        return {};
    case volume_loss::past_end: {
        const std::string place = volume_place_text(disk, volume);
        return place.substr(place.find(", ") + 2) + " past the end of " + of_disk + ": it starts at sector " +
            grouped_number(volume.first_sector) + ", the disk ends at " + grouped_number(map.disk_sectors);
    }
    case volume_loss::record_past_end:
        return "logical drive past the end of " + of_disk + ": " + record + " unreadable";
    case volume_loss::record_unreadable:
        return "logical drive not read on " + of_disk + ": " + record + " unreadable";
    case volume_loss::record_unsigned:
        return "logical drive not read on " + of_disk + ": " + record + " has no boot signature (55 AA)";
    }
    return {};
}

std::vector<std::string> lost_volume_notes(size_t disk, const disk_map& map)
{
    constexpr size_t notes_said = 8;
    std::vector<std::string> notes;
    size_t lost = 0;
    for (const disk_volume& volume : map.volumes) {
        // The count goes on past the limit, since the increment runs for every lost volume and
        // only the push depends on its result. With 11 lost volumes there are eight full notes,
        // and a ninth line counts the other 3.
        if (volume.loss != volume_loss::none && ++lost <= notes_said)
            notes.push_back(lost_volume_text(disk, map, volume));
    }
    if (lost > notes_said)
        notes.push_back("and " + std::to_string(lost - notes_said) + " more partitions past the end of disk " +
                        std::to_string(disk + 1));
    return notes;
}

std::vector<drive_row> drive_rows(const dos_state& dos, const std::vector<opened_disk>& disks,
                                  const std::vector<volume_letter>& letters,
                                  const std::vector<option_drive>& option_drives)
{
    std::vector<drive_row> rows;
    for (const option_drive& given : option_drives) {
        const std::optional<dos_drive>& drive = dos.drives[given.drive];
        // An option whose letter holds no drive gets no row; the mapped drive is the source of the
        // name and offset below.
        if (!drive)
            continue;
        drive_row row{.drive = given.drive,
                      .where = "-d",
                      .source = drive->source_name,
                      .format = given.format,
                      .offset = drive->volume_offset};
        probe(*drive, row);
        if (drive->content)
            row.found = drive->content->found;
        rows.push_back(std::move(row));
    }
    for (const volume_letter& letter : letters) {
        const opened_disk& disk = disks[letter.disk];
        const disk_volume& volume = disk.map.volumes[letter.volume];
        const volume_extent extent = volume_extent_of(disk, volume);
        // Setting disk is what marks the row as a disk's volume; drive_table_text adds the
        // source's name to rows that lack it. The test for the type relies on the order of
        // volume_loss, where the losses of a record come after past_end.
        drive_row row{.drive = letter.drive,
                      .where = volume_place_text(letter.disk, volume),
                      .disk = letter.disk,
                      .source = disk.name,
                      .format = disk.format,
                      .offset = extent.offset,
                      .type = volume.gpt ? "GPT"
                          // A whole disk has no type, nor a logical drive lost with its record.
                          : volume.place == volume_place::whole_disk || volume.loss > volume_loss::past_end
                          ? ""
                          : hex_type(volume.type)};
        // A volume without a letter has no entry in dos, so one is put together from the disk and
        // its extent just for probing.
        dos_drive drive;
        drive.source = disk.source;
        drive.volume_offset = extent.offset;
        drive.volume_bytes = extent.bytes;
        drive.source_name = disk.name;
        drive.content = volume.content;
        // A lettered volume is probed through its mapped entry itself, so the row tells of the
        // drive as dos holds it. This needs letters to come from map_disk_volumes on the same dos;
        // otherwise the entry may be empty.
        if (letter.drive)
            drive = *dos.drives[*letter.drive];
        if (volume.loss == volume_loss::none)
            probe(drive, row);
        if (volume.content)
            row.found = volume.content->found;
        // This has to follow probe: it reads the row's fat_bits for the hint about -d, and its
        // reason must replace the one probe gave.
        if (!letter.drive)
            explain_no_letter(dos, letter.disk, disk, volume, row);
        rows.push_back(std::move(row));
    }
    // Lettered rows in letter order, then the rest as they came.
    std::stable_sort(rows.begin(), rows.end(), [](const drive_row& a, const drive_row& b) {
        // The -d rows were added first, but they are merged by letter: D: from -d and C: and E:
        // from a disk come out as C, D, E.
        if (a.drive.has_value() != b.drive.has_value())
            return a.drive.has_value();
        // Both rows have a letter here or neither does. Two without one compare as equal, and the
        // stable sort then keeps them in the order of their disks.
        return a.drive && *a.drive < *b.drive;
    });
    return rows;
}

int drive_table_text(const std::vector<drive_row>& rows, const code_page& page, std::string& out)
{
    text_columns columns{10,
                         {"DRIVE", "WHERE", "OFFSET", "TYPE", "FORMAT", "FAT", "SECTORS", "CLUSTER", "LABEL", "NOTE"}};
    for (const drive_row& row : rows) {
        // Cells are added one at a time with nothing to mark the end of a row, so there must be
        // ten, in the order of the headings. One left out would shift every later cell. The last
        // is the note of a volume that is read, or else the reason it isn't.
        for (const std::string& cell : std::initializer_list<std::string>{
                 row.drive ? std::string(1, static_cast<char>('A' + *row.drive)) + ":" : "-",
                 row.where + (row.disk ? "" : " " + shown_text(row.source)), offset_text(row.offset), or_dash(row.type),
                 row.format, row.fat_bits ? "FAT" + std::to_string(row.fat_bits) : "-",
                 number_or_dash(row.total_sectors), number_or_dash(row.cluster_bytes),
                 or_dash(to_utf8(page, row.label)), shown_text(row.read() ? row.note : row.reason)})
            columns.add(cell);
    }
    columns.append_to(out);
    return table_status(rows);
}

int drive_table_json(const std::vector<drive_row>& rows, const code_page& page, std::string& out)
{
    using nlohmann::ordered_json;
    ordered_json drives = ordered_json::array();
    for (const drive_row& row : rows) {
        // Each object gets the same keys in the same order, which ordered_json keeps; a value that
        // isn't known is null, so a reader never has to test for a missing key.
        ordered_json line;
        line["drive"] = row.drive ? ordered_json(std::string(1, static_cast<char>('A' + *row.drive))) : nullptr;
        line["where"] = row.where;
        // Disks are counted from 0 inside the program and from 1 in what the user sees, as in the
        // text of where.
        line["disk"] = row.disk ? ordered_json(*row.disk + 1) : nullptr;
        line["source"] = row.source;
        line["format"] = row.format;
        line["offset"] = offset_text(row.offset);
        line["offset_bytes"] = row.offset;
        line["type"] = row.type.empty() ? nullptr : ordered_json(row.type);
        line["fat_bits"] = row.fat_bits ? ordered_json(row.fat_bits) : nullptr;
        line["total_sectors"] = row.total_sectors ? ordered_json(row.total_sectors) : nullptr;
        line["cluster_bytes"] = row.cluster_bytes ? ordered_json(row.cluster_bytes) : nullptr;
        line["label"] = row.label.empty() ? nullptr : ordered_json(to_utf8(page, row.label));
        line["found"] = row.found.empty() ? nullptr : ordered_json(row.found);
        line["reason"] = row.read() ? nullptr : ordered_json(row.reason);
        line["note"] = row.note.empty() ? nullptr : ordered_json(row.note);
        // Unlike the reason, which any volume that isn't read has, this is set only for a row with
        // a drive, the same rows that make the status 1.
        line["error"] = unreadable_drive(row) ? ordered_json(row.reason) : nullptr;
        drives.push_back(std::move(line));
    }
    // A list holding one pair that starts with a string becomes a JSON object with that key. It is
    // dumped on a single line, and replacing bad bytes there gives escape_hidden_controls the
    // valid UTF-8 it expects.
    const ordered_json document = {{"drives", std::move(drives)}};
    // A source's name is the user's bytes: any that aren't UTF-8 are replaced, never fatal.
    out += escape_hidden_controls(document.dump(-1, ' ', false, ordered_json::error_handler_t::replace)) + '\n';
    return table_status(rows);
}
