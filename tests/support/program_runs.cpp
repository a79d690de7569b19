/*
 * Runs the program binary and test scripts through run_shell, and runs commands in a tmux pane for
 * tests that need a terminal. A tmux_pane keeps only its socket path: each call starts a new tmux
 * client that finds the server through it, so the scratch folder must outlive the pane.
 */
#include "support/program_runs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::string dbtree_command(const std::vector<std::string>& args)
{
    std::string command = shell_quote(DBTREE_BINARY);
    for (const std::string& arg : args)
        command += " " + shell_quote(arg);
    return command;
}

}  // namespace

command_result run_dbtree(const std::vector<std::string>& args, const scratch& where)
{
    return run_shell(dbtree_command(args), where);
}

command_result run_dbtree_here(const std::vector<std::string>& args, const scratch& where)
{
    // With && a failed cd gives its own status and the program doesn't run in the wrong folder.
    return run_shell("cd " + shell_quote(where.dir.string()) + " && " + dbtree_command(args), where);
}

void run_or_fail(const std::string& script, const scratch& where)
{
    const command_result result = run_shell("cd " + shell_quote(where.dir.string()) + " && " + script, where);
    // A failed ASSERT_EQ returns from this function only; the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_EQ(result.status, 0) << script << "\n" << result.out << result.err;
}

bool wait_until(const std::function<bool()>& done, int seconds)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // One more question after the deadline catches a condition that came true during the last
    // sleep, and gives an answer even when seconds is 0.
    return done();
}

std::string clean_shell(const std::string& environment, const std::string& shell_command,
                        const std::filesystem::path& home)
{
    const char* path = std::getenv("PATH");
    // environment stays unquoted so that the shell splits it into separate assignments for env,
    // and values with spaces need their own quotes. shell_command is quoted to reach sh -c as one
    // argument.
    return "env -i PATH=" + shell_quote(path != nullptr ? path : "/usr/bin:/bin") +
        " HOME=" + shell_quote(home.string()) + " " + environment + " sh -c " + shell_quote(shell_command);
}

bool tmux_has_session(const std::filesystem::path& socket)
{
    return std::system(("tmux -S " + shell_quote(socket.string()) + " has-session 2>/dev/null").c_str()) == 0;
}

tmux_pane::tmux_pane(const scratch& where, const std::string& command, const std::string& environment)
    : socket(where / "tmux.sock")
{
    // -f /dev/null keeps the user's tmux settings out. The pane closes when its command ends, so
    // the sleep leaves the last screen and the printed exit status there to capture for another
    // minute.
    tmux("-f /dev/null new-session -d -x 80 -y 25 " +
         shell_quote(clean_shell(environment, command + "; echo exit-status $?; sleep 60", where.dir)));
}

tmux_pane::~tmux_pane()
{
    // The server runs detached from the test and would stay behind with its pane if it weren't
    // ended here.
    tmux("kill-server");
}

std::string tmux_pane::tmux(const std::string& args) const
{
    // Errors and the status are dropped, so a failed tmux command looks like one that printed
    // nothing.
    return run_command("tmux -S " + shell_quote(socket.string()) + " " + args + " 2>/dev/null").out;
}

std::string tmux_pane::capture(bool escapes) const
{
    return tmux(std::string("capture-pane -p") + (escapes ? " -e" : ""));
}
