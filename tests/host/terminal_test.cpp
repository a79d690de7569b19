// The terminal front end on a real terminal: terminal_probe runs in a
// detached tmux pane, the test reads the pane back and types into it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run_command(const std::string& command)
{
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

bool tmux_available()
{
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

bool wait_until(const std::function<bool()>& done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return done();
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One tmux server on a socket of its own, so tests running side by side
// don't meet; the pane runs the probe between two marker lines and then
// stays open.
struct probe_pane {
    std::filesystem::path socket;  // named by path, so the test can remove it after the server
    std::filesystem::path key_log;

    probe_pane(const std::string& name, const std::string& environment)
        : socket(std::filesystem::temp_directory_path() / ("dbtree-" + name + "-" + std::to_string(getpid()))),
          key_log(socket.string() + ".keys")
    {
        std::filesystem::remove(key_log);
        // The pane's shell outlives an interrupt (its trap runs a command, so
        // the probe gets the default action back) and reports the status.
        const std::string shell = "trap true INT; echo before-probe; " + std::string(TERMINAL_PROBE) + " " +
                                  key_log.string() + "; echo after-probe \\$?; sleep 60";
        tmux("-f /dev/null new-session -d -x 80 -y 25 \"env " + environment + " sh -c '" + shell + "'\"");
    }
    ~probe_pane()
    {
        tmux("kill-server");
        std::filesystem::remove(socket);
        std::filesystem::remove(key_log);
    }

    std::string tmux(const std::string& arguments) const
    {
        return run_command("tmux -u -S " + socket.string() + " " + arguments + " 2>/dev/null");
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
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed";
    probe_pane pane("keys", "LC_ALL=C.UTF-8 TERM=tmux-256color");
    ASSERT_TRUE(pane.shows("DATA")) << pane.capture();
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find("\x1b[44m├── DATA"), std::string::npos) << screen;  // on blue
    EXPECT_NE(screen.find("\x1b[93m\x1b[41m└── STOCK"), std::string::npos) << screen;  // bright yellow on red
    EXPECT_NE(screen.find("═══ esc:←|"), std::string::npos) << screen;  // the escape byte as its glyph
    EXPECT_NE(screen.find("\x1b[97m\x1b[46m"), std::string::npos) << screen;  // bright white on cyan
    EXPECT_TRUE(pane.alternate_screen());

    pane.tmux("send-keys Down");
    pane.tmux("send-keys c");
    pane.tmux("send-keys Escape");
    ASSERT_TRUE(pane.shows("after-probe 0")) << pane.capture();
    EXPECT_EQ(read_text(pane.key_log), "0x5000\n0x2E63\n0x011B\n");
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
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed";
    const look_case cases[] = {
        // No UTF-8: box drawing in the alternate character set (tmux keeps
        // it as shift-out, "tqq", shift-in), the rest as ASCII look-alikes.
        {"c-locale", "LC_ALL=C TERM=tmux-256color", "\x0etqq\x0f DATA", "├"},
        {"c-locale-escape", "LC_ALL=C TERM=tmux-256color", "\x0eqqq\x0f esc:<|", "←"},
        // NO_COLOR: bold for bright text, reverse for any background.
        {"no-color", "LC_ALL=C.UTF-8 NO_COLOR=1 TERM=tmux-256color", "\x1b[1;7m", "\x1b[44m"},
        // Eight colours: bright white on cyan as bold white.
        {"eight-colours", "LC_ALL=C.UTF-8 TERM=screen", "\x1b[1m\x1b[37m\x1b[46m", "\x1b[97m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe_pane pane(c.name, c.environment);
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
    if (!tmux_available())
        GTEST_SKIP() << "tmux is not installed";
    probe_pane pane("resize", "LC_ALL=C.UTF-8 TERM=tmux-256color");
    ASSERT_TRUE(pane.shows("DATA")) << pane.capture();
    pane.tmux("resize-window -x 70 -y 20");
    EXPECT_TRUE(pane.shows("dbtree needs 80x25; this terminal is 70x20")) << pane.capture();
    pane.tmux("resize-window -x 80 -y 25");
    EXPECT_TRUE(wait_until([&] { return pane.capture().find("this terminal is") == std::string::npos; }))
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
