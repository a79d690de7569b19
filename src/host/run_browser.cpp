// The browser: its settings checked, the key script or the terminal as the
// PC's front end, the run of drive cycles, and what it leaves behind (the
// screen dump, the current directory, the pick, its messages).

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "driver/pointer_keys.hpp"
#include "driver/settings_args.hpp"
#include "host/run_modes.hpp"
#include "host/terminal/terminal.hpp"
#include "host/volume_findings.hpp"
#include "pc/key_names.hpp"
#include "pc/screen_dump.hpp"
#include "pc/scripted_front_end.hpp"

namespace {

// "C:\STOCK\SOUTH" for the current drive, names shown through the code page.
std::string current_directory_line(const dos_state& dos, const code_page& page)
{
    std::string line(1, static_cast<char>('A' + dos.current_drive));
    line += ':';
    if (const auto& drive = dos.drives[dos.current_drive]) {
        const std::string& path = drive->current_directory;
        line += to_utf8(page, path);
    } else {
        line += '\\';
    }
    return line + "\n";
}

// Writes one output's result; false, with the message said, when it fails.
bool write_output(output_file& output, const std::string& text)
{
    const output_result written = output.write(text);
    if (!written.ok())
        say(written.words);
    return written.ok();
}

bool rows_given(const command_line& line)
{
    return !line.numbers.empty() && parse_setting(line.numbers[0]) != 0;
}

void set_up_terminal(terminal_front_end& terminal, program& p, const command_line& line)
{
    terminal.set_colours(line.colours);
    terminal.set_mouse(line.mouse);
    terminal.set_attributes(static_cast<uint8_t>(p.config.normal_attr), static_cast<uint8_t>(p.config.select_attr));
    terminal.set_row_limits(fewest_screen_rows, static_cast<uint16_t>(page_capacity_rows(p.pc)));
    terminal.set_pointer_keys([&p](const pointer_event& event) { return pointer_keys(p, event); });
}

// Without ROWS the screen is as high as the window, and follows it.
void take_window_rows(terminal_front_end& terminal, program& p)
{
    const auto capacity = static_cast<int>(page_capacity_rows(p.pc));
    const auto rows = static_cast<int16_t>(std::clamp(terminal.window_rows(), int{fewest_screen_rows}, capacity));
    p.config.screen_rows = rows;
    terminal.set_screen_size(p.pc.video_columns, static_cast<uint16_t>(rows));
    terminal.follow_window([&p](uint16_t window_rows) { resize_screen(p, static_cast<int16_t>(window_rows)); });
}

struct browser_front_ends {
    std::unique_ptr<scripted_front_end> script;
    std::unique_ptr<terminal_front_end> terminal;
};

// The key script's codes, or the terminal taken over, as the PC's front
// end; false, with the message said, when neither can be had.
bool set_up_front_end(program& p, const command_line& line, browser_front_ends& front_ends)
{
    if (line.keys) {
        key_script_result keys = parse_key_script(*line.keys);
        if (!keys.ok()) {
            usage_error("--keys: " + keys.words);
            return false;
        }
        front_ends.script = std::make_unique<scripted_front_end>(std::move(keys.codes));
        p.pc.front_end = front_ends.script.get();
        return true;
    }
    front_ends.terminal =
        std::make_unique<terminal_front_end>(p.pc.video_columns, static_cast<uint16_t>(p.config.screen_rows));
    terminal_front_end& terminal = *front_ends.terminal;
    set_up_terminal(terminal, p, line);
    if (const terminal_result opened = terminal.open(); !opened.ok()) {
        say(opened.words);
        return false;
    }
    if (!rows_given(line))
        take_window_rows(terminal, p);
    p.pc.front_end = &terminal;
    return true;
}

// The screen dump, the current directory and the pick written, and what the
// program printed; false when any of it didn't get there.
bool write_results(program& p, output_files& outputs)
{
    bool written = write_output(
        outputs.dump, dump_screen(p.pc, p.screen.screen_columns, static_cast<uint16_t>(p.config.screen_rows)));
    written = write_output(outputs.cwd, current_directory_line(p.dos, p.pc.loaded_code_page)) && written;
    // Only Enter gives a pick; every other ending leaves the file as it was.
    if (p.browse.directory_chosen)
        written = write_output(outputs.pick, current_directory_line(p.dos, p.pc.loaded_code_page)) && written;
    else
        outputs.pick.abandon();
    std::fputs(p.standard_output.c_str(), stdout);
    std::fputs(p.standard_error.c_str(), stderr);
    return close_standard_output() && written;
}

}  // namespace

int run_browser(program& p, const command_line& line, output_files& outputs)
{
    if (const std::vector<std::string> reasons = reasons_no_drive_is_fat(p.dos); !reasons.empty()) {
        for (const std::string& reason : reasons)
            say(reason);
        return status_usage;
    }
    if (const screen_settings_check screen = check_screen_settings(p.pc, p.config); !screen.fits())
        return usage_error(screen.words);
    browser_front_ends front_ends;
    if (!set_up_front_end(p, line, front_ends))
        return status_usage;

    const int status = run_program(p);
    int ending_signal = 0;
    if (front_ends.terminal) {
        ending_signal = front_ends.terminal->ending_signal();
        front_ends.terminal->close();
    }
    const bool written = write_results(p, outputs);
    if (ending_signal != 0)
        std::raise(ending_signal);
    if (status == status_input_ended)
        std::fputs(front_ends.script ? "dbtree: key script ended\n" : "dbtree: the terminal gave no more keys\n",
                   stderr);
    return written ? status : status_usage;
}
