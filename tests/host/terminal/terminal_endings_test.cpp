// However the browser ends in a real terminal (a signal from kill, a crash,
// Ctrl-S on the way), the terminal is left as the browser found it: tmux runs
// it, and the pane's shell says what stty and tmux see afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <memory>
#include <string_view>

#include "fat/little_endian.hpp"
#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;  // a crash ends through the sanitizer's report, with its own status
#else
constexpr bool sanitized = false;
#endif

// Runs the browser in a pane of its own; once it ends, the pane's shell shows
// its status and the terminal modes that matter, "ixon icanon echo" when all
// are on again, then "done". "{dir}" in options stands for the pane's folder.
struct browser_pane {
    scratch where;
    std::unique_ptr<tmux_pane> pane;
    std::filesystem::path pid_file;
    browser_pane(const std::string& name, const std::string& options)
        : where("endings-" + name),
          pid_file(where / "pid")
    {
        const std::string image = write_image(where, "c.img", worked_example());
        std::string words = options;
        for (size_t at = words.find("{dir}"); at != std::string::npos; at = words.find("{dir}", at))
            words.replace(at, 5, shell_quote(where.dir));
        const std::string browser = "sh -c 'echo $$ >" + shell_quote(pid_file.string()) + "; exec \"$0\" \"$@\"' " +
            shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(image) + " " + words;
        const std::string modes = "stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|ixon)$' | tr '\\n' ' '";
        pane = std::make_unique<tmux_pane>(where, browser + "; echo status=$?; " + modes + "; echo; echo done",
                                           "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color");
    }
    bool started() const { return pane->started(); }
    bool browsing() const
    {
        return wait_until([&] {
            return pane->capture().find("MAIN    .DB") != std::string::npos && std::filesystem::exists(pid_file);
        });
    }
    pid_t pid() const { return static_cast<pid_t>(std::stoi(read_text(pid_file))); }
    bool ended() const
    {
        return wait_until([&] { return pane->capture().find("\ndone") != std::string::npos; }, 15);
    }
    // tmux's view: 1 while the alternate screen is on, 1 while the cursor shows.
    std::string screen_state() const { return pane->tmux("display -p '#{alternate_on} #{cursor_flag}'"); }
};

TEST(TerminalEndings, EverySignalThatEndsTheBrowserGivesTheTerminalBack)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    const struct {
        const char* name;
        int signal_number;
        bool crash;  // restored from the handler; no dump
    } cases[] = {
        {"quit", SIGQUIT, false}, {"usr1", SIGUSR1, false}, {"usr2", SIGUSR2, false}, {"pipe", SIGPIPE, false},
        {"alrm", SIGALRM, false}, {"term", SIGTERM, false}, {"segv", SIGSEGV, true},  {"abrt", SIGABRT, true},
    };
    // Every pane at once: each waits on its own browser.
    std::vector<std::unique_ptr<browser_pane>> panes;
    for (const auto& row : cases)
        panes.push_back(std::make_unique<browser_pane>(row.name, "--dump-screen {dir}/dump"));
    if (!panes.front()->started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(panes[i]->browsing()) << panes[i]->pane->capture();
        EXPECT_EQ(panes[i]->screen_state(), "1 0\n");
        ::kill(panes[i]->pid(), cases[i].signal_number);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& row = cases[i];
        SCOPED_TRACE(row.name);
        const browser_pane& pane = *panes[i];
        ASSERT_TRUE(pane.ended()) << pane.pane->capture();
        const std::string screen = pane.pane->capture();
        if (!(row.crash && sanitized)) {
            EXPECT_NE(screen.find("status=" + std::to_string(128 + row.signal_number) + "\n"), std::string::npos)
                << screen;
        }
        EXPECT_NE(screen.find("\nixon icanon echo\n"), std::string::npos) << screen;
        EXPECT_EQ(pane.screen_state(), "0 1\n");
        // The dump is written on the way out, after the terminal is back.
        if (!row.crash) {
            EXPECT_NE(read_text(pane.where / "dump").find("TREE STRUCTURE"), std::string::npos);
        }
    }
}

