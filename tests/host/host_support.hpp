// Running the program binary from host tests: commands, scratch folders, tmux.
#pragma once

#include <sys/wait.h>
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
#include <vector>

namespace host {

struct command_result {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of the test's own, removed afterwards.
struct scratch {
    std::filesystem::path dir;
    explicit scratch(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / ("dbtree-" + name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    std::filesystem::path operator/(const std::string& file) const { return dir / file; }
};

inline std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line with standard input from /dev/null.
inline command_result run_shell(const std::string& command, const scratch& where)
{
    const auto out_path = where / "stdout", err_path = where / "stderr";
    const std::string line = command + " </dev/null >" + quoted(out_path) + " 2>" + quoted(err_path);
    const int raw = std::system(line.c_str());
    command_result result;
    if (WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        result.status = 128 + WTERMSIG(raw);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

inline command_result run_dbtree(const std::vector<std::string>& args, const scratch& where)
{
    std::string command = quoted(DBTREE_BINARY);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    return run_shell(command, where);
}

inline bool have_tool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool wait_until(const std::function<bool()>& done, int seconds = 5)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return done();
}

// The output of a command line, whatever its exit status.
inline std::string output_of(const std::string& line)
{
    std::string output;
    if (std::FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

// A command line running shell_command under sh with nothing of the caller's
// environment but PATH: NO_COLOR, LINES, COLUMNS or a locale set where the
// tests run would change what the program draws. environment gives the
// variables it does see ("TERM=... LC_ALL=..."), HOME is home.
inline std::string clean_shell(const std::string& environment, const std::string& shell_command,
                               const std::filesystem::path& home)
{
    const char* path = std::getenv("PATH");
    return "env -i PATH=" + quoted(path != nullptr ? path : "/usr/bin:/bin") + " HOME=" + quoted(home) + " " +
        environment + " sh -c " + quoted(shell_command);
}

// False when tmux couldn't start the session: no pseudo-terminals, or a
// socket path longer than a socket address holds.
inline bool tmux_has_session(const std::filesystem::path& socket)
{
    return std::system(("tmux -S " + quoted(socket) + " has-session 2>/dev/null").c_str()) == 0;
}

// A tmux server on a socket of its own, with one 80x25 pane running command.
struct tmux_pane {
    std::filesystem::path socket;
    tmux_pane(const scratch& where, const std::string& command, const std::string& environment = "")
        : socket(where / "tmux.sock")
    {
        tmux("-f /dev/null new-session -d -x 80 -y 25 " +
             quoted(clean_shell(environment, command + "; echo exit-status $?; sleep 60", where.dir)));
    }
    ~tmux_pane() { tmux("kill-server"); }
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;
    bool started() const { return tmux_has_session(socket); }
    std::string tmux(const std::string& args) const
    {
        return output_of("tmux -S " + quoted(socket) + " " + args + " 2>/dev/null");
    }
    std::string capture(bool escapes = false) const
    {
        return tmux(std::string("capture-pane -p") + (escapes ? " -e" : ""));
    }
    void keys(const std::string& names) const { tmux("send-keys " + names); }
};

}  // namespace host
