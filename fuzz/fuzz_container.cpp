// libFuzzer target: the input is a file handed to open_image_file and read
// through (container_path.hpp). The file is one of the process's own in a
// private folder; names the container gives (parents, extents, segments)
// are looked for beside it and are not there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "container_path.hpp"

namespace {

std::string input_path()
{
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        const std::filesystem::path own = folder / ("dbtree-fuzz-container-" + std::to_string(::getpid()));
        std::filesystem::create_directories(own);
        return (own / "input").string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = input_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (const std::string problem = read_through_container(path, {data, size}); !problem.empty()) {
        std::fprintf(stderr, "fuzz_container: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