// A FAT32 disk of 21 GB whose scan takes seconds, as a VDI of 5 MB: 1,000
// directories D0000000, ... of 640 clusters of 32 KiB each, every slot a
// file that is no table. The boot sector, FAT and root fill the first
// blocks; every block after them is stored once, as the map may share it.
std::string write_slow_disk(const scratch& where)
{
    constexpr uint32_t cluster_sectors = 64, reserved = 32, directories = 1000, clusters_each = 640;
    constexpr uint32_t clusters = 1 + directories * clusters_each;
    constexpr uint32_t fat_sectors = (clusters + 2) * 4 / 512 + 1;
    constexpr uint32_t first_data = reserved + fat_sectors;
    constexpr uint64_t disk_bytes = (first_data + uint64_t{clusters} * cluster_sectors) * 512;
    constexpr uint32_t block = 1 << 20, head_blocks = (first_data + cluster_sectors) * 512 / block + 1;
    constexpr auto block_count = static_cast<uint32_t>((disk_bytes + block - 1) / block);

    std::vector<uint8_t> file(size_t{block} * (head_blocks + 2));
    uint8_t* const vdi = file.data();
    constexpr std::string_view banner = "<<< dbtree test disk >>>\n";
    std::memcpy(vdi, banner.data(), banner.size());
    store_le32(vdi, 0x40, 0xBEDA107F);
    store_le32(vdi, 0x44, 0x00010001);
    store_le32(vdi, 0x4C, 1);  // dynamic
    store_le32(vdi, 0x154, 512);
    store_le32(vdi, 0x158, block);
    store_le32(vdi, 0x168, 512);
    store_le64(vdi, 0x170, disk_bytes);
    store_le32(vdi, 0x178, block);
    store_le32(vdi, 0x180, block_count);
    for (uint32_t b = 0; b < block_count; ++b)
        store_le32(vdi, 512 + size_t{b} * 4, std::min(b, head_blocks));

    uint8_t* const volume = vdi + block;
    for (size_t at = (first_data + cluster_sectors) * 512; at < size_t{block} * (head_blocks + 1); at += 32) {
        std::memcpy(volume + at, "X       TXT", 11);
        volume[at + 11] = 0x20;
    }
    const uint8_t boot[] = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
    std::memcpy(volume, boot, sizeof boot);
    store_le16(volume, 11, 512);
    volume[13] = cluster_sectors;
    store_le16(volume, 14, reserved);
    volume[16] = 1;
    volume[21] = 0xF8;
    store_le32(volume, 32, static_cast<uint32_t>(disk_bytes / 512));
    store_le32(volume, 36, fat_sectors);
    store_le32(volume, 44, 2);
    volume[0x42] = 0x29;
    std::memcpy(volume + 0x52, "FAT32   ", 8);
    volume[510] = 0x55;
    volume[511] = 0xAA;
    uint8_t* const fat = volume + reserved * 512;
    store_le32(fat, 0, 0x0FFFFFF8);
    store_le32(fat, 4, 0x0FFFFFFF);
    store_le32(fat, 8, 0x0FFFFFFF);
    uint8_t* const root = volume + size_t{first_data} * 512;
    for (uint32_t d = 0; d < directories; ++d) {
        const uint32_t first = 3 + d * clusters_each;
        for (uint32_t c = first; c + 1 < first + clusters_each; ++c)
            store_le32(fat, size_t{c} * 4, c + 1);
        store_le32(fat, size_t{first + clusters_each - 1} * 4, 0x0FFFFFFF);
        uint8_t* const entry = root + size_t{d} * 32;
        const std::string name = "D" + std::to_string(10000000 + d).substr(1) + "   ";
        std::memcpy(entry, name.data(), 11);
        entry[11] = 0x10;
        store_le16(entry, 20, static_cast<uint16_t>(first >> 16));
        store_le16(entry, 26, static_cast<uint16_t>(first));
    }
    const std::string path = (where / "slow.vdi").string();
    EXPECT_TRUE(write_file(path, file));
    return path;
}

// A signal during a long scan ends the program at the scan's next read, as
// one between keys does: the screen as the scan left it, no tree.
TEST(TerminalEndings, ASignalStopsALongScan)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    scratch disk("endings-slow-disk");
    const std::string slow = write_slow_disk(disk);
    browser_pane pane("scan", "-d D=" + shell_quote(slow) + " --start D --dump-screen {dir}/dump");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(wait_until([&] {
        const std::string screen = pane.pane->capture();
        const size_t count = screen.find("directory #");
        return count != std::string::npos && std::isdigit(static_cast<unsigned char>(screen[count + 11])) &&
            std::filesystem::exists(pane.pid_file);
    }, 15)) << pane.pane->capture();
    ::kill(pane.pid(), SIGTERM);
    ASSERT_TRUE(pane.ended()) << pane.pane->capture();
    EXPECT_NE(pane.pane->capture().find("status=143\nixon icanon echo\n"), std::string::npos) << pane.pane->capture();
    const std::string dump = read_text(pane.where / "dump");
    EXPECT_NE(dump.find("Proccessing directory #"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("D0000000"), std::string::npos) << dump;
}

