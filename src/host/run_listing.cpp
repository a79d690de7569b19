// --list: the listing on standard output, its messages on standard error.
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/listing.hpp"
#include "host/run_modes.hpp"

namespace {

// Each block leaves at once; a write that fails is told by
// close_standard_output at the end, from the stream's error mark.
struct standard_output_sink final : text_sink {
    bool take(std::string_view block) override
    {
        return std::fwrite(block.data(), 1, block.size(), stdout) == block.size() && std::fflush(stdout) == 0;
    }
};

}  // namespace

int run_listing(program& p, const command_line& line)
{
    std::string err;
    standard_output_sink out;
    int status = list_volume(p, line.listing, out, err,
                             {.long_names = line.long_names, .all_drives = line.all_drives, .deleted = line.deleted});
    std::fputs(err.c_str(), stderr);
    if (!close_standard_output())
        status = status_usage;
    return status;
}
