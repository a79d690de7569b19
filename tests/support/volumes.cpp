#include "support/volumes.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/drives.hpp"

fat_image worked_example()
{
    fat_image image = make_fat12();
    add_directory(image, "\\ACCOUNTS\\OLD");
    add_directory(image, "\\STOCK\\NORTH");
    add_directory(image, "\\STOCK\\SOUTH");
    add_file(image, "\\MAIN.DB", 100);
    add_file(image, "\\STOCK\\ITEMS.DB", 100);
    add_file(image, "\\STOCK\\NORTH\\PARTS.DB", 100);
    return image;
}

fat_image flat_tree(int count, uint16_t total_sectors)
{
    fat_image image = total_sectors > 20000 ? make_fat16(total_sectors) : make_fat12(total_sectors);
    image.geometry.root_entries = static_cast<uint16_t>((count + 16) / 16 * 16);
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "\\D%04d", i);
        add_directory(image, name);
    }
    return image;
}

std::vector<uint8_t> build_or_fail(const fat_image& image)
{
    built_image built = build_image(image);
    EXPECT_EQ(built.error, "");
    return std::move(built.bytes);
}

program_fixture::program_fixture(const fat_image& c_image, settings config)
{
    p.config = config;
    map('C', c_image);
    p.dos.current_drive = 2;
}

void program_fixture::map(char letter, const fat_image& image)
{
    map_bytes(p.dos, letter, build_or_fail(image));
}

void program_fixture::keys(std::initializer_list<uint16_t> codes)
{
    p.pc.typed_keys.insert(p.pc.typed_keys.end(), codes);
}

bool program_fixture::scan()
{
    p.screen.pc = &p.pc;
    video_init(p.screen);
    return scan_and_draw(p);
}

int program_fixture::run()
{
    return run_program(p);
}

std::string program_fixture::text(int row, int column, int count) const
{
    std::string cells;
    for (int i = 0; i < count; ++i)
        cells += static_cast<char>(
            cell_at(p.screen, static_cast<uint16_t>(row), static_cast<uint16_t>(column + i)).character);
    return cells;
}

std::string program_fixture::attrs(int row, int column, int count) const
{
    std::string cells;
    for (int i = 0; i < count; ++i)
        cells += static_cast<char>(
            cell_at(p.screen, static_cast<uint16_t>(row), static_cast<uint16_t>(column + i)).attribute);
    return cells;
}

std::string row_text(const text_screen& screen, int row, int column, int count)
{
    std::string cells;
    for (int i = 0; i < count; ++i) {
        const uint8_t c = cell_at(screen, static_cast<uint16_t>(row), static_cast<uint16_t>(column + i)).character;
        cells += static_cast<char>(c == 0 ? ' ' : c);
    }
    return cells;
}
