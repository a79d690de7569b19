// How far a long catalog has got, on standard error: only when standard
// error is a terminal, and only once the work has run for a second, so a
// quick run and a redirected one print nothing of it.
#pragma once

#include <chrono>
#include <cstdint>

#include "driver/catalog.hpp"

class progress_line final : public catalog_progress {
public:
    progress_line();
    void directories_read(uint32_t count) override;
    void table_read(uint32_t tables_read) override;
    // Takes the line away again, before the program's own messages.
    void finish();

private:
    void show(uint32_t count, const char* what);
    using clock = std::chrono::steady_clock;
    bool terminal = false;
    bool shown = false;
    clock::time_point started;
    clock::time_point last_shown;
};
