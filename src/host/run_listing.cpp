// --list: the listing on standard output, its messages on standard error.
#include <cstdio>
#include <string>

#include "driver/listing.hpp"
#include "host/run_modes.hpp"

int run_listing(program& p, const command_line& line)
{
    std::string out, err;
    int status = list_volume(p, line.listing, out, err, {.long_names = line.long_names, .all_drives = line.all_drives, .deleted = line.deleted});
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (!close_standard_output())
        status = status_usage;
    return status;
}
