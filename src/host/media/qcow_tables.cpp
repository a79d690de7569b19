// The tables of qcow (version 1) and qcow2 (versions 2 and 3), read as QEMU
// writes them: a header, an L1 table of L2 table offsets, L2 tables of
// cluster offsets, and in qcow2 a refcount table of refcount blocks. All
// fields are big-endian.
#include "host/media/qcow_tables.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "host/media/big_endian.hpp"
#include "host/media/file_range.hpp"

namespace {

// Header fields of both versions.
constexpr size_t field_version = 4;
constexpr size_t field_backing_offset = 8;
constexpr size_t field_backing_size = 16;
// Version 1.
constexpr size_t v1_header_size = 48;
constexpr size_t v1_field_size = 24;
constexpr size_t v1_field_cluster_bits = 32;
constexpr size_t v1_field_l2_bits = 33;
constexpr size_t v1_field_l1_offset = 40;
// Versions 2 and 3.
constexpr size_t v2_header_size = 72;
constexpr size_t v2_field_cluster_bits = 20;
constexpr size_t v2_field_l1_size = 36;
constexpr size_t v2_field_l1_offset = 40;
constexpr size_t v2_field_refcount_offset = 48;
constexpr size_t v2_field_refcount_clusters = 56;
constexpr size_t v3_header_size = 104;
constexpr size_t v3_field_incompatible = 72;
constexpr size_t v3_field_header_length = 100;
constexpr size_t v3_field_compression_type = 104;

// Table entries.
constexpr uint64_t v1_compressed_flag = uint64_t{1} << 63;
constexpr uint64_t v2_compressed_flag = uint64_t{1} << 62;
constexpr uint64_t v2_offset_mask = 0x00FF'FFFF'FFFF'FE00;  // bits 9 to 55
constexpr uint64_t v2_zero_flag = 1;                        // reads as zeros, wherever it points
// Incompatible features a reader of the plain layout still reads: the
// dirty and the corrupt marks. The others (an external data file, a
// compression type of its own, extended L2 entries) change what the tables
// mean; such files are left to the library.
constexpr uint64_t plain_layout_features = 0x3;

// QEMU's own bounds: clusters of 512 bytes to 64 KiB (qcow) or 2 MiB
// (qcow2), L2 tables of 512 bytes to 64 KiB (qcow), an L1 table of at most
// 32 MiB and a refcount table of at most 8 MiB.
constexpr uint32_t min_cluster_bits = 9, v1_max_cluster_bits = 16, v2_max_cluster_bits = 21;
constexpr uint32_t v1_min_l2_bits = 6, v1_max_l2_bits = 13;
constexpr uint64_t max_l1_bytes = 32 << 20;
constexpr uint64_t max_refcount_table_bytes = 8 << 20;

struct qcow_file {
    const sector_source& file;
    uint64_t file_size;
    std::string format;  // "qcow" or "qcow2"
    uint64_t cluster_size;
};

bool inside(const qcow_file& image, uint64_t offset, uint64_t length)
{
    return lies_inside(offset, length, image.file_size);
}

std::string truncated(const qcow_file& image, const std::string& what, uint64_t offset)
{
    return "a truncated " + image.format + " image (its " + what + " at byte " + std::to_string(offset) +
        " runs past the file's end at byte " + std::to_string(image.file_size) + ")";
}

std::string damaged(const qcow_file& image, const std::string& what)
{
    return "a damaged " + image.format + " image (" + what + ")";
}

// A table of 64-bit entries, read whole; empty optional when the file can't give it.
std::optional<std::vector<uint64_t>> read_table(const qcow_file& image, uint64_t offset, uint64_t bytes)
{
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!image.file.read_at(offset, raw))
        return std::nullopt;
    std::vector<uint64_t> entries(raw.size() / 8);
    for (size_t index = 0; index < entries.size(); ++index)
        entries[index] = load_be64(raw, index * 8);
    return entries;
}

std::string unreadable(const qcow_file& image, const std::string& what, uint64_t offset)
{
    return image.format + " " + what + " at byte " + std::to_string(offset) + " can't be read";
}

