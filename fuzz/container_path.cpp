// One file through open_image_file and the reads of its virtual disk.
#include "container_path.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "host/media/image_file.hpp"

std::string read_through_container(const std::string& path, std::span<const uint8_t> bytes)
{
    const open_image_result opened = open_image_file(path);
    if (!opened.source) {
        if (opened.ok())
            return "no source and no problem";
        return opened.words.starts_with(path) ? "" : "a refusal that doesn't name the file: " + opened.words;
    }
    if (!opened.ok())
        return "an opened source with a problem: " + opened.words;
    const sector_source& source = *opened.source;
    const uint64_t disk = source.size_bytes();
    std::array<uint8_t, 4096> buffer{};
    std::vector<uint64_t> offsets;
    for (uint64_t sector = 0; sector < 64; ++sector)
        offsets.push_back(sector * 512);
    if (disk >= 512)
        offsets.push_back(disk - 512);
    const size_t size = bytes.size();
    for (size_t n = 0; n + 4 <= size && n < 32; n += 4) {
        const uint64_t pick = bytes[size - 1 - n] | uint64_t{bytes[size - 2 - n]} << 8 |
            uint64_t{bytes[size - 3 - n]} << 16 | uint64_t{bytes[size - 4 - n]} << 24;
        offsets.push_back(disk == 0 ? pick : pick % disk);
    }
    for (const uint64_t offset : offsets) {
        const std::span<uint8_t> into(buffer.data(), 512);
        const bool inside = offset <= disk && disk - offset >= into.size();
        if (source.read_at(offset, into) && !inside)
            return "a read past the end of the virtual disk succeeded";
    }
    // Reads that straddle the end, and one far past it, must fail, never reach outside the buffer.
    if (disk >= 100 && source.read_at(disk - 100, buffer))
        return "a read across the end of the virtual disk succeeded";
    // A disk that claims nearly 2^64 bytes is read at the last sector 64 bits can address instead.
    constexpr uint64_t far = uint64_t{1} << 40;
    const uint64_t far_past = disk <= UINT64_MAX - far ? disk + far : UINT64_MAX - 511;
    if (source.read_at(far_past, std::span<uint8_t>(buffer).first(512)))
        return "a read far past the end succeeded";
    (void)source.format_name();
    return {};
}
