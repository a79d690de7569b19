// The program's output files as a careless or hostile user points them: at
// a source, at a device, a directory, a FIFO, twice at one file; and what is
// left of them when a run ends before its result exists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

// Runs the program with a time limit, so that a FIFO that blocks fails the
// test rather than hanging it.
command_result run_limited(const std::vector<std::string>& args, const scratch& where)
{
    std::string command = "timeout 10 " + shell_quote(DBTREE_BINARY);
    for (const std::string& arg : args)
        command += " " + shell_quote(arg);
    return run_shell(command, where);
}

const char* const output_options[] = {"--dump-screen", "--cwd-file", "--pick-file"};

TEST(Outputs, NoOutputIsEverASource)
{
    scratch where("outputs-source");
    const std::string c = write_image(where, "c.img", worked_example());
    fat_image other = make_fat12();
    add_directory(other, "\\ELSEWHERE");
    const std::string d = write_image(where, "d.img", other);
    std::filesystem::create_symlink(c, where / "link.img");
    std::filesystem::create_hard_link(c, where / "hard.img");
    std::filesystem::create_directories(where / "sub");
    const struct {
        std::string target;
        std::string drive;
    } cases[] = {
        {c, "C"},
        {(where / "link.img").string(), "C"},
        {(where / "hard.img").string(), "C"},
        {(where / "sub" / ".." / "c.img").string(), "C"},
        {d, "D"},
    };
    const file_state c_before = state_of(c), d_before = state_of(d);
    for (const char* option : output_options) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(option) + " " + row.target);
            const auto result =
                run_dbtree({"-d", "C=" + c, "-d", "D=" + d, "--keys", "Esc", option, row.target}, where);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err,
                      "dbtree: " + row.target + ": is the source of drive " + row.drive + "; not overwritten\n");
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(state_of(c) == c_before);
            EXPECT_TRUE(state_of(d) == d_before);
        }
    }
    // Standard output sent onto a source by a shell's append is a source
    // too, whether an output names it or the program prints there.
    const struct {
        std::string arguments;
        std::string err;
    } appends[] = {
        {"-d C=" + shell_quote(c) + " --keys Esc --cwd-file /dev/stdout",
         "dbtree: /dev/stdout: is the source of drive C; not overwritten\n"},
        {"-d C=" + shell_quote(c) + " --list", "dbtree: standard output: is the source of drive C; not overwritten\n"},
        {shell_quote(c) + " --drives", "dbtree: standard output: is the source of disk 1; not overwritten\n"},
        {"-d C=" + shell_quote(c) + " --keys Esc",
         "dbtree: standard output: is the source of drive C; not overwritten\n"},
    };
    for (const auto& row : appends) {
        SCOPED_TRACE(row.arguments);
        const auto appended =
            run_shell("{ " + shell_quote(DBTREE_BINARY) + " " + row.arguments + " >>" + shell_quote(c) + "; }", where);
        EXPECT_EQ(appended.status, 2);
        EXPECT_EQ(appended.err, row.err);
        EXPECT_TRUE(state_of(c) == c_before);
    }
}

