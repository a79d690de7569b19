// The browser in tmux windows as users have them: of any size and resized,
// without colours, with keys ncurses doesn't know, and with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

constexpr const char* utf8_xterm = "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color";
constexpr const char* no_tmux = "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";

// One row of a captured screen, counted from 0.
std::string row_of(const std::string& screen, int number)
{
    std::istringstream lines(screen);
    std::string line;
    for (int k = 0; k <= number; ++k) {
        if (!std::getline(lines, line))
            return {};
    }
    return line;
}

// A pane of columns x rows running dbtree with the arguments on an image,
// in the scratch folder.
// The program waits until the test has set the pane up (its size, a copy
// of what reaches the terminal) and calls start().
struct browser_window {
    scratch where;
    std::string image;
    tmux_pane pane;

    browser_window(const std::string& name, const fat_image& volume, const std::string& arguments,
                   const std::string& environment = utf8_xterm)
        : where("window-" + name),
          image(write_image(where, "c.img", volume)),
          pane(where,
               "cd " + shell_quote(where.dir) + "; while [ ! -e go" + " ]; do sleep 0.02; done; " +
                   shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(image) + " " + arguments,
               environment)
    {
    }
    void resize(int columns, int rows) const
    {
        pane.tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    void copy_output() const { pane.tmux("pipe-pane -o " + shell_quote("cat >> " + shell_quote(where / "sent"))); }
    void start() const { write_file(where / "go", std::string()); }
    bool shows(const std::string& text, bool escapes = false) const
    {
        return wait_until([&] { return pane.capture(escapes).find(text) != std::string::npos; });
    }
    bool ended(int status) const { return shows("exit-status " + std::to_string(status)); }
    std::string row(int number, bool escapes = false) const { return row_of(pane.capture(escapes), number); }
    size_t bells() const
    {
        const std::string sent = read_text(where / "sent");
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), '\a'));
    }
};

TEST(BrowserWindow, RowsFollowTheWindowAndTheBarItsDirectory)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    browser_window w("follow", flat_tree(40), "--cwd-file cwd --dump-screen dump");
    if (!w.pane.started())
        GTEST_SKIP() << no_tmux;
    w.resize(80, 24);
    w.start();
    // 24 rows: the pane is rows 5 to 21, the root and 16 directories.
    ASSERT_TRUE(w.shows("D0016")) << w.pane.capture();
    EXPECT_EQ(w.pane.capture().find("D0017"), std::string::npos) << w.pane.capture();
    std::string downs;
    for (int k = 0; k < 15; ++k)
        downs += " Down";
    w.pane.keys(downs);
    ASSERT_TRUE(wait_until([&] { return w.row(20, true).find("\x1b[44mD0015") != std::string::npos; }))
        << w.pane.capture(true);

    // 20 rows: a pane of 13, so the bar's line moves up to the pane's last row.
    w.resize(80, 20);
    ASSERT_TRUE(wait_until([&] { return w.row(17, true).find("\x1b[44mD0015") != std::string::npos; }))
        << w.pane.capture(true);
    EXPECT_EQ(w.pane.capture().find("D0002"), std::string::npos) << w.pane.capture();
    EXPECT_NE(w.row(5).find("D0003"), std::string::npos) << w.pane.capture();

    // 30 rows: the bar stays, the pane shows more below it.
    w.resize(80, 30);
    ASSERT_TRUE(w.shows("D0025")) << w.pane.capture();
    EXPECT_NE(w.row(17, true).find("\x1b[44mD0015"), std::string::npos) << w.pane.capture(true);
    EXPECT_EQ(w.pane.capture().find("D0026"), std::string::npos) << w.pane.capture();

    w.pane.keys("Enter");
    ASSERT_TRUE(w.ended(1)) << w.pane.capture();
    EXPECT_EQ(read_text(w.where / "cwd"), "C:\\D0015\n");
    const std::string dump = read_text(w.where / "dump");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 30 + 1 + 30);
}

