// The program's entry: the command line read, then one mode picked and
// wired (the drive table, an extraction, a listing or the browser).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/program.hpp"
#include "host/program_start.hpp"
#include "host/run_modes.hpp"
#include "host/terminal/terminal_signals.hpp"

#ifndef DBTREE_VERSION
#define DBTREE_VERSION "unknown"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBTREE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DBTREE_ADDRESS_SANITIZER)
// When newterm fails (TERM unset or unknown), libtinfo keeps the screen it
// began for it (allocated in new_prescr) and offers no call that frees it:
// the sanitizer build's leak check passes over that one allocation.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:new_prescr\n";
}
// The list of suppressions used would follow the program's own message.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace {

// Help and the version; text that can't be written ends with status 2, as any output does.
int print_text(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return close_standard_output() ? 0 : status_usage;
}

}  // namespace

int main(int argc, char** argv)
{
    hold_closed_standard_descriptors();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const command_line_result parsed = parse_command_line(args);
    if (!parsed.ok())
        return usage_error(parsed.words);
    const command_line& line = parsed.line;
    if (line.help)
        return print_text(usage_text());
    if (line.version)
        return print_text("dbtree " DBTREE_VERSION "\n");

    auto p = std::make_unique<program>();
    end_on_lack_of_memory(&p->dos.reading_drive, status_out_of_memory);
    opened_inputs inputs;
    if (!open_inputs(line, *p, inputs))
        return status_usage;
    if (line.drive_table != drives_format::none)
        return run_drive_table(*p, line, inputs);
    if (!choose_start_drive(*p, line))
        return status_usage;
    if (line.extract)
        return run_extraction(*p, line, inputs);
    if (line.listing != list_format::none)
        return run_listing(*p, line);
    if (line.catalog != catalog_format::none)
        return run_catalog(*p, line);
    return run_browser(*p, line, inputs.outputs);
}
