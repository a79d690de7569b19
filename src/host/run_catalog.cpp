// --catalog: the catalog on standard output, its messages and the code-page
// hint on standard error, after the progress line is gone.
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/catalog.hpp"
#include "host/run_modes.hpp"
#include "host/terminal/progress_line.hpp"

namespace {

// Each block leaves at once, unless a progress line may stand on the
// terminal: then the blocks are held until it is gone. A write that fails
// is told by close_standard_output at the end, from the stream's error mark.
struct catalog_sink final : text_sink {
    bool held;
    std::string kept;
    explicit catalog_sink(bool hold) : held(hold) {}
    bool take(std::string_view block) override
    {
        if (held) {
            kept += block;
            return true;
        }
        return std::fwrite(block.data(), 1, block.size(), stdout) == block.size();
    }
};

}  // namespace

int run_catalog(program& p, const command_line& line)
{
    std::string err;
    progress_line progress;
    catalog_sink out(progress.on_terminal());
    int status = catalog_volume(p, line.catalog, out, err,
                                {.long_names = line.long_names, .all_drives = line.all_drives, .deleted = line.deleted},
                                progress);
    progress.finish();
    std::fwrite(out.kept.data(), 1, out.kept.size(), stdout);
    std::fputs(err.c_str(), stderr);
    if (!close_standard_output())
        status = status_usage;
    return status;
}
