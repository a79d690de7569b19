// The fuzzer's findings, replayed through the whole path they once broke,
// with a few of its seeds beside them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_path.hpp"
#include "support/files.hpp"
#include "support/volumes.hpp"

namespace {

TEST(FuzzRegressions, EveryKeptInputRunsThroughTheWholePath)
{
    const std::filesystem::path folder = source_path("fuzz/regressions");
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || name == "README" || name == ".gitkeep")
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(run_whole_path(read_file(item.path()).value_or(std::vector<uint8_t>{})), "");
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
    patch_fat_entry(looping, 41, 40, 0);  // cluster 41 links back to 40 in the first FAT
    const std::vector<uint8_t> looped = build_or_fail(looping);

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
