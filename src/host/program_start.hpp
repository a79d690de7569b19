// What every mode of the program starts from: the messages it says, the
// drives' and disks' sources opened, the outputs opened and checked against
// them, and the end of standard output.
#pragma once

#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/drive_table.hpp"
#include "driver/program.hpp"
#include "host/outputs/output_file.hpp"

// One message on standard error, "dbtree: " in front. What the user typed
// (file names, key items, TERM) comes back in messages: control bytes of it
// never reach the terminal.
void say(const std::string& message);
// The message and the hint to --help; returns status_usage.
int usage_error(const std::string& problem);

// A standard descriptor the caller closed is held by /dev/null, so no file
// opened later lands on it.
void hold_closed_standard_descriptors();

// Flushes and closes standard output, the last the program writes to it;
// false, with the reason on standard error, when what the program printed
// didn't all get there.
bool close_standard_output();

struct output_files {
    output_file dump;
    output_file cwd;
    output_file pick;
};

// What the drive sources and disks gave, for the mode that runs on them.
struct opened_inputs {
    std::vector<opened_disk> disks;
    std::vector<option_drive> option_drives;  // the -d drives, for the drive table
    std::vector<volume_letter> letters;       // every volume of the disks, with its letter or none
    std::vector<source_file> sources;         // every file the drives read, which nothing may write
    output_files outputs;
};

// The settings, the code page, every source opened and mapped under its
// letter, every output opened and checked; false, with the message said, when
// any of it fails (the status is then status_usage).
[[nodiscard]] bool open_inputs(const command_line& line, program& p, opened_inputs& inputs);

// The drive a listing or the browser starts on; false, with the message
// said, when there is none (the status is then status_usage).
[[nodiscard]] bool choose_start_drive(program& p, const command_line& line);
