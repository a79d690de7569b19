// Keyboard input and the refusal sweep on the PC model's speaker.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/pc_machine.hpp"

// The next key code (scan code high, character low), waiting for it; empty
// once the front end has no more input.
[[nodiscard]] std::optional<uint16_t> read_key(pc_machine& pc);
// Whether the front end asked for the program to end; a scan checks it
// between reads, the way DOS checks for Ctrl-Break between calls.
[[nodiscard]] bool stop_requested(pc_machine& pc);
void beep(pc_machine& pc);
void delay(int16_t outer_count, int16_t inner_count);
void speaker_on(pc_machine& pc, uint16_t divisor);
void speaker_off(pc_machine& pc);
