// The browser in a real terminal: tmux runs it, the test types into the pane
// and reads the screen back, and checks what bytes reached the terminal.
#include <gtest/gtest.h>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

TEST(BrowserTerminal, BrowsesAndEntersADirectory)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    scratch where("tmux-browse");
    const std::string image = write_image(where, "c.img", worked_example());
    tmux_pane pane(
        where, shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(image) + " --cwd-file " + shell_quote(where / "cwd"),
        "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("STOCK") != std::string::npos; })) << pane.capture();
    // The screen may show half drawn; the file list and the bar come last.
    ASSERT_TRUE(wait_until([&] {
        return pane.capture().find("MAIN    .DB") != std::string::npos &&
            pane.capture(true).find("\x1b[44m\\") != std::string::npos;
    })) << pane.capture(true);
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find(" (root)\\"), std::string::npos);
    EXPECT_NE(screen.find("├──ACCOUNTS"), std::string::npos);
    EXPECT_NE(screen.find("│  └──OLD"), std::string::npos);
    EXPECT_NE(screen.find("└──SOUTH"), std::string::npos);
    EXPECT_NE(screen.find("MAIN    .DB"), std::string::npos);
    // Bright white on cyan for the text, on blue for the bar.
    const std::string colours = pane.capture(true);
    EXPECT_NE(colours.find("\x1b[97m\x1b[46m"), std::string::npos) << colours;
    EXPECT_NE(colours.find("\x1b[44m\\"), std::string::npos) << colours;  // the bar starts at the root's backslash

    pane.keys("Down Down Down");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("ITEMS   .DB") != std::string::npos; })) << pane.capture();
    pane.keys("Down Down Enter");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("exit-status 1") != std::string::npos; }))
        << pane.capture();
    EXPECT_EQ(read_text(where / "cwd"), "C:\\STOCK\\SOUTH\n");
}

// Under a pipe, as a picker is used: dir=$(dbtree --pick-file - ...). The
// screen is drawn on the controlling terminal and the keys read from it; "-"
// is standard output, which gets the pick and nothing of the screen.
TEST(BrowserTerminal, UnderAPipeTheControllingTerminalIsUsed)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    scratch where("tmux-pipe");
    const std::string image = write_image(where, "c.img", worked_example());
    const std::string out = (where / "out").string();
    tmux_pane pane(where,
                   "dir=$(" + shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(image) +
                       " --pick-file - </dev/null); echo \"status=$? dir=$dir\"; read go; " + shell_quote(DBTREE_BINARY) +
                       " -d C=" + shell_quote(image) + " --cwd-file - --dump-screen - | cat >" + shell_quote(out) +
                       "; echo done",
                   "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    const auto shows_tables = [&] { return pane.capture().find("MAIN    .DB") != std::string::npos; };
    ASSERT_TRUE(wait_until(shows_tables)) << pane.capture();
    pane.keys("Down Enter");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("status=1 dir=C:\\ACCOUNTS\n") != std::string::npos; }))
        << pane.capture();
    // Standard output a pipe too: the cwd line and the dump go down it once the screen is gone.
    pane.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("TREE STRUCTURE") != std::string::npos; }))
        << pane.capture();
    pane.keys("Escape");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("\ndone") != std::string::npos; })) << pane.capture();
    const std::string written = read_text(out);
    EXPECT_TRUE(written.ends_with("C:\\\n")) << written;  // the cwd line after the dump
    EXPECT_NE(written.find("TREE STRUCTURE"), std::string::npos);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "screen drawing went down the pipe";
}

// Decodes UTF-8; a byte that doesn't form a character comes out as 0xFFFD.
std::u32string decode(const std::string& bytes)
{
    std::u32string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > bytes.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        out += c;
        i += static_cast<size_t>(length);
    }
    return out;
}

TEST(BrowserTerminal, NoByteOfAVolumeReachesTheTerminalRaw)
{
    DBTREE_SKIP_WITHOUT_TOOLS("tmux");
    scratch where("tmux-hostile");
    fat_image image = make_fat12();
    add_directory(image, "\\\x1b]0;PWN\x07");  // would set the window title
    add_directory(image,
                  "\\\x1bPq\x9b"
                  "31m");  // a device control string, a CSI
    add_file(image,
             "\\\x1b]0;PWN\x07\\A\x07"
             "B.DB");
    add_file(image,
             "\\\x9b"
             "2J.DB");
    const std::string path = write_image(where, "c.img", image);
    const std::filesystem::path sent = where / "sent";
    // The pane waits for pipe-pane to be in place before the browser starts.
    tmux_pane pane(where,
                   "while [ ! -e " + shell_quote(where / "go") + " ]; do sleep 0.05; done; " +
                       shell_quote(DBTREE_BINARY) + " -d C=" + shell_quote(path),
                   "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    pane.tmux("pipe-pane -o " + shell_quote("cat >> " + shell_quote(sent)));
    write_file(where / "go", std::string());
    // The screen may show half drawn; the file list and the bar come last.
    ASSERT_TRUE(wait_until([&] {
        return pane.capture().find("¢2J") != std::string::npos &&
            pane.capture(true).find("\x1b[44m\\") != std::string::npos;
    })) << pane.capture(true);
    // The names show as their code page glyphs: ← for ESC, • for BEL, ¢ for 0x9B.
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find("←]0;PWN•"), std::string::npos) << screen;
    EXPECT_NE(screen.find("¢2J     .DB"), std::string::npos) << screen;
    pane.keys("Down Down Up Escape");
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("exit-status 1") != std::string::npos; }))
        << pane.capture();
    // What pipe-pane copies may reach the file a little after the pane shows it.
    ASSERT_TRUE(wait_until([&] { return read_text(sent).find("exit-status 1") != std::string::npos; }))
        << read_text(sent);

    const std::u32string output = decode(read_text(sent));
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find(U'\a'), std::u32string::npos) << "a bell reached the terminal";
    EXPECT_EQ(output.find(U'\u009B'), std::u32string::npos);
    EXPECT_EQ(output.find(U"\x1b]"), std::u32string::npos) << "an operating system command reached the terminal";
    EXPECT_EQ(output.find(U"\x1bP"), std::u32string::npos) << "a device control string reached the terminal";
    EXPECT_EQ(output.find(U"PWN\a"), std::u32string::npos);
    EXPECT_EQ(output.find(U'\uFFFD'), std::u32string::npos) << "a byte that isn't UTF-8 reached the terminal";
}

}  // namespace