TEST(Outputs, RefusedTargetsLeaveEverythingAsItWas)
{
    scratch where("outputs-refused");
    const std::string c = write_image(where, "c.img", worked_example());
    const std::string fifo = (where / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string existing = (where / "existing").string();
    write_file(existing, std::string("keep me\n"));
    const std::string fresh = (where / "fresh").string();
    const std::string missing = (where / "no-such-dir" / "out").string();
    std::filesystem::create_directories(where / "sub");
    struct refusal {
        std::vector<std::string> outputs;  // option, path, ...
        std::string err;
    };
    std::vector<refusal> cases;
    for (const char* option : output_options) {
        cases.push_back(
            {{option, where.dir.string()}, "dbtree: cannot write " + where.dir.string() + ": Is a directory\n"});
        cases.push_back({{option, fifo}, "dbtree: " + fifo + ": is a FIFO, not a file; not written\n"});
        cases.push_back({{option, "/dev/full"}, "dbtree: /dev/full: is a device, not a file; not written\n"});
        cases.push_back({{option, missing}, "dbtree: cannot write " + missing + ": No such file or directory\n"});
    }
    cases.push_back({{"--dump-screen", fresh, "--cwd-file", fresh},
                     "dbtree: " + fresh + ": named by both --dump-screen and --cwd-file; not written\n"});
    cases.push_back({{"--dump-screen", fresh, "--cwd-file", (where / "sub" / ".." / "fresh").string()},
                     "dbtree: " + (where / "sub" / ".." / "fresh").string() +
                         ": named by both --dump-screen and --cwd-file; not written\n"});
    cases.push_back({{"--dump-screen", existing, "--cwd-file", (where / "." / "existing").string()},
                     "dbtree: " + (where / "." / "existing").string() +
                         ": named by both --dump-screen and --cwd-file; not written\n"});
    if (::geteuid() != 0) {
        const std::string read_only = (where / "read-only").string();
        write_file(read_only, std::string("old\n"));
        ::chmod(read_only.c_str(), 0444);
        cases.push_back({{"--cwd-file", read_only}, "dbtree: cannot write " + read_only + ": Permission denied\n"});
    }
    // Each refusal comes before the volume is read, with nothing written.
    const file_state c_before = state_of(c), existing_before = state_of(existing);
    for (const refusal& row : cases) {
        std::vector<std::string> args{"-d", "C=" + c, "--keys", "Esc"};
        args.insert(args.end(), row.outputs.begin(), row.outputs.end());
        SCOPED_TRACE(row.err);
        const auto result = run_limited(args, where);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, row.err);
        EXPECT_TRUE(state_of(c) == c_before);
        EXPECT_TRUE(state_of(existing) == existing_before);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
}

TEST(Outputs, ARunThatEndsEarlyLeavesOutputsAsTheyWere)
{
    scratch where("outputs-early");
    const std::string c = write_image(where, "c.img", worked_example());
    const std::string dump = (where / "dump").string(), cwd = (where / "cwd").string();
    const std::string pick = (where / "pick").string();
    write_file(dump, std::string("an old dump\n"));
    write_file(cwd, std::string("C:\\OLD\n"));
    write_file(pick, std::string());
    const std::string fresh = (where / "fresh").string();
    const file_state dump_before = state_of(dump), cwd_before = state_of(cwd), pick_before = state_of(pick);
    const std::vector<std::string> endings[] = {
        {"-d", "C=" + c},                        // no terminal
        {"-d", "C=" + c, "--keys", "Esc", "7"},  // a screen that doesn't fit
        {"-d", "C=" + c, "--keys", "Down,Sideways"},
    };
    for (const auto& ending : endings) {
        for (const auto& outputs :
             {std::vector<std::string>{"--dump-screen", dump, "--cwd-file", cwd, "--pick-file", pick},
              std::vector<std::string>{"--dump-screen", fresh, "--cwd-file", cwd, "--pick-file", pick}}) {
            std::vector<std::string> args = ending;
            args.insert(args.end(), outputs.begin(), outputs.end());
            SCOPED_TRACE(args.back() + " " + ending.back());
            const auto result = run_dbtree(args, where);
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_TRUE(state_of(dump) == dump_before);
            EXPECT_TRUE(state_of(cwd) == cwd_before);
            EXPECT_TRUE(state_of(pick) == pick_before);
            EXPECT_FALSE(std::filesystem::exists(fresh));
        }
    }
    // A run that gets to its end replaces what was there.
    const auto result = run_dbtree({"-d", "C=" + c, "--keys", "Down,Enter", "--cwd-file", cwd}, where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_text(cwd), "C:\\ACCOUNTS\n");
}

TEST(Outputs, ThePickFileIsWrittenOnlyAfterEnter)
{
    scratch where("outputs-pick");
    const std::string c = write_image(where, "c.img", worked_example());
    // A sector of the format filler: no FAT volume, and nothing the probe names (zeros would be "blank").
    write_file(where / "filler.img", std::string(512, '\xF6'));
    const std::string unreadable = (where / "filler.img").string();
    const std::string pick = (where / "pick").string(), fresh = (where / "fresh").string();
    const struct {
        std::string source;
        std::string keys;
        int status;
        std::string cwd;
    } endings[] = {
        {c, "Down,Esc", 1, "C:\\\n"},
        {c, "Down,Down,d", 3, "C:\\\n"},  // the script ends, switching drives
        {unreadable, "Esc", 4, "C:\\\n"},
    };
    for (const auto& row : endings) {
        SCOPED_TRACE(row.keys);
        write_file(pick, std::string());  // as mktemp leaves it
        const file_state before = state_of(pick);
        const auto result = run_dbtree(
            {"-d", "C=" + row.source, "--keys", row.keys, "--pick-file", pick, "--cwd-file", (where / "cwd").string()},
            where);
        EXPECT_EQ(result.status, row.status);
        EXPECT_TRUE(state_of(pick) == before);
        EXPECT_EQ(read_text(where / "cwd"), row.cwd);
        const auto to_fresh = run_dbtree({"-d", "C=" + row.source, "--keys", row.keys, "--pick-file", fresh}, where);
        EXPECT_EQ(to_fresh.status, row.status);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    const auto result = run_dbtree({"-d", "C=" + c, "--keys", "Down,Down,Down,Enter", "--pick-file", pick}, where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_text(pick), "C:\\STOCK\n");
}

// A name holding a backslash or a NUL can't be put into a DOS path: Enter
// ends the program as ever, says why on standard error, writes no pick, and
// the current directory stays what it was. Here "A\B" would otherwise lead to
// the other directory B.
TEST(Outputs, EnterOnANameNoDosPathSpells)
{
    scratch where("outputs-unspellable");
    fat_image image = make_fat12();
    add_directory(image, "\\A\\B");
    add_directory(image, "\\AXB").name[1] = '\\';
    add_directory(image, "\\NXL").name[1] = 0;
    const std::string c = write_image(where, "c.img", image);
    const std::string pick = (where / "pick").string(), cwd = (where / "cwd").string();
    const struct {
        std::string keys;
        std::string shown;
    } cases[] = {
        {"Down,Down,Down,Enter", "C:\\A\\B"},
        {"Down,Down,Down,Down,Enter", "C:\\N L"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.keys);
        write_file(pick, std::string());
        const auto result =
            run_dbtree({"-d", "C=" + c, "--keys", row.keys, "--pick-file", pick, "--cwd-file", cwd}, where);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "dbtree: " + row.shown +
                      ": a name on the path holds a backslash or NUL, which no DOS path can spell; the "
                      "current directory is unchanged\n");
        EXPECT_EQ(read_text(pick), "");
        EXPECT_EQ(read_text(cwd), "C:\\\n");
    }
    // The real \A\B is reached.
    const auto result =
        run_dbtree({"-d", "C=" + c, "--keys", "Down,Down,Enter", "--pick-file", pick, "--cwd-file", cwd}, where);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_text(pick), "C:\\A\\B\n");
    EXPECT_EQ(read_text(cwd), "C:\\A\\B\n");
}

