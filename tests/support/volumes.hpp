// Volumes and programs that many tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.hpp"
#include "fatimage/fat_image.hpp"
#include "support/files.hpp"

// The root holds count directories D0001, D0002, ... and nothing else.
fat_image flat_tree(int count, uint16_t total_sectors = 2880);

std::vector<uint8_t> build_or_fail(const fat_image& image);

// Every directory of a scanned program as "\\A\\B\\" and every table as
// "\\A\\B\\T.DB", in tree order (each directory, then its tables), or sorted.
std::vector<std::string> scanned_listing(const program& p, bool sorted = true);
// The built image as the file name in where; its path.
std::string write_image(const scratch& where, const std::string& name, const fat_image& image);

// A program with drive C (and others) mapped to images, current drive C.
struct program_fixture {
    program p;
    explicit program_fixture(const fat_image& c_image, settings config = {});
    explicit program_fixture(std::vector<uint8_t> c_bytes, settings config = {});
    void map(char letter, const fat_image& image);
    void keys(std::initializer_list<uint16_t> codes);
    int run();    // run_program; without further keys it ends with status 3
    bool scan();  // video_init and the first half of a drive cycle: the screen and the tree
    // The characters of a run of cells, as the bytes the screen holds.
    std::string text(int row, int column, int count) const;
    std::string attrs(int row, int column, int count) const;  // one byte per cell
    // The path of every tree line, and the line of a path (-1 when none has it).
    std::vector<std::string> paths() const;
    line_index line_of(std::string_view path) const;
    // The tables of the line with this path as the table pane walks them: up
    // to the first record that starts with a space.
    std::vector<std::string> tables(std::string_view path) const;
};

// Cells of a row as text, with code 0 shown as a space.
std::string row_text(const text_screen& screen, int row, int column, int count);
