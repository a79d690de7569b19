// Writers of the text screen: they store straight into the active text page
// of the PC model, with the mouse pointer hidden around each write. They
// neither clip nor check; callers keep every write on the screen.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/pc_machine.hpp"

struct text_screen {
    uint16_t screen_segment = 0;
    uint16_t screen_columns = 0;
    pc_machine* pc = nullptr;
};

void video_init(text_screen& screen);

// Writes count bytes of text from (row, col), all with attr; a count of 0
// writes the text up to its first NUL (or its end). Returns how many were written.
uint16_t put_string(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, std::span<const uint8_t> text,
                    uint8_t attr);
uint16_t put_string(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, std::string_view text, uint8_t attr);
void fill_attr(text_screen& screen, uint8_t row, uint8_t col, uint16_t count, uint8_t attr);
// One character into the cell at row x 160 + col x 2, whatever the width; the attribute stays.
void put_char(text_screen& screen, uint8_t row, uint8_t col, uint8_t ch);
// Character 0 and attr over screen_columns x screen_rows cells.
void clear_screen(text_screen& screen, int16_t screen_rows, uint8_t attr);

// Cell (row, col) as the page holds it now, for tests and front ends.
struct screen_cell {
    uint8_t character;
    uint8_t attribute;
};
screen_cell cell_at(const text_screen& screen, uint16_t row, uint16_t col);
