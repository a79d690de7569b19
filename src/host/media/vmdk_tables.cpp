// The sparse extent of VMware's disks (monolithicSparse, twoGbMaxExtentSparse
// and streamOptimized): a header, a grain directory of grain-table sector
// numbers, grain tables of grain sector numbers. A stream-optimized extent
// keeps its real header in a footer, 1,024 bytes before the file's end, and
// its grains compressed, each behind a marker {guest sector (8 bytes), size
// (4 bytes)}. Every field is little-endian and counts 512-byte sectors.
#include "host/media/vmdk_tables.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "fat/little_endian.hpp"
#include "host/media/file_range.hpp"

namespace {

constexpr uint64_t sector_bytes = 512;
constexpr size_t field_flags = 8;
constexpr size_t field_capacity = 12;
constexpr size_t field_grain_size = 20;
constexpr size_t field_entries_per_table = 44;
constexpr size_t field_directory = 56;
constexpr uint32_t flag_compressed = 1u << 16;
constexpr uint32_t flag_markers = 1u << 17;
constexpr uint64_t directory_at_end = ~uint64_t{0};
constexpr size_t footer_from_end = 1024;
constexpr size_t marker_size = 12;
// Bounds past which no VMware tool writes: grains of at most 2 MiB, 512
// entries a table, and a directory of at most 64 MiB (64 TiB of 64 KiB grains).
constexpr uint64_t max_grain_sectors = 4096;
constexpr uint32_t entries_per_table = 512;
constexpr uint64_t max_directory_bytes = 64 << 20;

struct extent_file {
    const sector_source& file;
    uint64_t size;
};

bool inside(const extent_file& extent, uint64_t offset, uint64_t length)
{
    return lies_inside(offset, length, extent.size);
}

std::string truncated(const extent_file& extent, const std::string& what, uint64_t sector)
{
    return "a truncated VMDK extent (its " + what + " at sector " + std::to_string(sector) +
        " runs past the file's end at byte " + std::to_string(extent.size) + ")";
}

std::optional<std::vector<uint32_t>> read_entries(const extent_file& extent, uint64_t sector, uint64_t count)
{
    std::vector<uint8_t> raw(static_cast<size_t>(count * 4));
    if (!extent.file.read_at(sector * sector_bytes, raw))
        return std::nullopt;
    std::vector<uint32_t> entries(static_cast<size_t>(count));
    for (size_t index = 0; index < entries.size(); ++index)
        entries[index] = load_le32(raw.data(), index * 4);
    return entries;
}

}  // namespace

std::optional<std::string> vmdk_sparse_fault(const sector_source& file)
{
    const extent_file extent{file, file.size_bytes()};
    std::array<uint8_t, sector_bytes> header{};
    if (extent.size < header.size() || !file.read_at(0, header) || load_le32(header.data(), 0) != 0x564D444B)
        return std::nullopt;  // "KDMV"
    // Every structure of a sparse extent is whole sectors.
    if (extent.size % sector_bytes != 0)
        return "a truncated VMDK extent (" + std::to_string(extent.size) + " bytes, not whole sectors)";
    if (load_le64(header.data(), field_directory) == directory_at_end) {
        if (extent.size < footer_from_end + sector_bytes || !file.read_at(extent.size - footer_from_end, header) ||
            load_le32(header.data(), 0) != 0x564D444B)
            return std::string("a truncated VMDK extent (its footer is missing)");
    }
    const uint32_t flags = load_le32(header.data(), field_flags);
    const bool compressed = (flags & flag_compressed) != 0;
    // A stream of markers ends with the end-of-stream marker: a sector of zeros.
    if ((flags & flag_markers) != 0) {
        std::array<uint8_t, sector_bytes> last{};
        if (!file.read_at(extent.size - sector_bytes, last) ||
            !std::all_of(last.begin(), last.begin() + 16, [](uint8_t byte) { return byte == 0; }))
            return std::string("a truncated VMDK extent (its end-of-stream marker is missing)");
    }
    const uint64_t capacity = load_le64(header.data(), field_capacity);
    const uint64_t grain_sectors = load_le64(header.data(), field_grain_size);
    const uint32_t table_entries = load_le32(header.data(), field_entries_per_table);
    const uint64_t directory = load_le64(header.data(), field_directory);
    // Other shapes are the library's to refuse.
    if (grain_sectors == 0 || grain_sectors > max_grain_sectors || table_entries != entries_per_table)
        return std::nullopt;
    const uint64_t table_span = grain_sectors * table_entries;
    const uint64_t tables = capacity / table_span + (capacity % table_span != 0);
    if (tables * 4 > max_directory_bytes || directory > extent.size / sector_bytes ||
        !inside(extent, directory * sector_bytes, tables * 4))
        return truncated(extent, "grain directory", directory);
    const auto directory_entries = read_entries(extent, directory, tables);
    if (!directory_entries)
        return "its grain directory can't be read";
    std::vector<uint32_t> table_sectors;
    for (const uint32_t table : *directory_entries) {
        if (table == 0)
            continue;
        if (!inside(extent, uint64_t{table} * sector_bytes, uint64_t{table_entries} * 4))
            return truncated(extent, "grain table", table);
        table_sectors.push_back(table);
    }
    // Each table once: a hostile directory may name one many times.
    std::sort(table_sectors.begin(), table_sectors.end());
    table_sectors.erase(std::unique(table_sectors.begin(), table_sectors.end()), table_sectors.end());
    uint32_t last_grain = 0;
    for (const uint32_t table : table_sectors) {
        const auto grains = read_entries(extent, table, table_entries);
        if (!grains)
            return "its grain table at sector " + std::to_string(table) + " can't be read";
        for (const uint32_t grain : *grains) {
            // Entry 1 marks a grain of zeros in a space-efficient extent.
            if (grain <= 1)
                continue;
            if (!compressed && !inside(extent, uint64_t{grain} * sector_bytes, grain_sectors * sector_bytes))
                return truncated(extent, "grain", grain);
            last_grain = std::max(last_grain, grain);
        }
    }
    // A compressed grain's length is in its marker; the last one written is checked.
    if (compressed && last_grain != 0) {
        std::array<uint8_t, marker_size> marker{};
        const uint64_t at = uint64_t{last_grain} * sector_bytes;
        if (!inside(extent, at, marker.size()) || !file.read_at(at, marker) ||
            !inside(extent, at + marker.size(), load_le32(marker.data(), 8)))
            return truncated(extent, "grain", last_grain);
    }
    return std::nullopt;
}