// The L2 tables the L1 entries name, each once, after checking they lie
// inside the file on cluster boundaries (which bounds the reading to the
// file's size).
std::optional<std::string> l2_table_offsets(const qcow_file& image, const std::vector<uint64_t>& l1_table,
                                            uint64_t entry_mask, uint64_t table_bytes, std::vector<uint64_t>& offsets)
{
    for (const uint64_t entry : l1_table) {
        const uint64_t offset = entry & entry_mask;
        if (offset == 0)
            continue;
        if (offset % image.cluster_size != 0)
            return damaged(image, "an L2 table at byte " + std::to_string(offset) + ", off a cluster boundary");
        if (!inside(image, offset, table_bytes))
            return truncated(image, "L2 table", offset);
        offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return std::nullopt;
}

// Version 1: the L1 table's length follows from the disk's size. A
// compressed entry holds the data's offset below bit 63 - cluster_bits and
// its exact size in bytes above it.
std::optional<std::string> version_1_fault(const qcow_file& header_file, std::span<const uint8_t> header)
{
    qcow_file image = header_file;
    const uint32_t cluster_bits = header[v1_field_cluster_bits];
    const uint32_t l2_bits = header[v1_field_l2_bits];
    if (cluster_bits < min_cluster_bits || cluster_bits > v1_max_cluster_bits)
        return damaged(image, "clusters of 2^" + std::to_string(cluster_bits) + " bytes");
    if (l2_bits < v1_min_l2_bits || l2_bits > v1_max_l2_bits)
        return damaged(image, "L2 tables of 2^" + std::to_string(l2_bits) + " entries");
    image.cluster_size = uint64_t{1} << cluster_bits;
    const uint64_t disk_size = load_be64(header, v1_field_size);
    const uint32_t l1_shift = cluster_bits + l2_bits;
    const uint64_t l1_entries = (disk_size >> l1_shift) + ((disk_size & ((uint64_t{1} << l1_shift) - 1)) != 0);
    if (l1_entries > max_l1_bytes / 8)
        return damaged(image, "a disk of " + std::to_string(disk_size) + " bytes, past what its L1 table can hold");
    const uint64_t l1_offset = load_be64(header, v1_field_l1_offset);
    if (!inside(image, l1_offset, l1_entries * 8))
        return truncated(image, "L1 table", l1_offset);
    const auto l1_table = read_table(image, l1_offset, l1_entries * 8);
    if (!l1_table)
        return unreadable(image, "L1 table", l1_offset);
    const uint64_t l2_bytes = uint64_t{8} << l2_bits;
    std::vector<uint64_t> l2_offsets;
    if (auto fault = l2_table_offsets(image, *l1_table, ~uint64_t{0}, l2_bytes, l2_offsets))
        return fault;
    const uint32_t size_shift = 63 - cluster_bits;
    for (const uint64_t l2_offset : l2_offsets) {
        const auto l2_table = read_table(image, l2_offset, l2_bytes);
        if (!l2_table)
            return unreadable(image, "L2 table", l2_offset);
        for (const uint64_t entry : *l2_table) {
            if (entry == 0)
                continue;
            if ((entry & v1_compressed_flag) == 0) {
                if (!inside(image, entry, image.cluster_size))
                    return truncated(image, "cluster", entry);
                continue;
            }
            const uint64_t offset = entry & ((uint64_t{1} << size_shift) - 1);
            const uint64_t size = (entry >> size_shift) & (image.cluster_size - 1);
            // libqcow 20201213 follows a null pointer on a compressed cluster of no bytes.
            if (size == 0)
                return damaged(image, "a compressed cluster of 0 bytes at byte " + std::to_string(offset));
            if (!inside(image, offset, size))
                return truncated(image, "compressed cluster", offset);
        }
    }
    return std::nullopt;
}

// A qcow2 compressed entry holds the data's offset in its low 62 -
// (cluster_bits - 8) bits and, above them, how many 512-byte sectors the
// data spans past the one it starts in. The data may end anywhere in its
// last sector, but that sector is read whole (QEMU pads the file's end to a
// sector for it).
std::optional<std::string> v2_cluster_fault(const qcow_file& image, uint32_t cluster_bits, uint64_t entry)
{
    if ((entry & v2_compressed_flag) == 0) {
        const uint64_t offset = entry & v2_offset_mask;
        if (offset != 0 && (entry & v2_zero_flag) == 0 && !inside(image, offset, image.cluster_size))
            return truncated(image, "cluster", offset);
        return std::nullopt;
    }
    const uint32_t offset_bits = 62 - (cluster_bits - 8);
    const uint64_t offset = entry & ((uint64_t{1} << offset_bits) - 1);
    const uint64_t more_sectors = (entry >> offset_bits) & ((uint64_t{1} << (cluster_bits - 8)) - 1);
    const uint64_t end = (offset & ~uint64_t{511}) + (more_sectors + 1) * 512;
    if (!inside(image, offset, end - offset))
        return truncated(image, "compressed cluster", offset);
    return std::nullopt;
}

std::optional<std::string> refcount_fault(const qcow_file& image, std::span<const uint8_t> header)
{
    const uint64_t table_offset = load_be64(header, v2_field_refcount_offset);
    const uint64_t table_bytes = uint64_t{load_be32(header, v2_field_refcount_clusters)} * image.cluster_size;
    if (table_bytes > max_refcount_table_bytes)
        return damaged(image, "a refcount table of " + std::to_string(table_bytes) + " bytes");
    if (!inside(image, table_offset, table_bytes))
        return truncated(image, "refcount table", table_offset);
    const auto table = read_table(image, table_offset, table_bytes);
    if (!table)
        return unreadable(image, "refcount table", table_offset);
    for (const uint64_t entry : *table) {
        const uint64_t offset = entry & ~uint64_t{511};
        if (offset != 0 && !inside(image, offset, image.cluster_size))
            return truncated(image, "refcount block", offset);
    }
    return std::nullopt;
}

std::optional<std::string> version_2_fault(const qcow_file& header_file, std::span<const uint8_t> header,
                                           uint32_t version)
{
    qcow_file image = header_file;
    const uint32_t cluster_bits = load_be32(header, v2_field_cluster_bits);
    if (cluster_bits < min_cluster_bits || cluster_bits > v2_max_cluster_bits)
        return damaged(image, "clusters of 2^" + std::to_string(cluster_bits) + " bytes");
    image.cluster_size = uint64_t{1} << cluster_bits;
    bool plain_layout = true;
    if (version >= 3) {
        const uint32_t header_length = load_be32(header, v3_field_header_length);
        plain_layout = (load_be64(header, v3_field_incompatible) & ~plain_layout_features) == 0 &&
            (header_length <= v3_field_compression_type || header[v3_field_compression_type] == 0);
    }
    if (auto fault = refcount_fault(image, header))
        return fault;
    const uint64_t l1_bytes = uint64_t{load_be32(header, v2_field_l1_size)} * 8;
    const uint64_t l1_offset = load_be64(header, v2_field_l1_offset);
    if (l1_bytes > max_l1_bytes)
        return damaged(image, "an L1 table of " + std::to_string(l1_bytes / 8) + " entries");
    if (!inside(image, l1_offset, l1_bytes))
        return truncated(image, "L1 table", l1_offset);
    if (!plain_layout)
        return std::nullopt;
    const auto l1_table = read_table(image, l1_offset, l1_bytes);
    if (!l1_table)
        return unreadable(image, "L1 table", l1_offset);
    std::vector<uint64_t> l2_offsets;
    if (auto fault = l2_table_offsets(image, *l1_table, v2_offset_mask, image.cluster_size, l2_offsets))
        return fault;
    for (const uint64_t l2_offset : l2_offsets) {
        const auto l2_table = read_table(image, l2_offset, image.cluster_size);
        if (!l2_table)
            return unreadable(image, "L2 table", l2_offset);
        for (const uint64_t entry : *l2_table)
            if (auto fault = v2_cluster_fault(image, cluster_bits, entry))
                return fault;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> qcow_table_fault(const sector_source& file)
{
    qcow_file image{file, file.size_bytes(), "qcow", 0};
    std::array<uint8_t, v3_header_size + 1> header{};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(image.file_size, header.size()));
    if (have < 8 || !file.read_at(0, std::span(header).first(have)))
        return "a truncated qcow image (its header is cut short)";
    const uint32_t version = load_be32(header, field_version);
    if (version < 1 || version > 3)
        return std::nullopt;
    if (version > 1)
        image.format = "qcow2";
    const size_t header_size = version == 1 ? v1_header_size : version == 2 ? v2_header_size : v3_header_size;
    if (have < header_size)
        return "a truncated " + image.format + " image (its header is cut short)";
    const uint64_t backing_offset = load_be64(header, field_backing_offset);
    if (backing_offset != 0 && !inside(image, backing_offset, load_be32(header, field_backing_size)))
        return truncated(image, "backing file name", backing_offset);
    return version == 1 ? version_1_fault(image, header) : version_2_fault(image, header, version);
}
