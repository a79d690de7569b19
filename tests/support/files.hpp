// Scratch folders, whole files and shell commands for tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// A folder of its own under the system's temporary folder, removed with
// everything in it; name shows in the folder's name. dir is empty when the
// folder couldn't be made.
struct scratch {
    std::filesystem::path dir;
    explicit scratch(const std::string& name = "test");
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::filesystem::path operator/(const std::string& file) const { return dir / file; }
};

// The whole file, or nothing when it can't be read.
[[nodiscard]] std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);
// The whole file as text; empty when it can't be read.
[[nodiscard]] std::string read_text(const std::filesystem::path& path);
// Makes or replaces the file; false when it couldn't be written.
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool write_file(const std::filesystem::path& path, std::string_view text);

// A file's bytes (a regular file's only) and modification time, to show it was left alone.
struct file_state {
    bool exists = false;
    std::string bytes;
    timespec modified{};
    bool operator==(const file_state& other) const
    {
        return exists == other.exists && bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
            modified.tv_nsec == other.modified.tv_nsec;
    }
};
[[nodiscard]] file_state state_of(const std::filesystem::path& path);

// A file of the source tree, "tests/expected/x.txt": found through
// DBTREE_SOURCE_DIR (ctest sets it) or this file's own place.
std::filesystem::path source_path(const std::string& relative);

// Single quotes for the shell, whatever the text holds.
std::string shell_quote(const std::string& text);

struct command_result {
    int status = -1;  // the exit status, 128 + the signal that ended it, or -1 when it didn't run
    std::string out;
    std::string err;  // run_shell only; give run_command 2>&1 for the errors too
};
// Runs a shell command line and takes its standard output.
[[nodiscard]] command_result run_command(const std::string& command);
// Runs a shell command line with standard input from /dev/null, standard
// output and standard error taken apart through files in where.
[[nodiscard]] command_result run_shell(const std::string& command, const scratch& where);

// Empty when every tool is on the PATH, otherwise which one is missing.
[[nodiscard]] std::string missing_tools(std::initializer_list<std::string_view> tools);

#define DBTREE_SKIP_WITHOUT_TOOLS(...)                                                                                 \
    do {                                                                                                               \
        const std::string dbtree_missing = missing_tools({__VA_ARGS__});                                               \
        if (!dbtree_missing.empty()) {                                                                                 \
            GTEST_SKIP() << dbtree_missing;                                                                            \
        }                                                                                                              \
    } while (0)
