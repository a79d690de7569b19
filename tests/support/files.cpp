/*
 * Gives tests temporary folders, whole-file reads and writes, and shell commands with their status
 * and output. run_command reads its output from a pipe, while run_shell sends both streams to
 * files in a scratch folder and reads them back with read_text. Both turn the raw wait status into
 * one number through status_of.
 */
#include "support/files.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

scratch::scratch(const std::string& name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("dbtree-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X's in pattern itself, so pattern is the real folder name only after it
    // succeeds. On failure dir stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        dir = pattern;
    }
}

scratch::~scratch()
{
    if (!dir.empty()) {
        std::error_code ignored;
        // The overload with an error code doesn't throw when a removal fails; an exception leaving
        // a destructor would end the whole test program.
        std::filesystem::remove_all(dir, ignored);
    }
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    // The size must not be used before this test: a failed file_size gives the largest possible
    // number, and the vector below would try to allocate it.
    if (error || !in) {
        return std::nullopt;
    }
    // One read for the whole file: byte by byte, a 32 MB image takes seconds under the sanitizers.
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken ends up here and gives nothing, not a
    // half-filled vector. An empty file passes and gives an empty vector.
    if (!in) {
        return std::nullopt;
    }
    return bytes;
}

std::string read_text(const std::filesystem::path& path)
{
    const std::optional<std::vector<uint8_t>> bytes = read_file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

file_state state_of(const std::filesystem::path& path)
{
    file_state state;
    struct stat status {};
    // stat follows symbolic links, so the state is that of the target, and a dangling link counts
    // as not existing.
    if (::stat(path.c_str(), &status) != 0) {
        return state;
    }
    state.exists = true;
    state.modified = status.st_mtim;
    if (S_ISREG(status.st_mode)) {
        state.bytes = read_text(path);
    }
    return state;
}

std::filesystem::path source_path(const std::string& relative)
{
    if (const char* source = std::getenv("DBTREE_SOURCE_DIR"); source != nullptr && *source != '\0') {
        return std::filesystem::path(source) / relative;
    }
    // Dropping the file name, support and tests from tests/support/files.cpp leaves the root of
    // the tree.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / relative;
}

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote can't stand inside single quotes, so this closes them, adds an
            // escaped quote and opens them again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

namespace {

// Takes the raw value of pclose or system. The -1 of a failed call is sorted out first, since the
// wait macros would read it as a status. A command ended by signal 9 gives 137, as a shell reports
// it.
int status_of(int raw)
{
    if (raw == -1) {
        return -1;
    }
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}

}  // namespace

command_result run_command(const std::string& command)
{
    command_result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t count = 0;
    // The pipe is read to its end before pclose; closing it earlier could end a command that is
    // still writing with SIGPIPE.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), count);
    }
    result.status = status_of(pclose(pipe));
    return result;
}

command_result run_shell(const std::string& command, const scratch& where)
{
    const auto out_path = where / "stdout", err_path = where / "stderr";
    // The redirections are appended as text, so in a line such as "a && b" they cover only b.
    // Parentheses around the command make them cover all of it.
    const std::string line =
        command + " </dev/null >" + shell_quote(out_path.string()) + " 2>" + shell_quote(err_path.string());
    command_result result;
    result.status = status_of(std::system(line.c_str()));
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

std::string missing_tools(std::initializer_list<std::string_view> tools)
{
    for (std::string_view tool : tools) {
        // command -v looks the tool up without running it. The first missing tool ends the search,
        // so later ones aren't named.
        if (run_command("command -v " + shell_quote(std::string(tool)) + " >/dev/null 2>&1").status != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}
