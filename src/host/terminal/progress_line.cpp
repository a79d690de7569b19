#include "host/terminal/progress_line.hpp"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr auto quiet_time = std::chrono::seconds(1);
constexpr auto redraw_time = std::chrono::milliseconds(100);

}  // namespace

progress_line::progress_line() : terminal(isatty(STDERR_FILENO) == 1), started(clock::now()) {}

void progress_line::table_read(uint32_t tables_read)
{
    if (!terminal)
        return;
    const clock::time_point now = clock::now();
    if (now - started < quiet_time || (shown && now - last_shown < redraw_time))
        return;
    std::fprintf(stderr, "\rdbtree: %u tables read", unsigned{tables_read});
    std::fflush(stderr);
    shown = true;
    last_shown = now;
}

void progress_line::finish()
{
    if (shown)
        std::fputs("\r\033[K", stderr);
    shown = false;
}
