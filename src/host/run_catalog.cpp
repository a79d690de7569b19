// --catalog: the catalog on standard output, its messages and the code-page
// hint on standard error, after the progress line is gone.
#include <cstdio>
#include <string>

#include "driver/catalog.hpp"
#include "host/run_modes.hpp"
#include "host/terminal/progress_line.hpp"

int run_catalog(program& p, const command_line& line)
{
    std::string out, err;
    progress_line progress;
    int status =
        catalog_volume(p, line.catalog, out, err, {.long_names = line.long_names, .all_drives = line.all_drives, .deleted = line.deleted},
                                progress);
    progress.finish();
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (!close_standard_output())
        status = status_usage;
    return status;
}
