// Volumes made by mkfs.fat and mtools, read by the scanner and checked
// against what mdir lists: every directory, and every table in it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/real_tools.hpp"
#include "support/volumes.hpp"
#include "tree/line_path.hpp"
#include "volume/entry_lists.hpp"

namespace {

// The program on drive C = bytes, scanned and drawn.
struct scanned_image {
    program_fixture fixture;
    explicit scanned_image(const std::vector<uint8_t>& bytes) : fixture(bytes)
    {
        EXPECT_TRUE(fixture.scan()) << fixture.p.standard_output;
    }
};

TEST(RealImages, EveryGeometryMkfsMakesIsReadRight)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    struct fixture_case {
        const char* name;
        bool fat16;
        size_t entries;  // directories and tables
    };
    constexpr fixture_case cases[] = {
        {"floppy1440", false, 11},
        {"fat12_8mb", false, 4},  // 4,081 clusters though the sectors over cluster size make 4,096
        {"fat16_4reserved", true, 7},
        {"fat16_1fat", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        const auto bytes = run_image_script(c.name, {}, failure);
        ASSERT_TRUE(bytes) << failure;
        scanned_image image(*bytes);
        const program& p = image.fixture.p;
        EXPECT_EQ(p.volume.layout.fat_bits == 16, c.fat16);
        // The FAT is read from behind the reserved sectors the boot sector counts.
        EXPECT_EQ(p.dos.read_log.at(1).first_sector, (*bytes)[14] | (*bytes)[15] << 8);
        const std::vector<std::string> ours = scanned_listing(p);
        EXPECT_EQ(ours.size(), c.entries);
        EXPECT_EQ(ours, mdir_tables_listing(*bytes));
    }
}

TEST(RealImages, RandomTreesMatchMdir)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    for (int seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        std::string failure;
        const auto bytes = run_image_script("random_tree", {std::to_string(seed), "60", "5"}, failure);
        ASSERT_TRUE(bytes) << failure;
        scanned_image image(*bytes);
        EXPECT_EQ(image.fixture.p.lines.line_count, 61);
        EXPECT_EQ(scanned_listing(image.fixture.p), mdir_tables_listing(*bytes));
    }
}

TEST(RealImages, SectorsPast512ReadAsMdirListsThem)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    struct sector_case {
        const char* sector_bytes;
        const char* fat_bits;
    };
    constexpr sector_case cases[] = {{"1024", "12"}, {"4096", "12"}, {"2048", "16"}, {"4096", "16"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sector_bytes) + " bytes, FAT" + c.fat_bits);
        std::string failure;
        const auto bytes = run_image_script("big_sectors", {c.sector_bytes, c.fat_bits}, failure);
        ASSERT_TRUE(bytes) << failure;
        scanned_image image(*bytes);
        const program& p = image.fixture.p;
        EXPECT_EQ(std::to_string(p.volume.layout.bytes_per_sector), c.sector_bytes);
        EXPECT_EQ(std::to_string(p.volume.layout.fat_bits), c.fat_bits);
        // SALES, 1993, Q4, STOCK and BIG; BIG's 300 tables take more than one of its sectors.
        const std::vector<std::string> ours = scanned_listing(p);
        EXPECT_EQ(ours.size(), 308u);
        EXPECT_EQ(ours, mdir_tables_listing(*bytes));
    }
}

}  // namespace
