// The terminal front end on a real terminal: terminal_probe runs in a
// detached tmux pane, the test reads the pane back and types into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_runs.hpp"

namespace {

// One tmux server on a socket of its own, so tests running side by side
// don't meet; the pane runs the probe between two marker lines and then
// stays open.
struct probe_pane {
    scratch where;
    std::filesystem::path socket;
    std::filesystem::path key_log;

    probe_pane(const std::string& name, const std::string& environment)
        : where("probe-" + name),
          socket(where / "tmux.sock"),
          key_log(where / "keys")
    {
        // The pane's shell outlives an interrupt (its trap runs a command, so
        // the probe gets the default action back) and reports the status.
        const std::string shell = "trap true INT; echo before-probe; " + shell_quote(TERMINAL_PROBE) + " " +
            shell_quote(key_log) + "; echo after-probe $?; sleep 60";
        tmux("-f /dev/null new-session -d -x 80 -y 25 " + shell_quote(clean_shell(environment, shell, where.dir)));
    }
    ~probe_pane() { tmux("kill-server"); }
    probe_pane(const probe_pane&) = delete;
    probe_pane& operator=(const probe_pane&) = delete;

    bool started() const { return tmux_has_session(socket); }
    std::string tmux(const std::string& arguments) const
    {
        return run_command("tmux -u -S " + shell_quote(socket) + " " + arguments + " 2>/dev/null").out;
    }
    std::string capture() const { return tmux("capture-pane -e -p"); }
    bool alternate_screen() const { return tmux("display-message -p '#{alternate_on}'") == "1\n"; }
    bool shows(const std::string& text) const
    {
        return wait_until([&] { return capture().find(text) != std::string::npos; });
    }
};

TEST(Terminal, GlyphsColoursKeysAndRestore)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    probe_pane pane("keys", "LC_ALL=C.UTF-8 TERM=tmux-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(pane.shows("DATA")) << pane.capture();
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find("\x1b[44m├── DATA"), std::string::npos) << screen;           // on blue
    EXPECT_NE(screen.find("\x1b[93m\x1b[41m└── STOCK"), std::string::npos) << screen;  // bright yellow on red
    EXPECT_NE(screen.find("═══ esc:←|"), std::string::npos) << screen;                 // the escape byte as its glyph
    EXPECT_NE(screen.find("\x1b[97m\x1b[46m"), std::string::npos) << screen;           // bright white on cyan
    EXPECT_TRUE(pane.alternate_screen());

    pane.tmux("send-keys Down");
    pane.tmux("send-keys c");
    pane.tmux("send-keys KPEnter");  // "\eOM", which tmux's own description doesn't name
    pane.tmux("send-keys Escape");
    ASSERT_TRUE(pane.shows("after-probe 0")) << pane.capture();
    EXPECT_EQ(read_text(pane.key_log), "0x5000\n0x2E63\n0x1C0D\n0x011B\n");
    EXPECT_FALSE(pane.alternate_screen());
    EXPECT_NE(pane.capture().find("before-probe\nafter-probe 0\n"), std::string::npos) << pane.capture();
}

struct look_case {
    const char* name;
    const char* environment;
    const char* expected;   // in the captured pane
    const char* forbidden;  // never in it
};

TEST(Terminal, LocaleAndColourFallbacks)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    const look_case cases[] = {
        // No UTF-8: box drawing in the alternate character set (tmux keeps
        // it as shift-out, "tqq", shift-in), the rest as ASCII look-alikes.
        {"c-locale", "LC_ALL=C TERM=tmux-256color", "\x0etqq\x0f DATA", "├"},
        {"c-locale-escape", "LC_ALL=C TERM=tmux-256color", "\x0eqqq\x0f esc:<|", "←"},
        // No colours (NO_COLOR, or a terminal without them): bold for bright
        // text, reverse for the bar and any background but the panes'.
        {"no-color", "LC_ALL=C.UTF-8 NO_COLOR=1 TERM=tmux-256color", "\x1b[7m├── DATA", "\x1b[44m"},
        {"no-color-panes-plain", "LC_ALL=C.UTF-8 NO_COLOR=1 TERM=tmux-256color", "\x1b[7m└── STOCK", "\x1b[7m═══"},
        {"vt100", "LC_ALL=C.UTF-8 TERM=vt100", "\x1b[7m├── DATA", "\x1b[44m"},
        // Eight colours: bright white on cyan as bold white.
        {"eight-colours", "LC_ALL=C.UTF-8 TERM=screen", "\x1b[1m\x1b[37m\x1b[46m", "\x1b[97m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe_pane pane(c.name, c.environment);
        if (!pane.started())
            GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
        ASSERT_TRUE(pane.shows("DATA")) << pane.capture();
        const std::string screen = pane.capture();
        EXPECT_NE(screen.find(c.expected), std::string::npos) << screen;
        EXPECT_EQ(screen.find(c.forbidden), std::string::npos) << screen;
        pane.tmux("send-keys Escape");
        EXPECT_TRUE(pane.shows("after-probe 0")) << pane.capture();
    }
}

TEST(Terminal, SmallTerminalNoticeAndInterrupt)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    probe_pane pane("resize", "LC_ALL=C.UTF-8 TERM=tmux-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(pane.shows("DATA")) << pane.capture();
    pane.tmux("resize-window -x 70 -y 20");
    EXPECT_TRUE(pane.shows("dbtree needs 80 columns and 25 rows; this window is 70x20")) << pane.capture();
    pane.tmux("resize-window -x 80 -y 25");
    EXPECT_TRUE(wait_until([&] { return pane.capture().find("this window is") == std::string::npos; }))
        << pane.capture();
    EXPECT_TRUE(pane.shows("└── STOCK")) << pane.capture();

    // Ctrl+C ends the wait for a key; the probe gives the terminal back and
    // dies of the signal, so the shell sees 128 + 2.
    pane.tmux("send-keys C-c");
    ASSERT_TRUE(pane.shows("after-probe 130")) << pane.capture();
    EXPECT_FALSE(pane.alternate_screen());
    EXPECT_EQ(read_text(pane.key_log), "");
}

}  // namespace
