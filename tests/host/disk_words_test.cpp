// The words of the command line end to end: a file name is never a setting,
// in the browser, the listings and the drive table; a number that also
// names a file is read as the number, with a note.
#include <gtest/gtest.h>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

struct word_case {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool listed;  // standard output holds the listing of a.img's volume (FAT12, 720 sectors)
};

TEST(DiskWords, AFileNameIsNeverASetting)
{
    const scratch where("disk-words");
    const std::vector<uint8_t> volume = build_or_fail(make_fat12(720));
    // Disks whose names start with a digit, and one named as a number.
    for (const char* name : {"a.img", "2019-05-01.img", "20.img", "25"})
        ASSERT_TRUE(write_file(where / name, volume));
    const std::string missing = "dbtree: cannot open '30x': No such file or directory\n";
    const std::string rows_note = "dbtree: '25' is read as ROWS; for the disk of that name use --disk 25\n";
    const word_case cases[] = {
        {{"--list=json", "2019-05-01.img"}, 0, "", true},
        {{"--list=json", "20.img"}, 0, "", true},
        {{"--list=json", "--", "20.img"}, 0, "", true},
        {{"--list=json", "30x"}, 2, missing, false},
        {{"--list=json", "--", "30x"}, 2, missing, false},
        {{"--drives=json", "30x"}, 2, missing, false},
        {{"--keys", "Esc", "--dump-screen", "dump", "30x"}, 2, missing, false},
        {{"--list=json", "2019-06-01.img"},
         2,
         "dbtree: cannot open '2019-06-01.img': No such file or directory\n",
         false},
        // 25 is read as ROWS, and a.img alone is listed.
        {{"--list=json", "a.img", "25"}, 0, rows_note, true},
        {{"--list=json", "--", "a.img", "25"}, 0, rows_note, true},
        {{"--list=json", "--disk", "25"}, 0, "", true},
        {{"--list=json", "a.img", "40", "40"}, 0, "", true},
    };
    for (const auto& c : cases) {
        std::string typed;
        for (const std::string& word : c.args)
            typed += word + " ";
        SCOPED_TRACE(typed);
        const command_result run = run_dbtree_here(c.args, where);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.err);
        if (c.listed)
            EXPECT_NE(run.out.find("\"fat_bits\":12,\"total_sectors\":720"), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
    }
    // Nothing was written for a refused word.
    EXPECT_FALSE(std::filesystem::exists(where / "dump"));

    // The browser takes 25 as its rows and says so once, whatever the mode.
    const command_result browsed = run_dbtree_here({"--keys", "Esc", "--dump-screen", "dump", "a.img", "25", "25"}, where);
    EXPECT_EQ(browsed.status, 1);
    EXPECT_EQ(browsed.err, rows_note);
    const command_result table = run_dbtree_here({"--drives", "a.img", "25"}, where);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, rows_note);
}

}  // namespace
