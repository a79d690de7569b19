// The drive cycle: headings, the scan of the current drive, the tree lines
// and both panes, then the key loop; and the run of cycles to the end.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/keyboard_speaker.hpp"
#include "driver/program.hpp"
#include "driver/scan_drive.hpp"
#include "driver/settings_args.hpp"
#include "driver/short_image.hpp"
#include "tree/table_pane.hpp"
#include "tree/tree_pane.hpp"

namespace {

constexpr uint8_t cleared_attr = 112;  // 0x70: black on light grey

void paint_headings(program& p)
{
    const auto attr = static_cast<uint8_t>(p.config.normal_attr);
    put_string(p.screen, 3, 11, 10, "DRIVE -  :", attr);
    put_char(p.screen, 3, 19, static_cast<uint8_t>('A' + p.browse.drive));
    put_string(p.screen, 4, 1, 30, "        TREE STRUCTURE        ", attr);
    put_string(p.screen, 4, 34, 42, "         Tables in Subdirectory               ", attr);
    put_string(p.screen, 6, 3, 0, "Proccessing directory #", attr);  // spelt so on purpose
}

void blank_table_pane(program& p)
{
    static constexpr std::string_view spaces = "                                              ";  // 46
    for (int row = 5; row < p.config.screen_rows - 2; ++row)
        put_string(p.screen, static_cast<uint8_t>(row), 34, 42, spaces, static_cast<uint8_t>(p.config.normal_attr));
}

// The count of directories read, on the headings' row 6. It stays within
// columns 26 to 30, which the tree pane covers when it is drawn; only a
// damaged volume counts past 99,999 directories.
void show_directory_count(program& p, uint32_t count)
{
    char digits[5];
    size_t first = sizeof digits;
    for (uint32_t rest = std::min<uint32_t>(count, 99999); first == sizeof digits || rest != 0; rest /= 10)
        digits[--first] = static_cast<char>('0' + rest % 10);
    put_string(p.screen, 6, 26, 0, std::string_view(digits + first, sizeof digits - first),
               static_cast<uint8_t>(p.config.normal_attr));
}

// The browser's side of the scan: the count on the screen as it goes, as
// often as the front end shows it (the last count is written once the scan
// is done), and a stop when the PC's front end asks for one (a signal at the
// terminal).
struct browser_progress final : scan_progress {
    program& p;
    explicit browser_progress(program& state) : p(state) {}
    void directories_read(uint32_t count) override
    {
        if (p.pc.front_end && p.pc.front_end->progress_due(p.pc))
            show_directory_count(p, count);
    }
    bool stop_requested() override { return ::stop_requested(p.pc); }
};

}  // namespace

open_result read_tree(program& p)
{
    // Nothing of an earlier drive's volume, scan or tree carries over.
    p.dos.reading_drive = p.browse.drive;
    p.lines = fresh_tree_lines();
    browser_progress progress(p);
    open_result opened = scan_drive(p.dos, p.browse.drive, p.scanning, progress, p.volume, p.scan);
    if (opened.outcome != open_outcome::opened || p.scan.stopped)
        return opened;
    // A root without subdirectories leaves the row as the headings drew it.
    if (p.scan.dirs_read > 0)
        show_directory_count(p, p.scan.dirs_read);
    note_scan(p.dos, p.browse.drive, p.volume, p.scan, p.scanning, p.notes_told, p.standard_error);
    reserve_tree_lines(p.lines, size_t{p.scan.dirs_read} + 1);
    add_root_line(p.lines);
    p.lines.line_files[0] = build_tree_lines(p.lines, p.scan, 0);
    return opened;
}

bool scan_and_draw(program& p)
{
    p.browse = browse_state{.drive = get_current_drive(p.dos)};
    clear_screen(p.screen, p.config.screen_rows, cleared_attr);
    paint_headings(p);

    // The scan writes its directory count on the headings painted above.
    const open_result opened = read_tree(p);
    if (opened.outcome != open_outcome::opened) {
        p.standard_output += volume_failure_message(p.browse.drive, opened);
        return false;
    }
    if (p.scan.stopped)
        return false;

    draw_tree_pane(p.screen, p.lines, p.config, p.lines.top_line);
    move_bar(p.screen, p.lines, p.config, p.browse.bar_row);
    blank_table_pane(p);
    draw_table_pane(p.screen, p.lines, p.scan, p.config, p.browse.bar_row);
    return true;
}

void resize_screen(program& p, int16_t screen_rows)
{
    const line_index selected = p.lines.top_line + p.browse.bar_row;
    p.config.screen_rows = screen_rows;
    const line_index pane_height = screen_rows - 7;
    if (p.browse.bar_row >= pane_height) {
        p.browse.bar_row = static_cast<int16_t>(pane_height - 1);
        p.lines.top_line = selected - p.browse.bar_row;
    }
    // A taller pane shows lines above the top rather than rows below the
    // last line, as a fresh start at this height would; the bar stays on its line.
    const line_index fullest_top = std::max<line_index>(0, p.lines.line_count - pane_height);
    if (p.lines.top_line > fullest_top) {
        p.lines.top_line = fullest_top;
        p.browse.bar_row = static_cast<int16_t>(selected - p.lines.top_line);
    }
    clear_screen(p.screen, p.config.screen_rows, cleared_attr);
    paint_headings(p);
    // The scan's last count: a pane of one line leaves it in view.
    show_directory_count(p, p.scan.dirs_read);
    draw_tree_pane(p.screen, p.lines, p.config, p.lines.top_line);
    move_bar(p.screen, p.lines, p.config, p.browse.bar_row);
    blank_table_pane(p);
    draw_table_pane(p.screen, p.lines, p.scan, p.config, p.browse.bar_row);
}

cycle_end drive_cycle(program& p)
{
    if (!scan_and_draw(p))
        return p.scan.stopped ? cycle_end::input_ended : cycle_end::volume_unreadable;
    return key_loop(p);
}

int run_program(program& p)
{
    // main refuses such settings with a message before it gets here; this
    // keeps any other caller off a screen the model can't hold.
    if (!check_screen_settings(p.pc, p.config).fits())
        return status_usage;
    p.screen.pc = &p.pc;
    video_init(p.screen);
    for (;;) {
        switch (drive_cycle(p)) {
        case cycle_end::drive_switched:
            break;
        case cycle_end::enter:
        case cycle_end::esc:
            return status_done;
        case cycle_end::volume_unreadable:
            return status_volume_unreadable;
        case cycle_end::input_ended:
            return status_input_ended;
        }
    }
}
