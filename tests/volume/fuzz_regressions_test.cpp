// The fuzzer's findings, replayed through the whole path they once broke,
// with a few of its seeds beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_path.hpp"
#include "support/volumes.hpp"

namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzRegressions, EveryKeptInputRunsThroughTheWholePath)
{
    const char* source_dir = std::getenv("DBTREE_SOURCE_DIR");
    if (source_dir == nullptr)
        GTEST_SKIP() << "DBTREE_SOURCE_DIR is not set (ctest sets it)";
    const std::filesystem::path folder = std::filesystem::path(source_dir) / "fuzz" / "regressions";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || name == "README" || name == ".gitkeep")
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(run_whole_path(file_bytes(item.path())), "");
    }
}

// Key bytes for the end of an image: each picks from Up, Down, PgUp, PgDn,
// Home, End, d, c, Enter, Esc, Space by its value modulo 11.
std::vector<uint8_t> with_keys(std::vector<uint8_t> image, std::initializer_list<uint8_t> keys)
{
    image.insert(image.end(), keys);
    return image;
}

TEST(FuzzRegressions, SeedsRunThroughTheWholePath)
{
    fat_image looping = worked_example();
    place_chain(looping, "\\STOCK", {40, 41});
    std::vector<uint8_t> looped = build_or_fail(looping);
    // Cluster 41 links back to 40 in the first FAT: 41 is odd, so the high 12 bits of the word at 61.
    const uint32_t at = fat_offset(looping) + 41 * 3 / 2;
    looped[at] = static_cast<uint8_t>((looped[at] & 0x0F) | 0x80);
    looped[at + 1] = 0x02;

    struct seed_case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const seed_case cases[] = {
        // Down, Down, End, d (to D), Home, PgDn, Up, Enter
        {"the worked example", with_keys(build_or_fail(worked_example()), {1, 1, 5, 6, 4, 3, 0, 8})},
        // PgDn, d, End, Down, c (back to C), PgUp, Space, Esc
        {"the sample volume", with_keys(build_sample_volume(), {3, 6, 5, 1, 7, 2, 10, 9})},
        {"a chain that loops", with_keys(looped, {1, 1, 1, 8})},
        {"too short for a boot sector", std::vector<uint8_t>(300, 0)},
        {"no input at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_whole_path(c.image), "");
    }
}

}  // namespace
