// How far a long catalog has got, on standard error: only when standard
// error is a terminal, and only once the work has run for a second, so a
// quick run and a redirected one print nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "driver/catalog.hpp"

class progress_line final : public catalog_progress {
public:
    using clock = std::chrono::steady_clock;
    // On standard error, shown when it is a terminal, after a second.
    progress_line();
    // On to, shown when on_terminal, after quiet.
    progress_line(std::FILE* to, bool on_terminal, clock::duration quiet);
    void directories_read(uint32_t count) override;
    void table_read(uint32_t tables_read) override;
    // Takes the line away again, before the program's own messages.
    void finish();
    // Whether the line may be shown at all.
    bool on_terminal() const { return terminal; }

private:
    void show(uint32_t count, const char* what);
    std::FILE* stream;
    bool terminal = false;
    clock::duration quiet_time;
    bool shown = false;
    clock::time_point started;
    clock::time_point last_shown;
};