// A new output gets its name only with the result: nothing is there while
// the browser runs, and a file put there meanwhile is left alone.
TEST(TerminalEndings, ANewOutputIsNamedOnlyWithItsResult)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    browser_pane pane("new-output", "--dump-screen {dir}/dump --cwd-file {dir}/cwd");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(pane.browsing()) << pane.pane->capture();
    EXPECT_FALSE(std::filesystem::exists(pane.where / "dump"));
    EXPECT_FALSE(std::filesystem::exists(pane.where / "cwd"));
    write_file(pane.where / "cwd", std::string("someone else's\n"));
    pane.pane->keys("Escape");
    ASSERT_TRUE(pane.ended()) << pane.pane->capture();
    const std::string screen = pane.pane->capture();
    EXPECT_NE(screen.find("cwd: File exists\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("status=2\n"), std::string::npos) << screen;
    EXPECT_EQ(read_text(pane.where / "cwd"), "someone else's\n");
    EXPECT_NE(read_text(pane.where / "dump").find("TREE STRUCTURE"), std::string::npos);
}

TEST(TerminalEndings, CtrlSLeavesTheBrowserRunning)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    browser_pane pane("ctrl-s", "--cwd-file {dir}/cwd");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(pane.browsing()) << pane.pane->capture();
    // With flow control on, C-s would stop the output: the bar would stay on the root.
    pane.pane->keys("C-s Down");
    ASSERT_TRUE(wait_until([&] { return pane.pane->capture(true).find("\x1b[44mACCOUNTS") != std::string::npos; }))
        << pane.pane->capture(true);
    pane.pane->keys("Enter");
    ASSERT_TRUE(pane.ended()) << pane.pane->capture();
    EXPECT_NE(pane.pane->capture().find("status=1\nixon icanon echo\n"), std::string::npos) << pane.pane->capture();
    EXPECT_EQ(read_text(pane.where / "cwd"), "C:\\ACCOUNTS\n");
}

// A drive that can't be read ends the browser with status 4 and its message
// on standard output, once the terminal is given back.
TEST(TerminalEndings, AnUnreadableDriveEndsWithItsMessage)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    scratch short_disk("endings-unreadable-image");
    const std::filesystem::path image = short_disk / "short.img";
    write_file(image, std::string(300, '\0'));
    browser_pane pane("unreadable", "-d D=" + shell_quote(image.string()));
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(pane.browsing()) << pane.pane->capture();
    pane.pane->keys("d");
    ASSERT_TRUE(pane.ended()) << pane.pane->capture();
    const std::string screen = pane.pane->capture();
    EXPECT_NE(screen.find("drive D: read error # 408\nstatus=4\nixon icanon echo\n"), std::string::npos) << screen;
}

// A terminal the browser can't drive is refused with status 2, a message
// that shows TERM safely, and (in the sanitizer build) no leak report.
TEST(TerminalEndings, ATerminalThatCantBeDriven)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    const struct {
        const char* name;
        std::string environment;
        std::string message;
    } cases[] = {
        {"unset", "", "dbtree: TERM is not set, so the terminal can't be driven\n"},
        {"unknown", "TERM=no-such-terminal", "dbtree: can't drive a terminal of type \"no-such-terminal\"\n"},
        {"dumb", "TERM=dumb", "dbtree: can't drive a terminal of type \"dumb\"\n"},
        {"hostile", "TERM=" + shell_quote("x\x1b]0;PWN\x07"),
         "dbtree: can't drive a terminal of type \"x\\x1B]0;PWN\\x07\"\n"},
    };
    std::vector<std::unique_ptr<scratch>> places;
    std::vector<std::unique_ptr<tmux_pane>> panes;
    for (const auto& row : cases) {
        places.push_back(std::make_unique<scratch>(std::string("endings-term-") + row.name));
        const scratch& where = *places.back();
        write_file(where / "cwd", std::string("old\n"));
        panes.push_back(std::make_unique<tmux_pane>(where,
                                                    "cd " + shell_quote(where.dir) + " && " +
                                                        shell_quote(DBTREE_BINARY) +
                                                        " --cwd-file cwd 2>err; echo status=$? >status",
                                                    row.environment));
    }
    if (!panes.front()->started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const scratch& where = *places[i];
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(where / "status"); }, 15));
        ASSERT_TRUE(wait_until([&] { return read_text(where / "status") == "status=2\n"; }))
            << read_text(where / "status") << read_text(where / "err");
        EXPECT_EQ(read_text(where / "err"), cases[i].message);
        EXPECT_EQ(read_text(where / "cwd"), "old\n");
    }
}

}  // namespace
