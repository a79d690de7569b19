// However the browser ends in a real terminal (a signal from kill, a crash,
// Ctrl-S on the way), the terminal is left as the browser found it: tmux runs
// it, and the pane's shell says what stty and tmux see afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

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
        if (const size_t at = words.find("{dir}"); at != std::string::npos)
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
