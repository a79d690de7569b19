// The real FAT tools for tests: dosfstools and mtools on image files in a
// scratch folder, with no mount and no root. Tests that need a tool skip,
// saying which one, when it isn't installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

struct command_result {
    int exit_status = -1;  // -1: the command didn't run or didn't exit normally
    std::string output;    // standard output; add 2>&1 to the command for errors too
};
[[nodiscard]] command_result run_command(const std::string& command);

// Single quotes for the shell, whatever the text holds.
std::string shell_quote(std::string_view text);

// Empty when every tool is on the PATH, otherwise which one is missing.
[[nodiscard]] std::string missing_tools(std::initializer_list<std::string_view> tools);

#define DBTREE_SKIP_WITHOUT_TOOLS(...)                                                                                 \
    do {                                                                                                               \
        const std::string dbtree_missing = missing_tools({__VA_ARGS__});                                               \
        if (!dbtree_missing.empty()) {                                                                                 \
            GTEST_SKIP() << dbtree_missing;                                                                            \
        }                                                                                                              \
    } while (0)

// A folder of its own under the system's temporary folder, removed with everything in it.
struct scratch_directory {
    std::filesystem::path path;
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
};

[[nodiscard]] bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
[[nodiscard]] std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);

// tests/images/make_images.sh, found through DBTREE_SOURCE_DIR or this file's own place.
std::filesystem::path image_script_path();

// Runs one fixture of make_images.sh ("floppy1440", "random_tree" with its
// arguments, ...) and returns the image it made; empty when the script failed,
// and then failure holds its output. Callers skip first with
// DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS).
[[nodiscard]] std::optional<std::vector<uint8_t>>
run_image_script(std::string_view fixture, const std::vector<std::string>& arguments, std::string& failure);
#define DBTREE_IMAGE_SCRIPT_TOOLS "bash", "mkfs.fat", "mmd", "mcopy"

// fsck.fat -n on the bytes: exit status 0 when it finds nothing to mend; its report in output.
[[nodiscard]] command_result check_with_fsck(const std::vector<uint8_t>& bytes);

// Every directory and file of the volume as mdir -/ -a lists it, in the
// order it walks them: "\\STOCK\\" for a directory, "\\STOCK\\ITEMS.DB" for a file.
// Empty when mdir fails; an empty volume gives an empty list.
[[nodiscard]] std::optional<std::vector<std::string>> list_with_mdir(const std::vector<uint8_t>& bytes);
