// Volumes and programs that many tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/program.hpp"
#include "fatimage/fat_image.hpp"

// The root holds ACCOUNTS, STOCK and MAIN.DB; ACCOUNTS holds OLD; STOCK holds
// NORTH, SOUTH and ITEMS.DB; NORTH holds PARTS.DB.
fat_image worked_example();
// The root holds count directories D0001, D0002, ... and nothing else.
fat_image flat_tree(int count, uint16_t total_sectors = 2880);

std::vector<uint8_t> build_or_fail(const fat_image& image);

// A program with drive C (and others) mapped to images, current drive C.
struct program_fixture {
    program p;
    explicit program_fixture(const fat_image& c_image, settings config = {});
    void map(char letter, const fat_image& image);
    void keys(std::initializer_list<uint16_t> codes);
    int run();    // run_program; without further keys it ends with status 3
    bool scan();  // video_init and the first half of a drive cycle: the screen and the tree
    // The characters of a run of cells, as the bytes the screen holds.
    std::string text(int row, int column, int count) const;
    std::string attrs(int row, int column, int count) const;  // one byte per cell
};

// Cells of a row as text, with code 0 shown as a space.
std::string row_text(const text_screen& screen, int row, int column, int count);
