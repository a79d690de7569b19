// A VHDX disk's own block allocation table, read a page at a time as asked
// for: a block stored whole is read straight from the file, one never
// written or marked as zeros is zeros, and every other state (a block
// stored in part, one of undefined contents) goes through libvhdi. A disk
// with a parent, or one whose log may still hold writes to replay, is left
// to libvhdi whole.
#include "host/media/mapped_source.hpp"
#include "host/media/vhdx_tables.hpp"

#include <algorithm>

#include "fat/little_endian.hpp"

namespace {

constexpr uint64_t block_not_present = 0, block_zero = 2, block_unmapped = 3, block_fully_present = 6;
constexpr size_t table_page_bytes = 4096;

struct vhdx_blocks final : stretch_table {
    std::unique_ptr<const file_source> file;
    vhdx_layout layout;
    table_blocks pages;

    std::optional<disk_stretch> locate(uint64_t disk_offset) const override
    {
        const uint64_t block = disk_offset / layout.block_bytes;
        const uint64_t rest = layout.block_bytes - disk_offset % layout.block_bytes;
        const uint64_t entry_at = (block + block / layout.chunk) * 8;
        const uint64_t page_at = entry_at / table_page_bytes * table_page_bytes;
        if (entry_at + 8 > layout.bat_bytes || layout.bat_offset > file->size ||
            layout.bat_offset + layout.bat_bytes > file->size)
            return std::nullopt;
        const size_t page_bytes = static_cast<size_t>(std::min<uint64_t>(table_page_bytes, layout.bat_bytes - page_at));
        const uint8_t* page = pages.block_at(*file, layout.bat_offset + page_at, page_bytes);
        if (page == nullptr)
            return std::nullopt;
        const uint64_t entry = load_le64(page, static_cast<size_t>(entry_at - page_at));
        const uint64_t state = entry & 7;
        if (state == block_not_present || state == block_zero || state == block_unmapped)
            return disk_stretch{stretch_kind::zeros, rest};
        if (state != block_fully_present)
            return disk_stretch{stretch_kind::library, rest};
        const uint64_t block_start = entry >> 20 << 20;
        if (block_start > file->size || layout.block_bytes > file->size - block_start)
            return std::nullopt;
        return disk_stretch{stretch_kind::stored, rest, file.get(),
                            block_start + (layout.block_bytes - rest)};
    }
};

}  // namespace

std::shared_ptr<const sector_source> map_vhdx_blocks(const std::string& path,
                                                     std::shared_ptr<const sector_source> library)
{
    std::unique_ptr<file_source> file = open_file_source(path);
    if (!file)
        return library;
    const std::optional<vhdx_layout> layout = read_vhdx_layout(*file);
    if (!layout || layout->has_parent || layout->log_pending || layout->disk_bytes != library->size_bytes())
        return library;
    auto blocks = std::make_unique<vhdx_blocks>();
    blocks->file = std::move(file);
    blocks->layout = *layout;
    return std::make_shared<mapped_source>(std::move(library), std::move(blocks));
}
