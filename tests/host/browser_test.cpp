// The program as users and scripts meet it: scripted runs with whole
// screens, exit statuses, read-only sources, and a real terminal in tmux.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

// Compares a screen dump with tests/expected/NAME.txt; DBTREE_UPDATE_EXPECTED=1
// writes the file instead, to be read by eye before it is committed.
void expect_screen(const std::string& name, const std::string& dump)
{
    const std::filesystem::path path = source_path("tests/expected/" + name + ".txt");
    // Any value of the variable counts, even an empty one, and the run then compares nothing.
    if (std::getenv("DBTREE_UPDATE_EXPECTED")) {
        write_file(path, dump);
        return;
    }
    // An assertion in a helper returns only from the helper; the calling test goes on with its
    // next line.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(dump, read_text(path)) << "screen differs from " << path;
}

TEST(Browser, FirstScreenOfTheWorkedExample)
{
    scratch where("first-screen");
    const std::string c = write_image(where, "c.img", worked_example());
    const auto result =
        run_dbtree({"--keys", "Esc", "--dump-screen", (where / "dump").string(), "-d", "C=" + c}, where);
    // Status 1 is the normal end of a scripted run closed with Esc or Enter, not an error; both
    // output streams stay empty.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    expect_screen("worked_example_first", read_text(where / "dump"));
}

TEST(Browser, EnterLeavesTheSelectedDirectoryForScripts)
{
    scratch where("enter");
    const std::string c = write_image(where, "c.img", worked_example());
    // Five steps down from the start reach STOCK\\SOUTH in the worked example, so a change to that
    // tree also changes this key script.
    const auto result = run_dbtree({"--keys", "Down,Down,Down,Down,Down,Enter", "--dump-screen",
                                    (where / "dump").string(), "--cwd-file", (where / "cwd").string(), "-d", "C=" + c},
                                   where);
    EXPECT_EQ(result.status, 1);
    // The file holds the full path with its drive letter and ends with a newline.
    EXPECT_EQ(read_text(where / "cwd"), "C:\\STOCK\\SOUTH\n");
    expect_screen("worked_example_south", read_text(where / "dump"));
}

// The sample volume's STOCK\NORTH holds 70 tables: 54 slots show the first 54 on
// 25 rows, 108 slots show them all on 43.
TEST(Browser, DirectoryWithMoreTablesThanSlots)
{
    const std::string to_north = "Down,Down,Down,Down,Down,Down,Down,Down,Down,Down,Esc";
    scratch where("many-tables");
    // No -d is given, so the run shows the sample volume.
    auto result = run_dbtree({"--keys", to_north, "--dump-screen", (where / "dump").string()}, where);
    EXPECT_EQ(result.status, 1);
    expect_screen("sample_north", read_text(where / "dump"));
    // The first number after the options sets the screen rows. The dump goes to the same file, so
    // the first one has to be compared before this run.
    result =
        run_dbtree({"--keys", to_north, "--dump-screen", (where / "dump").string(), "43", "30", "112", "99"}, where);
    EXPECT_EQ(result.status, 1);
    expect_screen("sample_north_43_rows", read_text(where / "dump"));
}

// The panes take the tables the scan kept: with --tables DBF the root shows
// its .DBF files in name order, and its .DB file is gone.
TEST(Browser, TablesOfTheChosenExtensions)
{
    scratch where("dbf");
    fat_image image = worked_example();
    // ORDERS.DBF is added first, so CLIENTS above ORDERS on the screen can only come from sorting.
    add_file(image, "\\ORDERS.DBF");
    add_file(image, "\\CLIENTS.DBF");
    const std::string c = write_image(where, "c.img", image);
    // The extension is given in lower case and still has to match the .DBF names.
    const auto result = run_dbtree(
        {"--tables", "dbf", "--keys", "Esc", "--dump-screen", (where / "dump").string(), "-d", "C=" + c}, where);
    EXPECT_EQ(result.status, 1);
    const std::string dump = read_text(where / "dump");
    // Rows count from 0, and the newline isn't part of the result. The dump must have more than n
    // lines.
    const auto row = [&dump](int n) {
        size_t start = 0;
        for (int k = 0; k < n; ++k)
            start = dump.find('\n', start) + 1;
        return dump.substr(start, dump.find('\n', start) - start);
    };
    // The 34 blanks up to the end of the row show that no other table stands to the right.
    EXPECT_TRUE(row(5).ends_with("   CLIENTS .DBF" + std::string(34, ' '))) << dump;
    EXPECT_TRUE(row(6).ends_with("   ORDERS  .DBF" + std::string(34, ' '))) << dump;
    EXPECT_EQ(dump.find("MAIN"), std::string::npos) << dump;
}

