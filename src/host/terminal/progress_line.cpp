/*
 * Keeps a running count on one terminal line that is drawn over itself: both catalog callbacks go
 * through show, which drops calls that come too early or too soon after the last drawing, and
 * finish erases what was drawn.
 */
#include "host/terminal/progress_line.hpp"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr auto redraw_time = std::chrono::milliseconds(100);

}  // namespace

progress_line::progress_line() : progress_line(stderr, isatty(STDERR_FILENO) == 1, std::chrono::seconds(1)) {}

progress_line::progress_line(std::FILE* to, bool on_terminal, clock::duration quiet)
    : stream(to),
      terminal(on_terminal),
      quiet_time(quiet),
      started(clock::now())
{
}

void progress_line::directories_read(uint32_t count)
{
    show(count, "directories");
}

void progress_line::table_read(uint32_t tables_read)
{
    show(tables_read, "tables");
}

void progress_line::show(uint32_t count, const char* what)
{
    if (!terminal)
        return;
    const clock::time_point now = clock::now();
    if (now - started < quiet_time || (shown && now - last_shown < redraw_time))
        return;
    // Erasing after the text removes the tail of a longer one, as when "directories" gives way to
    // "tables".
    std::fprintf(stream, "\rdbtree: %u %s read\033[K", unsigned{count}, what);
    std::fflush(stream);
    shown = true;
    last_shown = now;
}

void progress_line::finish()
{
    if (shown)
        std::fputs("\r\033[K", stream);
    shown = false;
}