// A container's other files (a flat VMDK's extent, a qcow2 overlay's
// backing file) are sources of the drive as much as the file named.
TEST(Outputs, NoOutputIsAFileInsideAContainer)
{
    DBTREE_SKIP_WITHOUT_TOOLS("qemu-img");
    scratch where("outputs-container");
    const std::string raw = write_image(where, "raw.img", worked_example());
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    ASSERT_EQ(run_command(in + "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat raw.img f.vmdk").status, 0);
    ASSERT_EQ(run_command(in +
                          "qemu-img convert -f raw -O qcow2 raw.img base.qcow2 && qemu-img create -q -f qcow2 -b "
                          "base.qcow2 -F qcow2 top.qcow2")
                  .status,
              0);
    const struct {
        std::string source;
        std::string output;
    } cases[] = {
        {"f.vmdk", "f-flat.vmdk"},
        {"top.qcow2", "base.qcow2"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.output);
        const std::string output = (where / row.output).string();
        const file_state before = state_of(output);
        const auto result =
            run_dbtree({"-d", "C=" + (where / row.source).string(), "--keys", "Esc", "--dump-screen", output}, where);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "dbtree: " + output + ": is the source of drive C; not overwritten\n");
        EXPECT_TRUE(state_of(output) == before);
    }
}

// Whatever the user typed comes back in a message with its control bytes escaped.
TEST(Outputs, MessagesShowWhatWasTypedSafely)
{
    scratch where("outputs-typed");
    const std::string c = write_image(where, "c.img", worked_example());
    const struct {
        std::vector<std::string> args;
        std::string err;  // the first line of standard error
    } cases[] = {
        {{"-d", "C=a\x1b]0;T\x07.img", "--keys", "Esc"}, "dbtree: cannot open 'a\\x1B]0;T\\x07.img': No such file or directory"},
        {{"-d", "C=" + c, "--keys", "Esc", "--cwd-file", "/no-such-dir/\x9b"},
         "dbtree: cannot write /no-such-dir/\\x9B: No such file or directory"},
        {{"-d", "C=" + c, "--keys", "Down,\x1b[2J"}, "dbtree: --keys: unknown key \"\\x1B[2J\" in the key script"},
        {{"--\x1b[31m"}, "dbtree: unknown option '--\\x1B[31m'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.err);
        const auto result = run_dbtree(row.args, where);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), row.err);
    }
}

