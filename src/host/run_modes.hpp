// The program's modes, one each: main picks one by the command line and
// wires it. Each returns the exit status.
#pragma once

#include "driver/command_line.hpp"
#include "driver/program.hpp"
#include "host/program_start.hpp"

// --drives: the table of every volume the sources hold.
int run_drive_table(program& p, const command_line& line, const opened_inputs& inputs);
// --list: the start drive's tree, or every drive's, on standard output.
int run_listing(program& p, const command_line& line);
// --extract: the tables and their companion files into a host folder, the
// manifest or a summary at the end.
int run_extraction(program& p, const command_line& line, const opened_inputs& inputs);
// --catalog: what each table is, on standard output; progress on a terminal's standard error.
int run_catalog(program& p, const command_line& line);
// The browser, on the terminal or through a key script, and the outputs it leaves.
int run_browser(program& p, const command_line& line, output_files& outputs);
