// FAT32 volumes too large to hold in memory, as users open them: a sparse
// image file of 2,100 MiB made by mkfs.fat with 32 KiB clusters and filled by
// mtools, listed by the program, by mdir and by fls, and entered with Enter;
// one of 4,096-byte sectors, the smallest FAT32 such sectors make; and FAT12
// and FAT16 of large sectors and clusters, whose FAT is padded past 128 KiB.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The directories and tables of an image file as mdir -/ lists them, as
// "C:\\SALES\\" and "C:\\SALES\\ORDERS.DB", sorted.
std::vector<std::string> mdir_paths(const std::string& image)
{
    std::vector<std::string> paths;
    const command_result mdir = run_command("MTOOLS_SKIP_CHECK=1 mdir -/ -b -a -i " + shell_quote(image) + " ::");
    EXPECT_EQ(mdir.status, 0);
    for (std::string line : lines_of(mdir.out)) {
        std::replace(line.begin(), line.end(), '/', '\\');
        if (line.starts_with("::") && (line.ends_with("\\") || line.ends_with(".DB")))
            paths.push_back("C:" + line.substr(2));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The same from the program's own listing, the root left out.
std::vector<std::string> listed_paths(const scratch& where, const std::string& image)
{
    const command_result listed = run_dbtree({"--list=paths", "-d", "C=" + image}, where);
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> paths = lines_of(listed.out);
    paths.erase(std::remove(paths.begin(), paths.end(), "C:\\"), paths.end());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(Fat32Images, SparseVolumeOfBigClustersListsAsMdirAndEnters)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir", "fls", "truncate");
    scratch where("fat32-s64");
    const std::string image = (where / "fat32.img").string();
    const command_result made = run_command("bash " + shell_quote(source_path("tests/images/make_images.sh").string()) +
                                            " fat32_s64 " + shell_quote(image) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    const std::vector<std::string> expected = mdir_paths(image);
    ASSERT_EQ(expected.size(), 1105u);  // BIG and its 1,100 tables, SALES, SALES\1993 and two tables
    std::vector<std::string> from_fls = fls_image_tables_listing(image);
    for (std::string& path : from_fls)
        path = "C:" + path;
    EXPECT_EQ(from_fls, expected);

    EXPECT_EQ(listed_paths(where, image), expected);

    const command_result entered = run_dbtree(
        {"--keys", "Down,Down,Down,Enter", "--cwd-file", (where / "cwd").string(), "-d", "C=" + image}, where);
    EXPECT_EQ(entered.status, 1) << entered.err;
    EXPECT_EQ(read_text(where / "cwd"), "C:\\SALES\\1993\n");
}

TEST(Fat32Images, SectorsOf4096ListAsMdirAndEnter)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir", "truncate");
    scratch where("fat32-4k");
    const std::string image = (where / "fat32.img").string();
    const command_result made = run_command("bash " + shell_quote(source_path("tests/images/make_images.sh").string()) +
                                            " fat32_4k " + shell_quote(image) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    const std::vector<std::string> expected = mdir_paths(image);
    ASSERT_EQ(expected.size(), 308u);  // five directories, BIG's 300 tables and three more

    EXPECT_EQ(listed_paths(where, image), expected);

    // BIG, SALES, 1993, Q4: the deepest directory, entered.
    const command_result entered = run_dbtree(
        {"--keys", "Down,Down,Down,Down,Enter", "--cwd-file", (where / "cwd").string(), "-d", "C=" + image}, where);
    EXPECT_EQ(entered.status, 1) << entered.err;
    EXPECT_EQ(read_text(where / "cwd"), "C:\\SALES\\1993\\Q4\n");
}

// mkfs.fat pads the FAT out to whole clusters: 128 sectors of 4,096 bytes
// for FAT12, far more than its entries take.
TEST(Fat32Images, LargeSectorsAndClustersOfFat12And16ListAsMdir)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir", "truncate");
    struct padded_case {
        const char *sector_bytes, *fat_bits, *cluster_sectors, *kib;
    };
    constexpr padded_case cases[] = {
        {"4096", "12", "128", "60000"},
        {"4096", "12", "64", "60000"},
        {"2048", "12", "128", "60000"},
        {"4096", "16", "64", "1200000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sector_bytes) + " bytes, FAT" + c.fat_bits + ", clusters of " + c.cluster_sectors);
        scratch where("padded-fat");
        const std::string image = (where / "padded.img").string();
        const command_result made =
            run_command("bash " + shell_quote(source_path("tests/images/make_images.sh").string()) + " big_sectors " +
                        shell_quote(image) + " " + c.sector_bytes + " " + c.fat_bits + " " + c.cluster_sectors + " " +
                        c.kib + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        const std::vector<std::string> expected = mdir_paths(image);
        EXPECT_EQ(expected.size(), 308u);
        EXPECT_EQ(listed_paths(where, image), expected);
    }
}

}  // namespace
