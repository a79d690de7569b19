// The whole road of one volume image: the scan, the tree lines, the path
// and panes of every line, a few browse keys and a drive switch; then the
// listings.
#include "fuzz_path.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "driver/drive_table.hpp"
#include "driver/listing.hpp"
#include "driver/program.hpp"
#include "pc/key_names.hpp"
#include "pc/screen_dump.hpp"
#include "tree/line_path.hpp"
#include "tree/table_pane.hpp"
#include "tree/tree_pane.hpp"

namespace {

// The keys an input byte can pick: the browse keys, the switches to D and
// back to C, and the space bar, which only beeps.
constexpr std::array<uint16_t, 11> key_table = {
    key_up,         key_down,       key_page_up, key_page_down, key_home,  key_end,
    0x2064 /* d */, 0x2E63 /* c */, key_enter,   key_escape,    key_space,
};

// The first promise found broken, kept for the caller.
void require(std::string& problem, bool holds, const char* what)
{
    if (!holds && problem.empty())
        problem = what;
}

std::vector<uint16_t> keys_of(std::span<const uint8_t> image)
{
    std::vector<uint16_t> keys;
    const size_t count = image.size() < key_bytes ? image.size() : key_bytes;
    for (const uint8_t byte : image.last(count))
        keys.push_back(key_table[byte % key_table.size()]);
    keys.push_back(key_escape);
    return keys;
}

// What the scan of an opened volume promises the tree view.
void check_scan(const program& p, std::string& problem)
{
    require(problem, p.scan.scan_level == 0, "scan level not back at 0");
    require(problem, p.scan.tree_free <= p.scan.tree_buffer.size(), "lists end past the arena");
    require(problem, p.lines.line_count >= 1, "no root line");
    for (line_index n = 0; n < p.lines.line_count; ++n) {
        require(problem, p.lines.line_files[n] < p.scan.tree_free, "a line's tables lie past the lists");
        require(problem, p.lines.line_dirs[n] < p.scan.tree_free, "a line's entry lies past the lists");
    }
}

// Every line: its path, the tree pane with it on screen, the bar on it and
// its tables, at the pane row the End and Down keys would put it on.
void draw_every_line(program& p, std::string& problem)
{
    tree_lines& lines = p.lines;
    const line_index height = p.config.screen_rows - 7;
    for (line_index n = 0; n < lines.line_count; ++n) {
        const std::string path = line_path(lines, p.scan, n);
        require(problem, !path.empty() && path[0] == '\\', "a path that doesn't start at the root");
        const line_index pane_row = n % height;
        if (pane_row == 0) {
            lines.top_line = n;
            draw_tree_pane(p.screen, lines, p.config, lines.top_line);
        }
        move_bar(p.screen, lines, p.config, static_cast<int16_t>(pane_row));
        draw_table_pane(p.screen, lines, p.scan, p.config, static_cast<int16_t>(pane_row));
    }
    lines.top_line = 0;
    draw_tree_pane(p.screen, lines, p.config, 0);
    move_bar(p.screen, lines, p.config, 0);
    draw_table_pane(p.screen, lines, p.scan, p.config, 0);
}

// Each listing of the volume, every level read, with and without its
// deleted entries: no byte below a space but the line ends reaches the output.
void list_every_format(const std::shared_ptr<memory_source>& source, std::string& problem)
{
    for (const list_format format : {list_format::tree, list_format::paths, list_format::json})
        for (const bool deleted : {false, true}) {
            program p;
            map_drive(p.dos, 2, source);
            p.dos.current_drive = 2;
            std::string out, err;
            const int status = list_volume(p, format, out, err, {.deleted = deleted});
            // A failed listing writes nothing, but for JSON's error document.
            const bool error_only = format == list_format::json ? out.starts_with("{\"drive\":\"C\",\"error\":\"") &&
                    out.ends_with("\"}\n") && std::count(out.begin(), out.end(), '\n') == 1
                                                                : out.empty();
            require(problem, status == status_listed || (status == status_list_unreadable && error_only),
                    "a listing that failed yet wrote");
            for (const char c : out)
                require(problem, static_cast<uint8_t>(c) >= 0x20 || c == '\n', "a control byte in a listing");
        }
}

// The image as a whole disk: its partition table read, its volumes lettered
// and listed in the drive table, and the first few lettered ones scanned.
void read_as_disk(const std::shared_ptr<memory_source>& source, std::string& problem)
{
    opened_disk disk{.name = "fuzz.img", .source = source, .format = "raw", .map = read_disk_map(*source)};
    require(problem, disk.map.gpt || disk.map.volumes.size() <= 4 + max_logical_drives,
            "more volumes than a table holds");
    require(problem, !disk.map.volumes.empty() || disk.map.partitioned, "a disk of no table and no volume");
    program p;
    const std::vector<opened_disk> disks{disk};
    const std::vector<volume_letter> letters = map_disk_volumes(p.dos, disks);
    std::array<bool, 26> seen{};
    for (const volume_letter& letter : letters) {
        if (!letter.drive)
            continue;
        require(problem, *letter.drive >= 2 && !seen[*letter.drive], "a letter given twice, or below C");
        seen[*letter.drive] = true;
    }
    const std::vector<drive_row> rows = drive_rows(p.dos, disks, letters, {});
    require(problem, rows.size() == letters.size(), "a volume missing from the drive table");
    std::string text, json;
    (void)drive_table_text(rows, p.pc.loaded_code_page, text);
    (void)drive_table_json(rows, p.pc.loaded_code_page, json);
    p.screen.pc = &p.pc;
    video_init(p.screen);
    int scanned = 0;
    for (const volume_letter& letter : letters) {
        if (!letter.drive || ++scanned > 3)
            continue;
        p.dos.current_drive = *letter.drive;
        p.standard_output.clear();
        if (scan_and_draw(p))
            check_scan(p, problem);
    }
}

}  // namespace

std::string run_whole_path(std::span<const uint8_t> image)
{
    std::string problem;
    if (image.size() > max_image_bytes)
        image = image.first(max_image_bytes);

    program p;
    const auto source = std::make_shared<memory_source>(std::vector<uint8_t>(image.begin(), image.end()));
    map_drive(p.dos, 2, source);
    map_drive(p.dos, 3, source);
    p.dos.current_drive = 2;
    p.screen.pc = &p.pc;
    video_init(p.screen);

    if (scan_and_draw(p)) {
        check_scan(p, problem);
        draw_every_line(p, problem);
        const std::vector<uint16_t> keys = keys_of(image);
        p.pc.typed_keys.assign(keys.begin(), keys.end());
        // The rest of run_program: the key loop, and a drive cycle after each switch.
        cycle_end end = key_loop(p);
        while (end == cycle_end::drive_switched)
            end = drive_cycle(p);
        // D holds the same bytes as C, so every switch reads a volume again.
        require(problem, end == cycle_end::enter || end == cycle_end::esc, "a drive switch that didn't end with Esc");
        // The last cycle ended with Enter or Esc, so its tree is still in place.
        check_scan(p, problem);
    } else {
        require(problem, !p.standard_output.empty(), "an unreadable volume without its message");
    }
    (void)dump_screen(p.pc, 80, static_cast<uint16_t>(p.config.screen_rows));
    list_every_format(source, problem);
    read_as_disk(source, problem);
    return problem;
}
