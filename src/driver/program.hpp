// The program: its state, one struct per owning subsystem, and the run
// from the first drive cycle to the end.
#pragma once

#include <cstdint>
#include <string>

#include "console/settings.hpp"
#include "console/text_screen.hpp"
#include "dos/dos_services.hpp"
#include "driver/short_image.hpp"
#include "pc/pc_machine.hpp"
#include "tree/tree_lines.hpp"
#include "volume/tree_loader.hpp"
#include "volume/volume_geometry.hpp"

struct browse_state {
    uint8_t drive = 0;
    int16_t bar_row = 0;
    bool directory_chosen = false;  // Enter made the selected directory current
};

struct program {
    settings config;
    scan_options scanning;  // which files are tables; how deep the browser's scan goes
    pc_machine pc;
    text_screen screen;
    dos_state dos;
    volume_state volume;
    tree_scan scan;
    tree_lines lines;
    browse_state browse;
    std::string standard_output;     // what the program prints; the host writes it out at the end
    std::string standard_error;      // its messages, written out the same way once the screen is gone
    scan_notes notes_told;  // what the messages have told of each drive's scans
};

// Exit statuses. A listing's, a catalog's and the drive table's own are
// beside them; 2 is the same in every mode.
constexpr int status_volume_unreadable = 4;  // the browser's; its message is on standard output
constexpr int status_done = 1;               // after Enter and after Esc
// The command line, an input or an output refused, or an output (standard
// output too) that can't be written.
constexpr int status_usage = 2;
constexpr int status_input_ended = 3;
constexpr int status_out_of_memory = 5;  // an allocation failed: "dbtree: out of memory reading drive C:"

// What ended a drive cycle. Only drive_switched leads to another one;
// input_ended also stands for a stop the front end asked for during a scan.
enum class cycle_end { enter, esc, drive_switched, volume_unreadable, input_ended };

// Runs drive cycles until Enter or Esc, an unreadable volume, or the end of
// input; returns the exit status.
int run_program(program& p);

// One drive cycle: the screen, the scan, the tree, then the key loop.
cycle_end drive_cycle(program& p);
// The tree of drive p.browse.drive, from a fresh volume, scan and line table:
// the scan (whose directory count the browser writes on the screen), then the root
// line and a line per directory, the first at the top of the pane. The lines
// are only built when the volume opened and the scan wasn't stopped.
[[nodiscard]] open_result read_tree(program& p);
// The screen and the tree of one cycle, before the key loop; false when the
// volume can't be read (the message is in standard_output) or the front end
// stopped the scan (scan.stopped), which ends the cycle as the end of input.
bool scan_and_draw(program& p);
// A new screen height between keys: the screen drawn again as a fresh start
// at that height draws it, the bar on the same tree line, on the same row
// while the pane still reaches it and on the pane's last row otherwise.
void resize_screen(program& p, int16_t screen_rows);
// The key loop; returns what ended it: Enter, Esc, a drive switch (the drive
// is selected, nothing read yet) or the end of input.
cycle_end key_loop(program& p);
