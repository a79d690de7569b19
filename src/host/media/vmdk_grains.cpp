// A VMDK disk's extents and, in each sparse one, its own grain directory
// (read when the disk opens) and grain tables (read as asked for), giving
// where each grain is stored: a plain grain or a flat extent is read
// straight from its file; compressed extents, what the parent disk holds and
// anything unusual go through libvmdk.
#include <algorithm>

#include "fat/little_endian.hpp"
#include "host/media/mapped_source.hpp"

namespace {

// The sparse extent header's fields (little-endian), at their offsets.
namespace sparse_field {
constexpr size_t magic = 0, version = 4, flags = 8, capacity = 12, grain_size = 20, grain_table_entries = 44,
                 grain_directory_offset = 56;
constexpr size_t length = 64;
}  // namespace sparse_field

constexpr uint32_t sparse_magic = 0x564D444B;  // "KDMV"
constexpr uint32_t compressed_grains = 1 << 16;
constexpr uint32_t has_markers = 1 << 17;
constexpr uint64_t sector_bytes = 512;
// Grains of 512 bytes to 1 MiB, tables of up to 4,096 entries (VMware's are 512).
constexpr uint64_t max_grain_sectors = 2048;
constexpr uint32_t max_table_entries = 4096;
constexpr uint64_t max_directory_bytes = 32 << 20;

struct mapped_extent {
    uint64_t disk_start = 0, disk_bytes = 0;
    std::unique_ptr<const file_source> file;
    bool sparse = false;
    uint64_t file_offset = 0;         // flat
    uint64_t grain_bytes = 0;         // sparse
    uint32_t table_entries = 0;       // sparse: grains per grain table
    std::vector<uint32_t> directory;  // sparse: each grain table's first sector
};

struct vmdk_grains final : stretch_table {
    std::vector<mapped_extent> extents;  // in disk order, end to end
    bool has_parent = false;
    table_blocks grain_tables;

    std::optional<disk_stretch> locate(uint64_t disk_offset) const override
    {
        const auto after = std::upper_bound(extents.begin(), extents.end(), disk_offset,
                                            [](uint64_t offset, const mapped_extent& e) { return offset < e.disk_start; });
        const mapped_extent& extent = *(after - 1);
        const uint64_t inside = disk_offset - extent.disk_start;
        if (!extent.sparse)
            return disk_stretch{stretch_kind::stored, extent.disk_bytes - inside, extent.file.get(),
                                extent.file_offset + inside};
        const uint64_t grain = inside / extent.grain_bytes;
        const uint64_t within = inside % extent.grain_bytes;
        const uint64_t rest = std::min(extent.grain_bytes - within, extent.disk_bytes - inside);
        const disk_stretch unwritten{has_parent ? stretch_kind::library : stretch_kind::zeros, rest};
        const uint64_t table_offset = uint64_t{extent.directory[grain / extent.table_entries]} * sector_bytes;
        if (table_offset == 0)
            return unwritten;
        const uint64_t table_bytes = uint64_t{extent.table_entries} * 4;
        const file_source& file = *extent.file;
        if (table_offset > file.size || table_bytes > file.size - table_offset)
            return std::nullopt;
        const uint8_t* table = grain_tables.block_at(file, table_offset, static_cast<size_t>(table_bytes));
        if (table == nullptr)
            return std::nullopt;
        const uint32_t grain_sector = load_le32(table, grain % extent.table_entries * 4);
        if (grain_sector == 0)
            return unwritten;
        if (grain_sector == 1)  // a zeroed grain in later versions; left to the library
            return disk_stretch{stretch_kind::library, rest};
        return disk_stretch{stretch_kind::stored, rest, &file, uint64_t{grain_sector} * sector_bytes + within};
    }
};

// The grain directory of the sparse extent in mapped.file, for an extent of
// mapped.disk_bytes; false for one these reads leave to the library.
bool read_directory(mapped_extent& mapped)
{
    const file_source& file = *mapped.file;
    std::vector<uint8_t> header(sparse_field::length);
    if (file.size < header.size() || !file.read_at(0, header))
        return false;
    const uint8_t* bytes = header.data();
    const uint32_t version = load_le32(bytes, sparse_field::version);
    const uint64_t grain_sectors = load_le64(bytes, sparse_field::grain_size);
    mapped.table_entries = load_le32(bytes, sparse_field::grain_table_entries);
    if (load_le32(bytes, sparse_field::magic) != sparse_magic || version < 1 || version > 3 ||
        (load_le32(bytes, sparse_field::flags) & (compressed_grains | has_markers)) ||
        grain_sectors == 0 || grain_sectors > max_grain_sectors || mapped.table_entries == 0 ||
        mapped.table_entries > max_table_entries ||
        load_le64(bytes, sparse_field::capacity) > (uint64_t{1} << 50) ||
        load_le64(bytes, sparse_field::capacity) * sector_bytes != mapped.disk_bytes)
        return false;
    mapped.grain_bytes = grain_sectors * sector_bytes;
    const uint64_t table_reach = mapped.grain_bytes * mapped.table_entries;
    const uint64_t directory_bytes = (mapped.disk_bytes + table_reach - 1) / table_reach * 4;
    const uint64_t directory_sector = load_le64(bytes, sparse_field::grain_directory_offset);
    // A directory at the end (streamOptimized, ~0) is left to the library, as is one outside the file.
    if (directory_bytes > max_directory_bytes || directory_sector > file.size / sector_bytes ||
        directory_bytes > file.size - directory_sector * sector_bytes)
        return false;
    std::vector<uint8_t> directory(static_cast<size_t>(directory_bytes));
    if (!file.read_at(directory_sector * sector_bytes, directory))
        return false;
    mapped.directory.resize(directory.size() / 4);
    for (size_t entry = 0; entry < mapped.directory.size(); ++entry)
        mapped.directory[entry] = load_le32(directory.data(), entry * 4);
    return true;
}

}  // namespace

std::shared_ptr<const sector_source> map_vmdk_grains(const std::vector<vmdk_extent>& extents,
                                                     std::shared_ptr<const sector_source> library, bool has_parent)
{
    auto table = std::make_unique<vmdk_grains>();
    table->has_parent = has_parent;
    uint64_t disk_start = 0;
    for (const vmdk_extent& extent : extents) {
        if (extent.disk_bytes == 0)
            continue;
        mapped_extent mapped;
        mapped.disk_start = disk_start;
        mapped.disk_bytes = extent.disk_bytes;
        mapped.sparse = extent.sparse;
        mapped.file_offset = extent.file_offset;
        mapped.file = open_file_source(extent.path);
        if (!mapped.file || (mapped.sparse && !read_directory(mapped)))
            return library;
        disk_start += extent.disk_bytes;
        table->extents.push_back(std::move(mapped));
    }
    if (table->extents.empty() || disk_start != library->size_bytes())
        return library;
    return std::make_shared<mapped_source>(std::move(library), std::move(table));
}