TEST(Browser, DriveSwitchToAnUnreadableDrive)
{
    scratch where("read-error");
    const std::string c = write_image(where, "c.img", worked_example());
    // 300 bytes are less than one 512-byte sector, so not even the boot sector can be read whole.
    write_file(where / "short.img", std::string(300, '\0'));
    const auto result =
        run_dbtree({"--keys", "Down,d", "--dump-screen", (where / "dump").string(), "--cwd-file",
                    (where / "cwd").string(), "-d", "C=" + c, "-d", "d=" + (where / "short.img").string()},
                   where);
    // The key script has no Esc: the read error itself ends the run, with a status of its own.
    EXPECT_EQ(result.status, 4);
    // The message goes to standard output, and the drive given as "d" is named in upper case.
    EXPECT_EQ(result.out, "\ndrive D: read error # 408\n");
    // The directory file is written even so, with the root of the drive that failed.
    EXPECT_EQ(read_text(where / "cwd"), "D:\\\n");
    expect_screen("read_error", read_text(where / "dump"));
}

TEST(Browser, ExitStatusesAndMessages)
{
    scratch where("statuses");
    const std::string c = write_image(where, "c.img", worked_example());
    struct status_case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    };
    const std::string short_image = (where / "short.img").string();
    ASSERT_TRUE(write_file(short_image, std::vector<uint8_t>(300)));
    const status_case cases[] = {
        {{"--version"}, 0, ""},
        {{"--keys", "Esc", "-d", "C=" + c}, 1, ""},
        {{"--colour"}, 2, "dbtree: unknown option '--colour'\n"},
        {{"--tables", "DBFX", "--list", "-d", "C=" + c}, 2, "dbtree: --tables takes up to 16 extensions"},
        {{"--all-drives", "-d", "C=" + c, "--keys", "Esc"}, 2, "dbtree: --all-drives goes with --list, --catalog or --extract\n"},
        {{"--list=paths", "--all-drives", "-d", "E=" + c, "-d", "C=" + c}, 0, ""},
        {{"--list=paths", "--all-drives", "-d", "E=" + short_image, "-d", "C=" + c}, 1, "\ndrive E: read error # "},
        {{"-d", "C=/nonexistent/x.img", "--keys", "Esc"}, 2, "dbtree: cannot open '/nonexistent/x.img': "},
        {{"-d", "C=" + c + "@@12Q", "--keys", "Esc"}, 2, "dbtree: drive C: "},
        {{"-d", "C=" + where.dir.string(), "--keys", "Esc"},
         2,
         "dbtree: cannot open '" + where.dir.string() + "': Is a directory"},
        {{"-d", "D=" + c, "--start", "E", "--keys", "Esc"}, 2, "dbtree: --start E: no such drive"},
        {{"-d", "C=" + c, "7", "--keys", "Esc"}, 2, "dbtree: screen rows must be from 8 to 204 (got 7)"},
        {{"-d", "C=" + c, "205", "--keys", "Esc"}, 2, "dbtree: screen rows must be from 8 to 204 (got 205)"},
        {{"-d", "C=" + c, "--keys", "Down,Sideways"}, 2, "dbtree: --keys: "},
        {{"-d", "C=" + c, "--keys", "Down,Down"}, 3, "dbtree: key script ended\n"},
        {{"-d", "C=" + c, "--keys", "Esc", "--dump-screen", "/nonexistent/dump"},
         2,
         "dbtree: cannot write /nonexistent/dump"},
    };
    // The name c already stands for the image path.
    for (const auto& c_ : cases) {
        std::string words;
        for (const auto& a : c_.args)
            words += a + " ";
        SCOPED_TRACE(words);
        const auto result = run_dbtree(c_.args, where);
        EXPECT_EQ(result.status, c_.status);
        // Only the beginning is compared, because the rest can hold text from the system. An empty
        // err therefore accepts any output.
        EXPECT_EQ(result.err.substr(0, c_.err.size()), c_.err) << result.err;
    }
    // No terminal at all: standard input and output aren't one, and there is
    // no controlling terminal (setsid leaves the one the tests may run in).
    const auto no_terminal = run_shell("setsid -w " + shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(c), where);
    // With -w setsid waits for the program and passes on its exit status, which is the value
    // checked here.
    EXPECT_EQ(no_terminal.status, 2);
    EXPECT_EQ(no_terminal.err, "dbtree: not a terminal (use --keys for a scripted run)\n");
}

