// The key loop: moving the bar, paging the tree, switching drives, and the
// two ways out, Enter and Esc.
#include <span>
#include <string>

#include "console/keyboard_speaker.hpp"
#include "driver/program.hpp"
#include "pc/code_page.hpp"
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

// The drive a key's character names, C to Z in either case. A and B are
// refused on purpose, as the floppy drives were: a program started on one
// still shows it, but no key switches to it.
std::optional<uint8_t> letter_drive(uint16_t code)
{
    auto character = static_cast<uint8_t>(code & 0xFF);
    if (character >= 'a' && character <= 'z')
        character = static_cast<uint8_t>(character - 'a' + 'A');
    const int drive = character - 'A';
    if (drive >= 26 || drive <= 1)
        return std::nullopt;
    return static_cast<uint8_t>(drive);
}

// Enter ends the program whether or not the change of directory worked; a
// failure is said on standard error and leaves the current directory as it was.
void change_to_selected_directory(program& p)
{
    const line_index selected = p.lines.top_line + p.browse.bar_row;
    const std::string path = line_path(p.lines, p.scan, selected);
    std::string shown(1, static_cast<char>('A' + get_current_drive(p.dos)));
    shown += ':';
    shown += to_utf8(p.pc.loaded_code_page, path);
    if (!line_path_spells_dos_path(p.lines, p.scan, selected))
        p.standard_error += "dbtree: " + shown +
            ": a name on the path holds a backslash or NUL, which no DOS path can spell; the current directory is "
            "unchanged\n";
    else if (change_directory(p.dos, path))
        p.browse.directory_chosen = true;
    else
        p.standard_error +=
            "dbtree: " + shown + ": the directory can't be made current; the current directory is unchanged\n";
}

// What a key ended, or nothing while browsing goes on.
std::optional<cycle_end> handle_key(program& p, uint16_t code)
{
    tree_lines& lines = p.lines;
    int16_t& bar = p.browse.bar_row;
    const line_index height = pane_height(p);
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
        lines.top_line = lines.top_line - height > 0 ? lines.top_line - height : 0;
        redraw_all(p);
        break;
    case key_page_down:
        lines.top_line = lines.top_line + 2 * height <= lines.line_count ? lines.top_line + height : last_page_top(p);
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
        if (bar != height - 1 && lines.top_line + bar < lines.line_count - 1) {
            ++bar;
            redraw_bar(p);
        } else {
            if (lines.top_line + height < lines.line_count)
                ++lines.top_line;
            redraw_all(p);
        }
        break;
    case key_enter:
        change_to_selected_directory(p);
        return cycle_end::enter;
    case key_escape:
        return cycle_end::esc;
    default:
        // The next cycle reads whichever drive is current after the switch.
        if (const std::optional<uint8_t> drive = letter_drive(code)) {
            select_drive(p.dos, *drive);
            return cycle_end::drive_switched;
        }
        beep(p.pc);
        break;
    }
    return std::nullopt;
}

}  // namespace

cycle_end key_loop(program& p)
{
    for (;;) {
        const std::optional<uint16_t> code = read_key(p.pc);
        if (!code)
            return cycle_end::input_ended;
        if (const std::optional<cycle_end> end = handle_key(p, *code))
            return *end;
    }
}
