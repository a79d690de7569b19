// The catalog's progress line: nothing unless on a terminal and past its
// quiet time, and gone again before the program's own messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/terminal/progress_line.hpp"

namespace {

// What a progress line wrote, through a stream in memory.
struct written {
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&bytes, &size);

    ~written()
    {
        std::fclose(stream);
        std::free(bytes);
    }
    std::string text()
    {
        std::fflush(stream);
        return {bytes, size};
    }
};

TEST(ProgressLine, ShownOnlyOnATerminalOnceTheQuietTimeHasPassed)
{
    struct line_case {
        const char* what;
        bool terminal;
        std::chrono::hours quiet;
        std::string expected;
    };
    const line_case cases[] = {
        {"a terminal, no quiet time", true, std::chrono::hours(0), "\rdbtree: 7 directories read\033[K\r\033[K"},
        {"not a terminal", false, std::chrono::hours(0), ""},
        {"still within its quiet time", true, std::chrono::hours(1), ""},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        written out;
        progress_line line(out.stream, c.terminal, c.quiet);
        line.directories_read(7);
        line.finish();
        EXPECT_EQ(out.text(), c.expected);
        // Finished, it leaves the line alone.
        line.finish();
        EXPECT_EQ(out.text(), c.expected);
    }
}

}  // namespace
