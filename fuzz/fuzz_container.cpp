// libFuzzer target: the input is a file handed to open_image_file, so every
// container header goes through its library (or the VDI reader), and the
// virtual disk of whatever opens is read: its first sectors, its last, and
// sectors the input's last bytes pick. The file is one of the process's own
// in a private folder; names the container gives (parents, extents,
// segments) are looked for beside it and are not there.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/image_file.hpp"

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

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz_container: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = input_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const open_image_result opened = open_image_file(path);
    if (!opened.source) {
        if (opened.error.rfind(path, 0) != 0)
            broken("a refusal that doesn't name the file");
        return 0;
    }
    if (!opened.error.empty())
        broken("an opened source with an error");
    const sector_source& source = *opened.source;
    const uint64_t disk = source.size_bytes();
    std::array<uint8_t, 4096> buffer{};
    std::vector<uint64_t> offsets;
    for (uint64_t sector = 0; sector < 64; ++sector)
        offsets.push_back(sector * 512);
    if (disk >= 512)
        offsets.push_back(disk - 512);
    for (size_t n = 0; n + 4 <= size && n < 32; n += 4) {
        const uint64_t pick = data[size - 1 - n] | uint64_t{data[size - 2 - n]} << 8 |
            uint64_t{data[size - 3 - n]} << 16 | uint64_t{data[size - 4 - n]} << 24;
        offsets.push_back(disk == 0 ? pick : pick % disk);
    }
    for (const uint64_t offset : offsets) {
        const std::span<uint8_t> into(buffer.data(), 512);
        const bool inside = offset <= disk && disk - offset >= into.size();
        const bool read = source.read_at(offset, into);
        if (read && !inside)
            broken("a read past the end of the virtual disk succeeded");
    }
    // Reads that straddle the end, and one far past it, must fail, never reach outside the buffer.
    if (disk >= 100 && source.read_at(disk - 100, buffer))
        broken("a read across the end of the virtual disk succeeded");
    if (source.read_at(disk + (uint64_t{1} << 40), std::span<uint8_t>(buffer).first(512)))
        broken("a read far past the end succeeded");
    (void)source.format_name();
    return 0;
}