TEST(BrowserWindow, TooSmallSaysWhatFitsAndHoldsKeysBack)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    browser_window w("small", worked_example(), "--cwd-file cwd");
    if (!w.pane.started())
        GTEST_SKIP() << no_tmux;
    w.resize(40, 10);
    w.start();
    ASSERT_TRUE(w.shows("dbtree needs 80 columns and 8 rows; this\nwindow is 40x10")) << w.pane.capture();
    // Keys are dropped while the notice is up, not kept for later.
    w.pane.keys("Down Down Down Enter x");
    w.resize(80, 24);
    ASSERT_TRUE(w.shows("\x1b[44m\\", true)) << w.pane.capture(true);  // the bar on the root
    EXPECT_EQ(w.pane.capture().find("this window is"), std::string::npos) << w.pane.capture();
    // Esc gets through the notice.
    w.resize(70, 24);
    ASSERT_TRUE(w.shows("this window is 70x24")) << w.pane.capture();
    w.pane.keys("Escape");
    ASSERT_TRUE(w.ended(1)) << w.pane.capture();
    EXPECT_EQ(read_text(w.where / "cwd"), "C:\\\n");

    // ROWS given: the notice says how to run in this window.
    browser_window rows("rows", worked_example(), "25");
    if (!rows.pane.started())
        GTEST_SKIP() << no_tmux;
    rows.resize(80, 24);
    rows.start();
    ASSERT_TRUE(rows.shows("dbtree needs 80 columns and 25 rows; this window is 80x24; make it taller or run\n"
                           "dbtree 24"))
        << rows.pane.capture();
    rows.resize(80, 25);
    EXPECT_TRUE(rows.shows("TREE STRUCTURE")) << rows.pane.capture();
}

TEST(BrowserWindow, TheBarShowsWithoutColours)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    struct colour_case {
        const char* name;
        const char* environment;
        const char* arguments;
        const char* bar;  // how capture-pane -e shows the start of the bar on the root
    };
    const colour_case cases[] = {
        {"no-color", "LC_ALL=C.UTF-8 NO_COLOR=1 TERM=xterm-256color", "", "(root)\x1b[7m\\"},
        {"vt100", "LC_ALL=C.UTF-8 TERM=vt100", "", "(root)\x1b[7m\\"},
        {"never", utf8_xterm, "--color=never", "(root)\x1b[7m\\"},
        {"always", "LC_ALL=C.UTF-8 NO_COLOR=1 TERM=xterm-256color", "--color=always", "(root)\x1b[44m\\"},
        // Bright white on cyan for the panes, grey on cyan for the bar: one pair on eight colours.
        {"same-pair", "LC_ALL=C.UTF-8 TERM=xterm", "0 63 55", "(root)\x1b[0;7m\x1b[37m\x1b[46m\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser_window w(c.name, worked_example(), c.arguments, c.environment);
        if (!w.pane.started())
            GTEST_SKIP() << no_tmux;
        w.start();
        ASSERT_TRUE(w.shows("MAIN    .DB")) << w.pane.capture();
        EXPECT_TRUE(w.shows(c.bar, true)) << w.pane.capture(true);
        w.pane.keys("Escape");
        EXPECT_TRUE(w.ended(1)) << w.pane.capture();
    }
}

