/*
 * Builds FAT volumes for tests, runs the program on them and reads back its tree and screen. A
 * fat_image becomes bytes in build_or_fail, which then go to a file or to a drive of a
 * program_fixture. The fixture's queries read whatever its program holds at that moment, so a test
 * maps its drives and queues its keys first, then calls scan or run, then asks.
 */
#include "support/volumes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fat/directory_entries.hpp"
#include "tree/line_path.hpp"

#include "support/drives.hpp"
#include "tree/line_path.hpp"
#include "volume/entry_lists.hpp"

fat_image flat_tree(int count, uint16_t total_sectors)
{
    // More than 20000 sectors make a FAT16 volume, fewer a FAT12 one; the default of 2880 gives
    // FAT12.
    fat_image image = total_sectors > 20000 ? make_fat16(total_sectors) : make_fat12(total_sectors);
    // Rounds up to a multiple of 16 that is above count, since 16 entries of 32 bytes fill a
    // sector of 512. 100 directories give 112 entries and 112 give 128, so at least one entry
    // stays free.
    image.geometry.root_entries = static_cast<uint16_t>((count + 16) / 16 * 16);
    for (int i = 1; i <= count; ++i) {
        char name[16];
        // Padding to four digits makes sorting by name the same as sorting by number, up to 9999.
        std::snprintf(name, sizeof name, "\\D%04d", i);
        add_directory(image, name);
    }
    return image;
}

std::vector<uint8_t> build_or_fail(const fat_image& image)
{
    built_image built = build_image(image);
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed build marks the
    // test as failed and the caller goes on with the bytes there are.
    EXPECT_TRUE(built.ok()) << built.words;
    // A member of a local object isn't moved on return by itself; without std::move the whole
    // image would be copied.
    return std::move(built.bytes);
}

std::string write_image(const scratch& where, const std::string& name, const fat_image& image)
{
    const std::filesystem::path path = where / name;
    EXPECT_TRUE(write_file(path, build_or_fail(image))) << path;
    return path.string();
}

std::vector<std::string> scanned_listing(const program& p, bool sorted)
{
    std::vector<std::string> listing;
    for (line_index n = 0; n < p.lines.line_count; ++n) {
        const std::string directory = n == 0 ? "\\" : line_path(p.lines, p.scan, n) + "\\";
        if (n != 0)
            listing.push_back(directory);
        // The loop has no other bound, so it relies on each line's records being followed by one
        // that starts with a space.
        for (uint32_t r = p.lines.line_files[n]; p.scan.tree_buffer[r] != ' '; r += 32)
            listing.push_back(directory + entry_name(p.scan.tree_buffer.data() + r));
    }
    if (sorted)
        std::sort(listing.begin(), listing.end());
    return listing;
}

program_fixture::program_fixture(const fat_image& c_image, settings config)
    : program_fixture(build_or_fail(c_image), config)
{
}

program_fixture::program_fixture(std::vector<uint8_t> c_bytes, settings config)
{
    p.config = config;
    map_bytes(p.dos, 'C', std::move(c_bytes));
    // Drives count from A as 0, as in map_bytes, so 2 is the C just mapped.
    p.dos.current_drive = 2;
}

void program_fixture::map(char letter, const fat_image& image)
{
    map_bytes(p.dos, letter, build_or_fail(image));
}

void program_fixture::keys(std::initializer_list<uint16_t> codes)
{
    // New codes go behind those still waiting, so several calls queue their keys in order.
    p.pc.typed_keys.insert(p.pc.typed_keys.end(), codes);
}

bool program_fixture::scan()
{
    // video_init is given only the screen, so pc has to be attached first. The pointer leads into
    // this fixture's own p: a copy made after this would still point to the pc of the first one.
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
    // Cells with code 0 stay as zero bytes in the string, unlike in row_text, so an expected value
    // must hold them too.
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

std::vector<std::string> program_fixture::paths() const
{
    std::vector<std::string> out;
    for (line_index n = 0; n < p.lines.line_count; ++n)
        out.push_back(line_path(p.lines, p.scan, n));
    return out;
}

line_index program_fixture::line_of(std::string_view path) const
{
    for (line_index n = 0; n < p.lines.line_count; ++n)
        if (line_path(p.lines, p.scan, n) == path)
            return n;
    return -1;
}

std::vector<std::string> program_fixture::tables(std::string_view path) const
{
    const line_index n = line_of(path);
    if (n < 0) {
        // An unknown path fails the test here; the empty list alone would look like a directory
        // without tables.
        ADD_FAILURE() << "no line " << path;
        return {};
    }
    std::vector<std::string> out;
    for (uint32_t r = p.lines.line_files[n]; p.scan.tree_buffer[r] != ' '; r += entry_size)
        out.push_back(entry_name(p.scan.tree_buffer.data() + r));
    return out;
}

std::string row_text(const text_screen& screen, int row, int column, int count)
{
    std::string cells;
    for (int i = 0; i < count; ++i) {
        const uint8_t c = cell_at(screen, static_cast<uint16_t>(row), static_cast<uint16_t>(column + i)).character;
        // Code 0 becomes a space, so a test can compare with ordinary text whether a cell was
        // never written or was blanked.
        cells += static_cast<char>(c == 0 ? ' ' : c);
    }
    return cells;
}