TEST(Outputs, TheProgramsOwnStreamsAndDevNull)
{
    scratch where("outputs-streams");
    const std::string c = write_image(where, "c.img", worked_example());
    auto result = run_dbtree(
        {"-d", "C=" + c, "--keys", "Down,Enter", "--cwd-file", "/dev/stdout", "--dump-screen", "/dev/null"}, where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "C:\\ACCOUNTS\n");
    result = run_dbtree({"-d", "C=" + c, "--keys", "Esc", "--cwd-file", "/dev/stderr"}, where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "C:\\\n");
    // Written where the stream stands: after what is already there.
    const std::string log = (where / "log").string();
    write_file(log, std::string("before\n"));
    result = run_shell("{ " + shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(c) +
                           " --keys Esc --cwd-file /dev/stdout >>" + shell_quote(log) + "; }",
                       where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_text(log), "before\nC:\\\n");
}

TEST(Outputs, ALoopDeviceIsNeverWritten)
{
    if (::geteuid() != 0 || !missing_tools({"losetup"}).empty())
        GTEST_SKIP() << "making a loop device needs root and losetup";
    scratch where("outputs-loop");
    const std::string c = write_image(where, "c.img", worked_example());
    std::string device = run_command("losetup -f --show " + shell_quote(c) + " 2>/dev/null").out;
    if (!device.empty() && device.back() == '\n')
        device.pop_back();
    if (device.empty())
        GTEST_SKIP() << "losetup couldn't attach a loop device (none free, or not allowed here)";
    const file_state before = state_of(c);
    const auto on_device = run_dbtree({"-d", "C=" + device, "--keys", "Esc", "--dump-screen", device}, where);
    const auto behind_file = run_dbtree({"-d", "C=" + c, "--keys", "Esc", "--cwd-file", device}, where);
    (void)run_command("losetup -d " + shell_quote(device));
    EXPECT_EQ(on_device.status, 2);
    EXPECT_EQ(on_device.err, "dbtree: " + device + ": is the source of drive C; not overwritten\n");
    EXPECT_EQ(behind_file.status, 2);
    EXPECT_EQ(behind_file.err, "dbtree: " + device + ": is a block device, not a file; not written\n");
    EXPECT_TRUE(state_of(c) == before);
}

TEST(Outputs, WriteErrorsAreReported)
{
    scratch where("outputs-write-errors");
    const std::string c = write_image(where, "c.img", worked_example());
    const std::string program = shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(c);
    // A sector of the format filler: no FAT volume, and nothing the probe names (zeros would be "blank").
    write_file(where / "filler.img", std::string(512, '\xF6'));
    const std::string unreadable = shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote((where / "filler.img").string());
    const std::string status_file = shell_quote((where / "status").string());
    struct failing_run {
        std::string command;
        int status;
        std::string err;
    };
    const failing_run cases[] = {
        // Standard output that can't be written is status 2 in every mode.
        {program + " --list >/dev/full", 2, "dbtree: standard output: No space left on device\n"},
        {program + " --list >&-", 2, "dbtree: standard output: Bad file descriptor\n"},
        {program + " --catalog=csv >/dev/full", 2, "dbtree: standard output: No space left on device\n"},
        {program + " --drives >/dev/full", 2, "dbtree: standard output: No space left on device\n"},
        {shell_quote(DBTREE_BINARY) + " --help >/dev/full", 2, "dbtree: standard output: No space left on device\n"},
        // The reader is gone before the listing is written; SIGPIPE is ignored, so the write fails.
        {"{ sleep 0.3; trap '' PIPE; " + program + " --list=paths; echo $? >" + status_file +
             "; } | true; exit $(cat " + status_file + ")",
         2, "dbtree: standard output: Broken pipe\n"},
        {program + " --keys Esc --dump-screen /dev/stdout >/dev/full", 2,
         "dbtree: cannot write /dev/stdout: No space left on device\n"},
        {program + " --keys Esc --cwd-file /dev/stdout >&-", 2,
         "dbtree: cannot write /dev/stdout: Bad file descriptor\n"},
        // The message of a volume that can't be read goes to standard output.
        {unreadable + " --keys Esc >/dev/full", 2, "dbtree: standard output: No space left on device\n"},
    };
    for (const failing_run& row : cases) {
        SCOPED_TRACE(row.command);
        const auto result = run_shell("{ " + row.command + "; }", where);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
    }
}


