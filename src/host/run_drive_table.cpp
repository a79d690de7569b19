// --drives: the drive table on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/drive_table.hpp"
#include "host/run_modes.hpp"

int run_drive_table(program& p, const command_line& line, const opened_inputs& inputs)
{
    // The rows are built once, and either writer fills the same string and gives the status.
    const std::vector<drive_row> rows = drive_rows(p.dos, inputs.disks, inputs.letters, inputs.option_drives);
    std::string out;
    const code_page& names = p.pc.loaded_code_page;
    int status = line.drive_table == drives_format::json ? drive_table_json(rows, names, out)
                                                         : drive_table_text(rows, names, out);
    std::fputs(out.c_str(), stdout);
    // The result of fputs is not looked at: a failed write shows up here and replaces the table's
    // own status.
    if (!close_standard_output())
        status = status_usage;
    return status;
}
