// The text screen writers over the PC model's memory.
#include "console/text_screen.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Offsets are 16-bit, as within one real-mode segment: the product keeps its low 16 bits.
uint16_t cell_offset(const text_screen& screen, uint8_t row, uint8_t col)
{
    // A cell takes two bytes, character then attribute: on 80 columns, row 2, col 5 lies at 2 x
    // 160 + 10 = 330.
    return static_cast<uint16_t>(row * screen.screen_columns * 2 + col * 2);
}

// Both put_string overloads end here. After the store, an attached front end gets a work tick;
// fill_attr, put_char and clear_screen give none.
void write_cells(text_screen& screen, uint8_t row, uint8_t col, std::span<const uint8_t> bytes, uint8_t attr)
{
    pc_machine& pc = *screen.pc;
    mouse_hide_pointer(pc);
    store_cells(pc, screen.screen_segment, cell_offset(screen, row, col), bytes, attr);
    mouse_show_pointer(pc);
    if (pc.front_end)
        pc.front_end->work_tick(pc);
}

}  // namespace

// Needs screen.pc set, and must run before the writers: until then segment and columns are 0, so
// cell_offset would put every row on top of row 0.
void video_init(text_screen& screen)
{
    const video_state video = bios_video_state(*screen.pc);
    screen.screen_columns = video.columns;
    // Mode 7 ignores the page number. Elsewhere a page step is in 16-byte paragraphs: 0x100 is 4
    // KiB, enough for 80 x 25 x 2 = 4000 bytes, while 132 x 25 x 2 = 6600 needs the wider 0x400
    // step, so page 1 starts at 0xBC00.
    if (video.mode == 7)
        screen.screen_segment = 0xB000;
    else if (video.columns == 132)
        screen.screen_segment = static_cast<uint16_t>(0xB800 + video.page * 0x400);
    else
        screen.screen_segment = static_cast<uint16_t>(0xB800 + video.page * 0x100);
}

uint16_t put_string(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, std::span<const uint8_t> text,
                    uint8_t attr)
{
    std::span<const uint8_t> run = text;
    if (count == 0) {
        const auto nul = std::find(text.begin(), text.end(), uint8_t{0});
        run = text.first(static_cast<size_t>(nul - text.begin()));
    } else {
        // The caller provides count bytes; a shorter text is written as far as it goes.
        run = text.first(std::min<size_t>(count, text.size()));
    }
    write_cells(screen, row, col, run, attr);
    return static_cast<uint16_t>(run.size());
}

// The view's own length bounds the text, so it needs no terminator.
uint16_t put_string(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, std::string_view text, uint8_t attr)
{
    return put_string(screen, row, col, count, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                      attr);
}

void fill_attr(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, uint8_t attr)
{
    pc_machine& pc = *screen.pc;
    mouse_hide_pointer(pc);
    store_attrs(pc, screen.screen_segment, cell_offset(screen, row, col), count, attr);
    mouse_show_pointer(pc);
}

void put_char(text_screen& screen, uint8_t row, uint8_t col, uint8_t ch)
{
    // The row step is fixed at 80 cells, so this agrees with cell_offset only while screen_columns
    // is 80.
    store_byte(*screen.pc, screen.screen_segment, static_cast<uint16_t>(row * 160 + col * 2), ch);
}

void clear_screen(text_screen& screen, int16_t screen_rows, uint8_t attr)
{
    pc_machine& pc = *screen.pc;
    // The caller gives the rows, video_init the columns: 80 x 25 makes 2000 cells.
    const auto cells = static_cast<uint16_t>(screen.screen_columns * screen_rows);
    mouse_hide_pointer(pc);
    fill_cells(pc, screen.screen_segment, 0, cells, 0, attr);
    mouse_show_pointer(pc);
}

screen_cell cell_at(const text_screen& screen, uint16_t row, uint16_t col)
{
    // Worked out here because cell_offset takes only 8-bit rows and columns.
    const auto offset = static_cast<uint16_t>(row * screen.screen_columns * 2 + col * 2);
    return {load_byte(*screen.pc, screen.screen_segment, offset),
            load_byte(*screen.pc, screen.screen_segment, static_cast<uint16_t>(offset + 1))};
}
