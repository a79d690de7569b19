// The terminal front end: shows the model's active text page on the real
// terminal through ncursesw and turns the terminal's keys into BIOS key codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/pointer_keys.hpp"
#include "pc/pc_machine.hpp"

// Why the terminal can't be taken over.
enum class terminal_problem {
    none,
    not_a_terminal,  // standard input or output is something else, and there is no controlling terminal
    unknown_type,    // TERM is unset, unknown to the terminal database, or can't place the cursor
};

struct [[nodiscard]] terminal_result {
    terminal_problem problem = terminal_problem::none;
    std::string words;
    bool ok() const { return problem == terminal_problem::none; }
};

class terminal_front_end final : public pc_front_end {
public:
    terminal_front_end(uint16_t screen_columns, uint16_t screen_rows);
    ~terminal_front_end() override;
    terminal_front_end(const terminal_front_end&) = delete;
    terminal_front_end& operator=(const terminal_front_end&) = delete;

    // Takes over the terminal on standard input and output, or the
    // controlling terminal (/dev/tty) when either is something else, or
    // says why it can't be used.
    terminal_result open();
    // Gives the terminal back as it was; safe to call again, and called by
    // the destructor.
    void close();

    // The model's screen as it is now; everything is sent again next time.
    void set_screen_size(uint16_t screen_columns, uint16_t screen_rows);

    // Before open(): colours (automatic: when the terminal has them and
    // NO_COLOR is unset), the panes' and the bar's attributes, which decide
    // how the screen looks without colours, and whether the mouse is used.
    void set_colours(colour_choice choice);
    void set_attributes(uint8_t normal_attr, uint8_t select_attr);
    void set_mouse(bool mouse);

    // The window's height in rows once open, else 0.
    int window_rows() const;
    // The fewest and most rows the program can be run with: a window lower
    // than the fewest shows the size notice, as does one narrower than the screen.
    void set_row_limits(uint16_t smallest_rows, uint16_t largest_rows);
    // Screen rows that follow the window: on a resize its height, kept
    // within the limits, goes to resize (which draws the model's screen
    // again at that height) before the screen is shown.
    void follow_window(std::function<void(uint16_t)> resize);
    // What a mouse event types; called only with the mouse on.
    void set_pointer_keys(std::function<std::vector<uint16_t>(const pointer_event&)> pointer_keys);

    // A signal that ends the program by default (SIGINT, SIGQUIT, SIGPIPE,
    // SIGUSR1, ...), once one has arrived while the terminal was open, else 0.
    // wait_key then gives no more keys; after close() the signal's own
    // handling is back in place, so the caller can raise it again. A crash
    // gives the terminal back from its handler and is not noted.
    int ending_signal() const;

    // Shows the screen and waits for a key. Ctrl-L draws the terminal again;
    // a key sequence the terminal sent but no PC key matches rings the bell.
    std::optional<uint16_t> wait_key(pc_machine& pc) override;
    // Shows the screen every 50 ms of work, counted from the last key.
    void work_tick(pc_machine& pc) override;
    bool progress_due(pc_machine& pc) override;
    // Once an ending signal is noted, so a scan doesn't run on to its end.
    bool stop_requested() override;
    // Rings the terminal's bell once per sweep.
    void speaker_connected(pc_machine& pc) override;

    // Sends the cells that changed since the last call.
    void present(const pc_machine& pc);

    struct curses_state;

private:
    std::optional<uint16_t> key_for_input(pc_machine& pc, int got, wint_t key);
    std::optional<uint16_t> key_for_pointer(pc_machine& pc);
    void window_resized(pc_machine& pc);
    void redraw(const pc_machine& pc);
    bool too_small() const;

    uint16_t screen_columns_;
    uint16_t screen_rows_;
    colour_choice colours_ = colour_choice::automatic;
    uint8_t normal_attr_ = 0x3F;
    uint8_t select_attr_ = 0x1F;
    bool mouse_ = false;
    uint16_t smallest_rows_ = 1;
    uint16_t largest_rows_ = UINT16_MAX;
    std::function<void(uint16_t)> resize_;  // empty: the rows don't follow the window
    std::function<std::vector<uint16_t>(const pointer_event&)> pointer_keys_;
    std::unique_ptr<curses_state> curses_;
    // The last key, or the start: work shows the screen 50 ms after it.
    std::chrono::steady_clock::time_point tick_start_{};
};