TEST(Browser, HelpNamesEveryOptionAndStatus)
{
    scratch where("help");
    const auto result = run_dbtree({"--help"}, where);
    EXPECT_EQ(result.status, 0);
    // The blanks around the 3 pick out the line of the status table; a bare digit could match
    // anywhere in the text.
    for (const char* word : {"--drive", "--start", "--keys", "--dump-screen", "--cwd-file", "--pick-file", "--list",
                             "@@OFFSET", "Exit status", "  3  "})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

TEST(Browser, PartitionInsideADiskImageByOffset)
{
    scratch where("offset");
    // 63 sectors of filler put the volume at byte 63 * 512 = 32256, so both offsets tried below
    // name the same place, one in bytes and one in sectors.
    std::vector<uint8_t> disk(63 * 512, 0xF6);
    const std::vector<uint8_t> volume = build_or_fail(worked_example());
    disk.insert(disk.end(), volume.begin(), volume.end());
    write_file(where / "disk.img", disk);
    for (const char* offset : {"@@32256", "@@63S"}) {
        SCOPED_TRACE(offset);
        const auto result = run_dbtree({"--keys", "Down,Down,Enter", "--cwd-file", (where / "cwd").string(), "-d",
                                        "C=" + (where / "disk.img").string() + offset},
                                       where);
        EXPECT_EQ(result.status, 1);
        // The right directory name shows that the tree was read from the volume behind the filler.
        EXPECT_EQ(read_text(where / "cwd"), "C:\\ACCOUNTS\\OLD\n");
    }
}

TEST(Browser, SourcesAreNeverWritten)
{
    scratch where("read-only");
    const std::string c = write_image(where, "c.img", worked_example());
    fat_image other = make_fat12();
    add_directory(other, "\\ELSEWHERE");
    const std::string d = write_image(where, "d.img", other);
    ::chmod(d.c_str(), 0444);
    struct stat before_c {
    }, before_d{}, after_c{}, after_d{};
    ::stat(c.c_str(), &before_c);
    ::stat(d.c_str(), &before_d);
    // Taken before the run, to compare the contents as well as the times.
    const std::string c_bytes = read_text(c), d_bytes = read_text(d);
    // The keys visit both drives and come back to C, so each source is opened and read at least
    // once.
    const auto result = run_dbtree({"--keys", "Down,Down,d,Down,c,Down,Enter", "--cwd-file", (where / "cwd").string(),
                                    "-d", "C=" + c, "-d", "D=" + d},
                                   where);
    EXPECT_EQ(result.status, 1);
    // One step down after the return gives ACCOUNTS, although two had been made before: coming
    // back to a drive starts at its root again.
    EXPECT_EQ(read_text(where / "cwd"), "C:\\ACCOUNTS\n");
    ::stat(c.c_str(), &after_c);
    ::stat(d.c_str(), &after_d);
    EXPECT_EQ(read_text(c), c_bytes);
    EXPECT_EQ(read_text(d), d_bytes);
    // Writing the same bytes back would leave the contents equal but move the modification time,
    // so the time is checked too.
    EXPECT_EQ(before_c.st_mtim.tv_sec, after_c.st_mtim.tv_sec);
    EXPECT_EQ(before_c.st_mtim.tv_nsec, after_c.st_mtim.tv_nsec);
    EXPECT_EQ(before_d.st_mtim.tv_nsec, after_d.st_mtim.tv_nsec);
}

}  // namespace
