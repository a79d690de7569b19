// VirtualBox disk images (VDI 1.1, fixed and dynamic): a header, a map of
// one 32-bit entry per block of the disk, and the blocks themselves. No
// library reads these, and the format is small enough to read here.
#include <algorithm>
#include <array>
#include <vector>

#include "fat/little_endian.hpp"
#include "host/media/containers.hpp"

namespace {

constexpr uint32_t block_free = 0xFFFFFFFF;  // never written: reads as zeros
constexpr uint32_t block_zero = 0xFFFFFFFE;  // discarded: reads as zeros
constexpr uint32_t type_dynamic = 1, type_fixed = 2, type_undo = 3, type_differencing = 4;
// The map is held whole; 64 Mi entries of 4 bytes cover 64 TiB in 1 MiB blocks.
constexpr uint32_t max_blocks = 64u << 20;

struct vdi_source final : sector_source {
    std::shared_ptr<const file_source> file;
    std::vector<uint32_t> block_map;
    uint64_t disk_size = 0;
    uint64_t data_offset = 0;
    uint32_t block_size = 0;
    uint32_t block_extra = 0;  // bytes before each block's data
    bool fixed = false;
    uint64_t size_bytes() const override { return disk_size; }
    std::string format_name() const override { return fixed ? "VDI fixed" : "VDI dynamic"; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        if (offset > disk_size || into.size() > disk_size - offset)
            return false;
        while (!into.empty()) {
            const uint64_t block = offset / block_size;
            const uint32_t within = static_cast<uint32_t>(offset % block_size);
            const size_t length = static_cast<size_t>(std::min<uint64_t>(into.size(), block_size - within));
            const uint32_t entry = block_map[static_cast<size_t>(block)];
            if (entry == block_free || entry == block_zero) {
                std::fill_n(into.begin(), length, uint8_t{0});
            } else {
                // Entries are below the block count, so this stays well inside 64 bits.
                const uint64_t at =
                    data_offset + uint64_t{entry} * (uint64_t{block_size} + block_extra) + block_extra + within;
                if (!file->read_at(at, into.first(length)))
                    return false;
            }
            into = into.subspan(length);
            offset += length;
        }
        return true;
    }
};

}  // namespace

open_image_result open_vdi_image(const std::string& path, std::shared_ptr<const file_source> file)
{
    std::array<uint8_t, 0x1C8> header{};
    if (file->size_bytes() < header.size() || !file->read_at(0, header))
        return refused(path + ": a truncated VDI image (its header is cut short)");
    const uint32_t version = load_le32(header.data(), 0x44);
    if (version >> 16 != 1)
        return refused(path + ": VDI version " + std::to_string(version >> 16) + "." +
                       std::to_string(version & 0xFFFF) + " is not read (only 1.x)");
    const uint32_t type = load_le32(header.data(), 0x4C);
    if (type == type_differencing || type == type_undo)
        return refused(path + ": a VDI " + (type == type_undo ? "undo" : "differencing") +
                       " image; its parent is known only to VirtualBox's registry, so it is not read");
    if (type != type_dynamic && type != type_fixed)
        return refused(path + ": a damaged VDI image (unknown image type " + std::to_string(type) + ")");

    auto source = std::make_shared<vdi_source>();
    source->fixed = type == type_fixed;
    const uint64_t map_offset = load_le32(header.data(), 0x154);
    source->data_offset = load_le32(header.data(), 0x158);
    const uint32_t sector_size = load_le32(header.data(), 0x168);
    source->disk_size = load_le64(header.data(), 0x170);
    source->block_size = load_le32(header.data(), 0x178);
    source->block_extra = load_le32(header.data(), 0x17C);
    const uint32_t block_count = load_le32(header.data(), 0x180);
    const auto damaged = [&path](const std::string& what) {
        return refused(path + ": a damaged VDI image (" + what + ")");
    };
    if (sector_size != 512)
        return damaged("sector size " + std::to_string(sector_size));
    if (source->block_size == 0 || source->block_size % 512 != 0)
        return damaged("block size " + std::to_string(source->block_size));
    if (block_count > max_blocks || uint64_t{block_count} * source->block_size < source->disk_size)
        return damaged(std::to_string(block_count) + " blocks for a disk of " + std::to_string(source->disk_size) +
                       " bytes");
    const uint64_t map_bytes = uint64_t{block_count} * 4;
    if (map_offset > file->size_bytes() || file->size_bytes() - map_offset < map_bytes)
        return refused(path + ": a truncated VDI image (its block map is cut short)");
    std::vector<uint8_t> map(static_cast<size_t>(map_bytes));
    if (!file->read_at(map_offset, map))
        return refused(path + ": the VDI block map can't be read");
    source->block_map.resize(block_count);
    uint64_t blocks_held = 0;
    for (uint32_t block = 0; block < block_count; ++block) {
        const uint32_t entry = load_le32(map.data(), size_t{block} * 4);
        source->block_map[block] = entry;
        if (entry == block_free || entry == block_zero)
            continue;
        // Blocks are stored in the order they were written, so no entry
        // reaches the count; this also keeps every offset below 2^59.
        if (entry >= block_count)
            return damaged("block " + std::to_string(block) + " is stored at " + std::to_string(entry) + " of " +
                           std::to_string(block_count));
        blocks_held = std::max(blocks_held, uint64_t{entry} + 1);
    }
    // Every block the map points at must lie inside the file.
    const uint64_t data_end = source->data_offset + blocks_held * (uint64_t{source->block_size} + source->block_extra);
    if (data_end > file->size_bytes())
        return refused(path + ": a truncated VDI image (its blocks end at byte " + std::to_string(data_end) +
                       ", the file at " + std::to_string(file->size_bytes()) + ")");
    source->file = std::move(file);
    return {std::move(source), image_problem::none, {}, {}};
}