TEST(BrowserWindow, SequencesNcursesDoesNotKnowAreNotEsc)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    // TERM=xterm says Home is "\eOH"; tmux sends "\e[1~".
    browser_window w("sequences", flat_tree(40), "--cwd-file cwd", "LC_ALL=C.UTF-8 TERM=xterm");
    if (!w.pane.started())
        GTEST_SKIP() << no_tmux;
    w.copy_output();
    w.start();
    ASSERT_TRUE(w.shows("D0017")) << w.pane.capture();
    w.pane.keys("End");
    ASSERT_TRUE(w.shows("D0040")) << w.pane.capture();
    w.pane.keys("Home");
    ASSERT_TRUE(w.shows("(root)\x1b[44m\\", true)) << w.pane.capture(true);
    EXPECT_EQ(w.bells(), 0u);

    w.pane.keys("M-x");                                      // Alt+x
    w.pane.tmux("send-keys -H 1b 5b 31 3b 35 41");           // ESC [ 1 ; 5 A, all at once
    w.pane.tmux("send-keys -H 1b 5b 3c 30 3b 35 3b 38 4d");  // a mouse report while the mouse is off
    ASSERT_TRUE(wait_until([&] { return w.bells() == 3; })) << w.bells();
    w.pane.keys("Down");
    ASSERT_TRUE(w.shows("\x1b[44mD0001", true)) << w.pane.capture(true);  // nothing else happened
    EXPECT_EQ(w.pane.capture().find("exit-status"), std::string::npos);

    // Ctrl-L draws the screen again over what else reached the terminal.
    const std::string screen = w.pane.capture();
    const std::string tty = w.pane.tmux("display-message -p '#{pane_tty}'");
    write_file(tty.substr(0, tty.size() - 1), std::string("\x1b[2J\x1b[3;3Hgarbage"));
    ASSERT_TRUE(w.shows("garbage")) << w.pane.capture();
    w.pane.keys("C-l");
    EXPECT_TRUE(wait_until([&] { return w.pane.capture() == screen; })) << w.pane.capture();
    EXPECT_TRUE(w.shows("\x1b[44mD0001", true)) << w.pane.capture(true);

    w.pane.keys("Escape");  // a lone Esc
    ASSERT_TRUE(w.ended(1)) << w.pane.capture();
    EXPECT_EQ(read_text(w.where / "cwd"), "C:\\\n");
    EXPECT_EQ(w.bells(), 3u);
}

TEST(BrowserWindow, EscTypedTwiceQuicklyEndsLikeOneEsc)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    browser_window w("double-esc", flat_tree(3), "--cwd-file cwd");
    if (!w.pane.started())
        GTEST_SKIP() << no_tmux;
    w.copy_output();
    w.start();
    ASSERT_TRUE(w.shows("D0003")) << w.pane.capture();
    w.pane.keys("Down");
    w.pane.tmux("send-keys -H 1b 1b");  // both in one write, as a quick double press sends them
    ASSERT_TRUE(w.ended(1)) << w.pane.capture();
    EXPECT_EQ(read_text(w.where / "cwd"), "C:\\\n");
    EXPECT_EQ(w.bells(), 0u);
}

// The mouse through tmux's own mouse support: an inner tmux with the mouse
// on runs the browser, and the test sends SGR mouse reports to the outer
// pane, which the inner tmux turns into events for its pane.
struct nested_tmux {
    scratch where;
    std::filesystem::path inner_socket;
    tmux_pane outer;
    // The browser writes its directory to where / "cwd".
    nested_tmux(const std::string& name, const fat_image& volume, const std::string& arguments)
        : where("mouse-" + name),
          inner_socket(where / "inner.sock"),
          outer(where,
                inner_command(where, inner_socket, volume, arguments + " --cwd-file " + shell_quote(where / "cwd")),
                "TERM=xterm-256color")
    {
    }
    static std::string inner_command(const scratch& where, const std::filesystem::path& socket, const fat_image& volume,
                                     const std::string& arguments)
    {
        const std::string image = write_image(where, "c.img", volume);
        write_file(where / "inner.conf", std::string("set -g mouse on\nset -g status off\n"));
        const std::string browser = std::string(utf8_xterm) + " " + shell_quote(DBTREE_BINARY) +
            " -d C=" + shell_quote((where / "c.img").string()) + " " + arguments + "; echo exit-status $?; sleep 60";
        // The shell outlives an interrupt, so the browser's exit status shows.
        return "tmux -S " + shell_quote(socket) + " -f " + shell_quote(where / "inner.conf") + " new-session " +
            shell_quote("trap true INT; env " + browser);
    }
    std::string inner(const std::string& args) const
    {
        return run_command("tmux -S " + shell_quote(inner_socket) + " " + args + " 2>/dev/null").out;
    }
    ~nested_tmux() { inner("kill-server"); }
    std::string capture(bool escapes = false) const
    {
        return inner(std::string("capture-pane -p") + (escapes ? " -e" : ""));
    }
    bool shows(const std::string& text, bool escapes = false) const
    {
        return wait_until([&] { return capture(escapes).find(text) != std::string::npos; });
    }
    // An SGR report: button, column and row counted from 1, press or release.
    void mouse(int button, int column, int row, bool press = true) const
    {
        std::string hex;
        const std::string report = "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
            std::to_string(row) + (press ? "M" : "m");
        for (const char c : report) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(c));
            hex += pair;
        }
        outer.tmux("send-keys -H " + hex);
    }
    void click(int column, int row) const
    {
        mouse(0, column, row);
        mouse(0, column, row, false);
    }
    std::string mouse_flags() const { return inner("display-message -p '#{mouse_any_flag}#{mouse_standard_flag}'"); }
};

