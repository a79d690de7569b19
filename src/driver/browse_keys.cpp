// The key loop: moving the bar, paging the tree, switching drives, and the
// two ways out, Enter and Esc.
#include <span>
#include <string>

#include "console/keyboard_speaker.hpp"
#include "driver/program.hpp"
#include "pc/cp437.hpp"
#include "pc/key_names.hpp"
#include "tree/line_path.hpp"
#include "tree/table_pane.hpp"
#include "tree/tree_pane.hpp"

namespace {

line_index pane_height(const program& p)
{
    return p.config.screen_rows - 7;
}

line_index last_page_top(const program& p)
{
    const line_index top = p.lines.line_count - pane_height(p);
    return top > 0 ? top : 0;
}

void redraw_bar(program& p)
{
    move_bar(p.screen, p.lines, p.config, p.browse.bar_row);
    draw_table_pane(p.screen, p.lines, p.scan, p.config, p.browse.bar_row);
}

// The tree pane is drawn before the bar, because the redraw wipes it.
void redraw_all(program& p)
{
    draw_tree_pane(p.screen, p.lines, p.config, p.lines.top_line);
    redraw_bar(p);
}

void change_drive(program& p, uint8_t drive)
{
    select_drive(p.dos, drive);
    p.volume.fat_table = {};
    p.scan.scan_level = 0;
    p.lines.line_count = 0;
    p.lines.top_line = 0;
    p.scan.dirs_read = 0;
    p.scan.tree_buffer = {};
    p.browse.cycle_done = true;
}

void letter_test(program& p, uint16_t code)
{
    auto character = static_cast<uint8_t>(code & 0xFF);
    if (character >= 'a' && character <= 'z')
        character = static_cast<uint8_t>(character - 'a' + 'A');
    const int d = character - 'A';
    if (d >= 26 || d <= 1) {
        beep(p.pc);
        return;
    }
    change_drive(p, static_cast<uint8_t>(d));
}

// Enter ends the program whether or not the change of directory worked; a
// failure is said on standard error and leaves the current directory as it was.
void enter(program& p)
{
    const line_index n = p.lines.top_line + p.browse.bar_row;
    const std::string path = line_path(p.lines, p.scan, n);
    std::string shown(1, static_cast<char>('A' + get_current_drive(p.dos)));
    shown += ':';
    shown += cp437_to_utf8(std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
    if (!line_path_spells_dos_path(p.lines, p.scan, n))
        p.standard_error += "dbtree: " + shown +
            ": a name on the path holds a backslash or NUL, which no DOS path can spell; the current directory is "
            "unchanged\n";
    else if (change_directory(p.dos, path))
        p.browse.directory_chosen = true;
    else
        p.standard_error +=
            "dbtree: " + shown + ": the directory can't be made current; the current directory is unchanged\n";
    p.browse.cycle_done = true;
    p.browse.program_done = true;
}

void handle_key(program& p, uint16_t code)
{
    tree_lines& lines = p.lines;
    int16_t& bar = p.browse.bar_row;
    const line_index h = pane_height(p);
    switch (code) {
    case key_home:
        lines.top_line = 0;
        bar = 0;
        redraw_all(p);
        break;
    case key_end:
        lines.top_line = last_page_top(p);
        redraw_all(p);
        break;
    case key_page_up:
        lines.top_line = lines.top_line - h > 0 ? lines.top_line - h : 0;
        redraw_all(p);
        break;
    case key_page_down:
        lines.top_line = lines.top_line + 2 * h <= lines.line_count ? lines.top_line + h : last_page_top(p);
        redraw_all(p);
        break;
    case key_up:
        if (bar != 0) {
            --bar;
            redraw_bar(p);
        } else {
            lines.top_line = lines.top_line != 0 ? lines.top_line - 1 : 0;
            redraw_all(p);
        }
        break;
    case key_down:
        if (bar != h - 1 && lines.top_line + bar < lines.line_count - 1) {
            ++bar;
            redraw_bar(p);
        } else {
            if (lines.top_line + h < lines.line_count)
                ++lines.top_line;
            redraw_all(p);
        }
        break;
    case key_enter:
        enter(p);
        break;
    case key_escape:
        p.browse.cycle_done = true;
        p.browse.program_done = true;
        break;
    default:
        letter_test(p, code);
        break;
    }
}

}  // namespace

cycle_end key_loop(program& p)
{
    while (!p.browse.cycle_done) {
        const std::optional<uint16_t> code = read_key(p.pc);
        if (!code)
            return cycle_end::input_ended;
        handle_key(p, *code);
    }
    return cycle_end::browsing_done;
}
