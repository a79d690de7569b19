// Our model of the PC that the browser was made for: real-mode memory with
// the text pages in it, the BIOS video and keyboard services, the mouse
// driver's hide/show pair, and the timer and speaker ports. Nothing here
// touches the host; a front end (the terminal, or a key script) attaches
// through pc_front_end.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "pc/code_page.hpp"
#include "pc/zeroed_allocator.hpp"

struct pc_machine;

// What a front end gives the machine: keys, and a chance to show the screen.
struct pc_front_end {
    virtual ~pc_front_end() = default;
    // Shows the screen and waits for a key; empty once input has ended
    // (the key script ran out, or the terminal was closed or interrupted).
    virtual std::optional<uint16_t> wait_key(pc_machine& pc) = 0;
    // Called from long work between keys (after each string written); a
    // front end may show the screen here, at a pace of its own choosing.
    virtual void work_tick(pc_machine&) {}
    // Whether a write made now would be shown soon, the front end's pace
    // allowing: long work writes what only shows its progress (a count) no
    // more often than that. A key script shows nothing until the end.
    virtual bool progress_due(pc_machine&) { return false; }
    // Whether the user asked for the program to end (the terminal had a
    // signal): long work stops at its next step, and wait_key gives no key.
    virtual bool stop_requested() { return false; }
    // The speaker was connected: a refusal sweep begins.
    virtual void speaker_connected(pc_machine&) {}
};

// Every access to an I/O port, in order.
struct port_access {
    bool write;
    uint16_t port;
    uint8_t value;
    bool operator==(const port_access&) const = default;
};

constexpr uint32_t pc_memory_size = 0x110000;  // 1 MiB and the 64 KiB a segment:offset can reach past it
constexpr uint32_t colour_text_base = 0xB8000;
constexpr uint32_t mono_text_base = 0xB0000;
constexpr uint32_t text_memory_bytes = 0x8000;  // each adapter's text area: 32 KiB

struct pc_machine {
    zeroed_block memory{pc_memory_size};
    // The character set the display shows the text pages in: 437 unless
    // another code page was loaded at start.
    code_page loaded_code_page;
    // BIOS video state, as service 0Fh reports it.
    uint8_t video_mode = 3;
    uint8_t video_columns = 80;
    uint8_t video_page = 0;
    // Mouse driver: calls of function 2 (hide) and 1 (show), and the
    // driver's own counter (0 shown, below 0 hidden).
    uint32_t mouse_hides = 0;
    uint32_t mouse_shows = 0;
    int32_t mouse_level = 0;
    uint32_t stores_while_pointer_shown = 0;  // stores into text memory with the pointer on screen
    // BIOS keyboard: codes typed ahead are read before the front end is asked.
    std::deque<uint16_t> typed_keys;
    pc_front_end* front_end = nullptr;
    // Ports 42h, 43h, 61h.
    std::vector<port_access> port_log;
    bool record_ports = true;
    uint8_t port_61 = 0x30;             // bits besides the speaker gate: refresh and parity status
    bool timer_high_byte_next = false;  // lo/hi access: which byte of the divisor 42h takes next
    uint16_t timer_latch = 0;
    std::vector<uint16_t> speaker_divisors;  // each divisor loaded into channel 2, in order
};

// Real-mode store and load: the address is segment x 16 + offset, always inside memory.
void store_byte(pc_machine& pc, uint16_t segment, uint16_t offset, uint8_t value);
uint8_t load_byte(const pc_machine& pc, uint16_t segment, uint16_t offset);
// Runs of text cells from segment:offset on, each a character byte and an
// attribute byte: the same stores, wrapping within the segment, as a
// store_byte per byte, with one bounds check per run.
void store_cells(pc_machine& pc, uint16_t segment, uint16_t offset, std::span<const uint8_t> chars, uint8_t attr);
void fill_cells(pc_machine& pc, uint16_t segment, uint16_t offset, uint32_t count, uint8_t ch, uint8_t attr);
// Attributes only; the characters stay.
void store_attrs(pc_machine& pc, uint16_t segment, uint16_t offset, uint32_t count, uint8_t attr);

// BIOS video service 0Fh.
struct video_state {
    uint8_t mode;
    uint8_t columns;
    uint8_t page;
};
video_state bios_video_state(const pc_machine& pc);

// Byte address of the active text page as the adapter places it, and how
// many rows of the current width fit between it and the end of text memory.
uint32_t active_page_address(const pc_machine& pc);
uint32_t page_capacity_rows(const pc_machine& pc);

// Mouse driver functions 2 and 1.
void mouse_hide_pointer(pc_machine& pc);
void mouse_show_pointer(pc_machine& pc);

// BIOS keyboard service 0: the next key, waiting for it; empty once input has ended.
[[nodiscard]] std::optional<uint16_t> bios_read_key(pc_machine& pc);

void port_out(pc_machine& pc, uint16_t port, uint8_t value);
uint8_t port_in(pc_machine& pc, uint16_t port);
