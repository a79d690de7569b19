// The terminal front end: shows the model's active text page on the real
// terminal through ncursesw and turns the terminal's keys into BIOS key codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pc/pc_machine.hpp"

class terminal_front_end final : public pc_front_end {
public:
    terminal_front_end(uint16_t screen_columns, uint16_t screen_rows);
    ~terminal_front_end() override;
    terminal_front_end(const terminal_front_end&) = delete;
    terminal_front_end& operator=(const terminal_front_end&) = delete;

    // Takes over the terminal on standard input and output; the result is
    // empty on success and otherwise says why the terminal can't be used.
    [[nodiscard]] std::string open();
    // Gives the terminal back as it was; safe to call again, and called by
    // the destructor.
    void close();

    // SIGINT, SIGTERM or SIGHUP, once one has arrived while the terminal was
    // open, else 0. wait_key then gives no more keys; after close() the
    // signal's own handling is back in place, so the caller can raise it again.
    int ending_signal() const;

    std::optional<uint16_t> wait_key(pc_machine& pc) override;
    // Shows the screen at most every 50 ms.
    void work_tick(pc_machine& pc) override;
    // Rings the terminal's bell once per sweep.
    void speaker_connected(pc_machine& pc) override;

    // Sends the cells that changed since the last call.
    void present(const pc_machine& pc);

    struct curses_state;

private:
    uint16_t screen_columns_;
    uint16_t screen_rows_;
    std::unique_ptr<curses_state> curses_;
    std::chrono::steady_clock::time_point last_present_{};
};