TEST(BrowserWindow, MouseClicksDoubleClicksAndTheWheel)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    nested_tmux t("on", flat_tree(20), "--mouse");
    if (!t.outer.started())
        GTEST_SKIP() << no_tmux;
    ASSERT_TRUE(t.shows("D0017")) << t.capture();
    EXPECT_EQ(t.mouse_flags(), "11\n");  // the browser asked for mouse reports

    const auto bar_on_row = [&](int row) {
        return wait_until([&] { return row_of(t.capture(true), row).find("\x1b[44m") != std::string::npos; });
    };
    // Screen row 5 is the root, row 6 on D0001, D0002 and so on.
    t.click(6, 9);  // screen row 8: D0003
    ASSERT_TRUE(bar_on_row(8)) << t.capture(true);
    t.click(60, 12);     // the table pane
    t.click(6, 2);       // the headings
    t.mouse(65, 40, 3);  // the wheel, anywhere: three lines down, to D0006
    ASSERT_TRUE(bar_on_row(11)) << t.capture(true);
    EXPECT_NE(row_of(t.capture(true), 11).find("\x1b[44mD0006"), std::string::npos) << t.capture(true);
    t.mouse(64, 40, 3);  // and three up
    ASSERT_TRUE(bar_on_row(8)) << t.capture(true);
    t.click(8, 11);  // a double click on D0005, screen row 10
    t.click(8, 11);
    ASSERT_TRUE(t.shows("exit-status 1")) << t.capture();
    EXPECT_EQ(read_text(t.where / "cwd"), "C:\\D0005\n");
    EXPECT_EQ(t.mouse_flags(), "00\n");  // reporting off again
}

TEST(BrowserWindow, MouseReportingEndsWithAnInterrupt)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    nested_tmux t("interrupt", worked_example(), "--mouse");
    if (!t.outer.started())
        GTEST_SKIP() << no_tmux;
    ASSERT_TRUE(t.shows("MAIN    .DB")) << t.capture();
    ASSERT_EQ(t.mouse_flags(), "11\n");
    t.inner("send-keys C-c");
    ASSERT_TRUE(t.shows("exit-status 130")) << t.capture();
    EXPECT_EQ(t.mouse_flags(), "00\n");
}

TEST(BrowserWindow, WithoutMouseTheTerminalKeepsIt)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    nested_tmux t("off", worked_example(), "");
    if (!t.outer.started())
        GTEST_SKIP() << no_tmux;
    ASSERT_TRUE(t.shows("MAIN    .DB")) << t.capture();
    EXPECT_EQ(t.mouse_flags(), "00\n");
    t.click(8, 11);
    t.click(8, 11);
    t.inner("send-keys -X cancel");  // tmux's own copy mode, if the clicks started it
    t.inner("send-keys Enter");
    ASSERT_TRUE(t.shows("exit-status 1")) << t.capture();
    EXPECT_EQ(read_text(t.where / "cwd"), "C:\\\n");
}

}  // namespace
