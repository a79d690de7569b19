// A dynamic or differencing VHD's own block table (read when the disk
// opens) and the sector bitmap at the head of each block (read as asked
// for), giving where each sector is stored: one the bitmap marks as present
// is read straight from the file; blocks never written in a differencing
// disk, and sectors the bitmap leaves clear, go through libvhdi.
#include <algorithm>
#include <array>

#include "host/media/big_endian.hpp"
#include "host/media/mapped_source.hpp"

namespace {

// The footer's fields (the file's last 512 bytes) and the dynamic header's, big-endian.
namespace vhd_field {
constexpr size_t footer_cookie = 0x00, header_offset = 0x10, current_size = 0x30, disk_type = 0x3C;
constexpr size_t header_cookie = 0x00, table_offset = 0x10, table_entries = 0x1C, block_size = 0x20;
constexpr size_t footer_length = 512, header_length = 1024;
}  // namespace vhd_field

constexpr uint32_t dynamic_disk = 3, differencing_disk = 4;
constexpr uint32_t unwritten_block = 0xFFFFFFFF;
constexpr uint64_t sector_bytes = 512;
// Blocks of 512 bytes to 256 MiB (Virtual PC's are 2 MiB), a table of at most 64 MiB.
constexpr uint64_t max_block_bytes = 256 << 20;
constexpr uint64_t max_table_bytes = 64 << 20;

bool starts_with(std::span<const uint8_t> bytes, std::string_view cookie)
{
    return std::equal(cookie.begin(), cookie.end(), bytes.begin(),
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

struct vhd_blocks final : stretch_table {
    std::unique_ptr<const file_source> file;
    bool differencing = false;
    uint64_t block_bytes = 0;
    uint64_t bitmap_bytes = 0;  // whole sectors at the head of each block
    std::vector<uint32_t> table;  // each block's first sector in the file
    table_blocks bitmaps;

    std::optional<disk_stretch> locate(uint64_t disk_offset) const override
    {
        const uint64_t within = disk_offset % block_bytes;
        const uint64_t rest = sector_bytes - within % sector_bytes;
        const uint32_t block_sector = table[disk_offset / block_bytes];
        if (block_sector == unwritten_block)
            return disk_stretch{differencing ? stretch_kind::library : stretch_kind::zeros, rest};
        const uint64_t block_start = uint64_t{block_sector} * sector_bytes;
        if (block_start > file->size || bitmap_bytes + block_bytes > file->size - block_start)
            return std::nullopt;
        const uint8_t* bitmap = bitmaps.block_at(*file, block_start, static_cast<size_t>(bitmap_bytes));
        if (bitmap == nullptr)
            return std::nullopt;
        // The first sector of a block is the top bit of its bitmap's first byte.
        const uint64_t sector = within / sector_bytes;
        if ((bitmap[sector / 8] & (0x80 >> (sector % 8))) == 0)
            return disk_stretch{stretch_kind::library, rest};
        return disk_stretch{stretch_kind::stored, rest, file.get(), block_start + bitmap_bytes + within};
    }
};

std::unique_ptr<vhd_blocks> read_table(std::unique_ptr<const file_source> file, uint64_t disk_size)
{
    std::array<uint8_t, vhd_field::footer_length> footer{};
    std::array<uint8_t, vhd_field::header_length> header{};
    if (file->size < footer.size() || !file->read_at(file->size - footer.size(), footer) ||
        !starts_with(footer, "conectix") || load_be64(footer, vhd_field::current_size) != disk_size)
        return nullptr;
    const uint32_t disk_type = load_be32(footer, vhd_field::disk_type);
    const uint64_t header_offset = load_be64(footer, vhd_field::header_offset);
    if ((disk_type != dynamic_disk && disk_type != differencing_disk) || header_offset > file->size ||
        header.size() > file->size - header_offset || !file->read_at(header_offset, header) ||
        !starts_with(header, "cxsparse"))
        return nullptr;
    auto blocks = std::make_unique<vhd_blocks>();
    blocks->differencing = disk_type == differencing_disk;
    blocks->block_bytes = load_be32(header, vhd_field::block_size);
    const uint64_t entries = load_be32(header, vhd_field::table_entries);
    const uint64_t table_offset = load_be64(header, vhd_field::table_offset);
    if (blocks->block_bytes < sector_bytes || blocks->block_bytes > max_block_bytes ||
        (blocks->block_bytes & (blocks->block_bytes - 1)) || entries * 4 > max_table_bytes ||
        entries < disk_size / blocks->block_bytes + (disk_size % blocks->block_bytes != 0) ||
        table_offset > file->size ||
        entries * 4 > file->size - table_offset)
        return nullptr;
    const uint64_t bitmap_bits = blocks->block_bytes / sector_bytes;
    blocks->bitmap_bytes = (bitmap_bits / 8 + sector_bytes - 1) / sector_bytes * sector_bytes;
    std::vector<uint8_t> table(static_cast<size_t>(entries * 4));
    if (!file->read_at(table_offset, table))
        return nullptr;
    blocks->table.resize(static_cast<size_t>(entries));
    for (size_t entry = 0; entry < blocks->table.size(); ++entry)
        blocks->table[entry] = load_be32(table, entry * 4);
    blocks->file = std::move(file);
    return blocks;
}

}  // namespace

std::shared_ptr<const sector_source> map_vhd_blocks(const std::string& path,
                                                    std::shared_ptr<const sector_source> library)
{
    std::unique_ptr<file_source> file = open_file_source(path);
    if (!file)
        return library;
    std::unique_ptr<vhd_blocks> blocks = read_table(std::move(file), library->size_bytes());
    if (!blocks)
        return library;
    return std::make_shared<mapped_source>(std::move(library), std::move(blocks));
}