// An existing output is replaced as an editor saves: the result is written
// beside it and renamed over it, keeping its mode; a link keeps leading to it.
TEST(Outputs, AnExistingFileIsReplacedKeepingItsMode)
{
    scratch where("outputs-replace");
    const std::string c = write_image(where, "c.img", worked_example());
    write_file(where / "cwd", std::string("old\n"));
    ::chmod((where / "cwd").c_str(), 0640);
    std::filesystem::create_directories(where / "real");
    write_file(where / "real" / "dump", std::string("old dump\n"));
    ::chmod((where / "real" / "dump").c_str(), 0604);
    std::filesystem::create_symlink("real/dump", where / "dump");
    const auto result = run_dbtree({"-d", "C=" + c, "--keys", "Down,Esc", "--cwd-file", (where / "cwd").string(),
                                    "--dump-screen", (where / "dump").string()},
                                   where);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_text(where / "cwd"), "C:\\\n");
    EXPECT_NE(read_text(where / "real" / "dump").find("TREE STRUCTURE"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(where / "dump"));
    struct stat status {};
    ASSERT_EQ(::stat((where / "cwd").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((where / "real" / "dump").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    // Nothing is left beside them.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(where / "real"))
        ++files;
    EXPECT_EQ(files, 1u);
}

// A result that doesn't fit leaves the old file whole: on a small tmpfs
// that is full (in a mount namespace of its own), or else past a file-size
// limit, which fails the write the same way.
TEST(Outputs, AFullDiskLeavesTheOldFileAsItWas)
{
    scratch where("outputs-full");
    const std::string c = write_image(where, "c.img", worked_example());
    const std::filesystem::path small = where / "small";
    std::filesystem::create_directories(small);
    const std::string dump = (small / "dump").string();
    const std::string run = shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(c) +
        " --keys Esc --dump-screen " + shell_quote(dump) + " 2>&1; echo status=$?; stat -c %a " + shell_quote(dump) +
        "; cat " + shell_quote(dump) + "; ls -a " + shell_quote(small.string()) + " | wc -l";
    const std::string old = "printf 'old dump\\n' >" + shell_quote(dump) + " && chmod 604 " + shell_quote(dump);
    const std::string on_tmpfs = "mount -t tmpfs -o size=16k tmpfs " + shell_quote(small.string()) + " && " + old +
        " && { cat /dev/zero >" + shell_quote((small / "filler").string()) + " 2>/dev/null; true; } && " + run;
    command_result result = run_shell("unshare -rm sh -c " + shell_quote(on_tmpfs), where);
    std::string filler_line = "4\n";  // ., .., dump and the filler
    if (result.status != 0 || !result.out.starts_with("dbtree: ")) {
        // No namespace to mount in: a file-size limit of 1 KiB instead.
        result = run_shell(old + " && trap '' XFSZ && ulimit -f 2 && " + run, where);
        filler_line = "3\n";
    }
    EXPECT_EQ(result.out, "dbtree: cannot write " + dump + ": " +
                              (filler_line == "4\n" ? "No space left on device" : "File too large") +
                              "\nstatus=2\n604\nold dump\n" + filler_line);
}


// Where the file system makes no unnamed files, a new output is made with its
// name at the start: it gets the whole result, or when that can't be written
// (past a file-size limit here) it is taken away again, never left cut short.
TEST(Outputs, ANewFileMadeWithItsNameIsWholeOrGone)
{
    scratch where("outputs-named-new");
    const std::string c = write_image(where, "c.img", worked_example());
    const std::string dump = (where / "folder" / "dump").string();
    std::filesystem::create_directories(where / "folder");
    const std::string run = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=" +
        shell_quote(NO_UNNAMED_FILES) + " " + shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(c) +
        " --keys Esc --dump-screen " + shell_quote(dump);
    const struct {
        const char* limit;
        int status;
        std::string err;
        bool written;
    } cases[] = {
        {"", 1, "", true},
        {"trap '' XFSZ && ulimit -f 2 && ", 2, "dbtree: cannot write " + dump + ": File too large\n", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.limit);
        std::filesystem::remove(dump);
        const command_result result = run_shell(std::string(row.limit) + run, where);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(std::filesystem::exists(dump), row.written);
        if (row.written) {
            EXPECT_NE(read_text(dump).find("TREE STRUCTURE"), std::string::npos);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(where / "folder"), {}), row.written ? 1 : 0);
    }
}

}  // namespace
