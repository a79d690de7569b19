#include "support/real_tools.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

command_result run_command(const std::string& command)
{
    command_result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), count);
    }
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    return result;
}

std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string missing_tools(std::initializer_list<std::string_view> tools)
{
    for (std::string_view tool : tools) {
        if (run_command("command -v " + shell_quote(tool) + " >/dev/null 2>&1").exit_status != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}

scratch_directory::scratch_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dbtree-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
    }
}

scratch_directory::~scratch_directory()
{
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return std::nullopt;
    }
    // One read for the whole file: byte by byte, a 32 MB image takes seconds under the sanitizers.
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) {
        return std::nullopt;
    }
    return bytes;
}

std::filesystem::path image_script_path()
{
    if (const char* source = std::getenv("DBTREE_SOURCE_DIR"); source != nullptr && *source != '\0') {
        return std::filesystem::path(source) / "tests" / "images" / "make_images.sh";
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "images" / "make_images.sh";
}

std::optional<std::vector<uint8_t>> run_image_script(std::string_view fixture,
                                                     const std::vector<std::string>& arguments, std::string& failure)
{
    scratch_directory scratch;
    if (scratch.path.empty()) {
        failure = "no scratch folder";
        return std::nullopt;
    }
    const std::filesystem::path image = scratch.path / "volume.img";
    std::string command = "bash " + shell_quote(image_script_path().string()) + " " + shell_quote(fixture) + " " +
        shell_quote(image.string());
    for (const auto& argument : arguments) {
        command += " " + shell_quote(argument);
    }
    const command_result run = run_command(command + " 2>&1");
    if (run.exit_status != 0) {
        failure = "make_images.sh " + std::string(fixture) + " failed: " + run.output;
        return std::nullopt;
    }
    auto bytes = read_file(image);
    if (!bytes) {
        failure = "make_images.sh " + std::string(fixture) + " made no image";
    }
    return bytes;
}

command_result check_with_fsck(const std::vector<uint8_t>& bytes)
{
    scratch_directory scratch;
    const std::filesystem::path image = scratch.path / "volume.img";
    if (scratch.path.empty() || !write_file(image, bytes)) {
        return {};
    }
    return run_command("fsck.fat -n " + shell_quote(image.string()) + " 2>&1");
}

std::optional<std::vector<std::string>> list_with_mdir(const std::vector<uint8_t>& bytes)
{
    scratch_directory scratch;
    const std::filesystem::path image = scratch.path / "volume.img";
    if (scratch.path.empty() || !write_file(image, bytes)) {
        return std::nullopt;
    }
    const command_result run =
        run_command("MTOOLS_SKIP_CHECK=1 mdir -/ -b -a -i " + shell_quote(image.string()) + " :: 2>&1");
    std::vector<std::string> paths;
    if (run.exit_status != 0) {
        // mdir finds nothing to list in an empty root and says so.
        if (run.output == "mdir: File \"::\" not found\n") {
            return paths;
        }
        return std::nullopt;
    }
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos) {
            end = run.output.size();
        }
        std::string line = run.output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("::", 0) != 0) {
            return std::nullopt;
        }
        line.erase(0, 2);
        for (char& c : line) {
            if (c == '/') {
                c = '\\';
            }
        }
        paths.push_back(line);
    }
    return paths;
}
