// Runs of the program binary: scripted runs and a real terminal in tmux.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.hpp"

// The program with these arguments, run by run_shell in where.
[[nodiscard]] command_result run_dbtree(const std::vector<std::string>& args, const scratch& where);
// The same with where as its current folder, so that names in args are relative to it.
[[nodiscard]] command_result run_dbtree_here(const std::vector<std::string>& args, const scratch& where);

// A shell script run in the scratch folder, failing the test when it fails.
// Its last command reads standard input from /dev/null: a pipe into it goes
// in parentheses.
void run_or_fail(const std::string& script, const scratch& where);

// Asks done every 30 ms until it says yes or seconds have passed; its last answer.
bool wait_until(const std::function<bool()>& done, int seconds = 5);

// A command line running shell_command under sh with nothing of the caller's
// environment but PATH: NO_COLOR, LINES, COLUMNS or a locale set where the
// tests run would change what the program draws. environment gives the
// variables it does see ("TERM=... LC_ALL=..."), HOME is home.
std::string clean_shell(const std::string& environment, const std::string& shell_command,
                        const std::filesystem::path& home);

// False when tmux couldn't start the session: no pseudo-terminals, or a
// socket path longer than a socket address holds.
bool tmux_has_session(const std::filesystem::path& socket);

// A tmux server on a socket of its own, with one 80x25 pane running command.
struct tmux_pane {
    std::filesystem::path socket;
    tmux_pane(const scratch& where, const std::string& command, const std::string& environment = "");
    ~tmux_pane();
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;
    bool started() const { return tmux_has_session(socket); }
    // A tmux command on this server; its output.
    std::string tmux(const std::string& args) const;
    std::string capture(bool escapes = false) const;
    void keys(const std::string& names) const { tmux("send-keys " + names); }
};
