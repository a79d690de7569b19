// A qcow2 image's own two-level cluster table (the L1 table, read when the
// image opens, and its L2 tables, read a block at a time as asked for),
// giving where each guest cluster is stored: a plain cluster is read
// straight from the file, compressed ones and what the backing file holds go
// through libqcow.
#include <algorithm>

#include "host/media/big_endian.hpp"
#include "host/media/file_range.hpp"
#include "host/media/mapped_source.hpp"

namespace {

// The header's fields (big-endian), at their offsets.
namespace qcow_field {
constexpr size_t magic = 0, version = 4, cluster_bits = 20, size = 24, crypt_method = 32, l1_size = 36,
                 l1_table_offset = 40, incompatible_features = 72, header_length = 100;
constexpr size_t version_3_length = 104;
}  // namespace qcow_field

constexpr uint32_t qcow_magic = 0x514649FB;  // "QFI\xfb"
// The host offset in an L1 or L2 entry: bits 9 to 55.
constexpr uint64_t offset_mask = 0x00FFFFFFFFFFFE00;
constexpr uint64_t compressed_flag = uint64_t{1} << 62;
// Version 3: the cluster reads as zeros, whatever it points to.
constexpr uint64_t zero_flag = 1;
// Bits 1 to 8 and 56 to 61 of a plain L2 entry are reserved.
constexpr uint64_t reserved_bits = 0x3F000000000001FE;
// The one incompatible feature these reads can ignore: "dirty", refcounts to repair.
constexpr uint64_t dirty_feature = 1;
// QEMU's own bound on an L1 table.
constexpr uint64_t max_l1_bytes = 32 << 20;
// How much of an L2 table is read at once.
constexpr uint64_t l2_block_bytes = 4096;

struct qcow_clusters final : stretch_table {
    std::unique_ptr<const file_source> file;
    uint32_t cluster_bits = 0;
    uint32_t l2_bits = 0;  // entries per L2 table: a cluster of 8-byte entries
    bool version_3 = false;
    bool has_backing_file = false;
    std::vector<uint64_t> l1;
    table_blocks l2_blocks;

    uint64_t cluster_bytes() const { return uint64_t{1} << cluster_bits; }
    // Whether a whole cluster at file_offset lies inside the file.
    bool inside_file(uint64_t file_offset) const
    {
        return lies_inside(file_offset, cluster_bytes(), file->size);
    }

    std::optional<disk_stretch> locate(uint64_t disk_offset) const override
    {
        const uint64_t cluster = disk_offset >> cluster_bits;
        const uint64_t within = disk_offset & (cluster_bytes() - 1);
        const uint64_t rest = cluster_bytes() - within;
        const disk_stretch unwritten{has_backing_file ? stretch_kind::library : stretch_kind::zeros, rest};
        const disk_stretch to_library{stretch_kind::library, rest};
        const uint64_t l2_table = l1[cluster >> l2_bits] & offset_mask;
        if (l2_table == 0)
            return unwritten;
        if (!inside_file(l2_table))
            return std::nullopt;
        const uint64_t entry_offset = (cluster & ((uint64_t{1} << l2_bits) - 1)) * 8;
        const uint64_t block_bytes = std::min(l2_block_bytes, cluster_bytes());
        const uint8_t* block = l2_blocks.block_at(*file, l2_table + entry_offset / block_bytes * block_bytes,
                                                  static_cast<size_t>(block_bytes));
        if (block == nullptr)
            return std::nullopt;
        const uint64_t entry =
            load_be64(std::span(block, static_cast<size_t>(block_bytes)), entry_offset % block_bytes);
        if (entry & compressed_flag)
            return to_library;
        if (entry & zero_flag)
            return version_3 ? disk_stretch{stretch_kind::zeros, rest} : to_library;
        if (entry & reserved_bits)
            return to_library;
        const uint64_t stored = entry & offset_mask;
        if (stored == 0)
            return unwritten;
        if (stored & (cluster_bytes() - 1))
            return to_library;
        if (!inside_file(stored))
            return std::nullopt;  // the cluster the table names is not in the file
        return disk_stretch{stretch_kind::stored, rest, file.get(), stored + within};
    }
};

// The table of the image in file, for a disk of disk_size; empty for an
// image these reads leave to the library.
std::unique_ptr<qcow_clusters> read_tables(std::unique_ptr<const file_source> file, uint64_t disk_size)
{
    std::vector<uint8_t> header(qcow_field::version_3_length);
    if (file->size < header.size() || !file->read_at(0, header))
        return nullptr;
    auto table = std::make_unique<qcow_clusters>();
    const uint32_t version = load_be32(header, qcow_field::version);
    table->version_3 = version == 3;
    table->cluster_bits = load_be32(header, qcow_field::cluster_bits);
    if (load_be32(header, qcow_field::magic) != qcow_magic || (version != 2 && version != 3) ||
        table->cluster_bits < 9 || table->cluster_bits > 21 || load_be32(header, qcow_field::crypt_method) != 0 ||
        load_be64(header, qcow_field::size) != disk_size)
        return nullptr;
    if (table->version_3 && (load_be32(header, qcow_field::header_length) < qcow_field::version_3_length ||
                             (load_be64(header, qcow_field::incompatible_features) & ~dirty_feature) != 0))
        return nullptr;
    table->l2_bits = table->cluster_bits - 3;
    const uint32_t l1_entries = load_be32(header, qcow_field::l1_size);
    const uint64_t l1_offset = load_be64(header, qcow_field::l1_table_offset);
    const uint64_t l1_reach = uint64_t{1} << (table->cluster_bits + table->l2_bits);
    const uint64_t l1_bytes = uint64_t{l1_entries} * 8;
    // Rounded up without the sum that wraps for a disk of nearly 2^64 bytes.
    const uint64_t l1_needed = disk_size / l1_reach + (disk_size % l1_reach != 0);
    if (l1_entries < l1_needed || l1_bytes > max_l1_bytes ||
        (l1_offset & (table->cluster_bytes() - 1)) || l1_offset > file->size || l1_bytes > file->size - l1_offset)
        return nullptr;
    std::vector<uint8_t> l1(static_cast<size_t>(l1_bytes));
    if (!file->read_at(l1_offset, l1))
        return nullptr;
    table->l1.resize(l1_entries);
    for (size_t entry = 0; entry < table->l1.size(); ++entry)
        table->l1[entry] = load_be64(l1, entry * 8);
    table->file = std::move(file);
    return table;
}

}  // namespace

std::shared_ptr<const sector_source> map_qcow_clusters(const std::string& path,
                                                       std::shared_ptr<const sector_source> library,
                                                       bool has_backing_file)
{
    std::unique_ptr<const file_source> file = open_file_source(path);
    if (!file)
        return library;
    std::unique_ptr<qcow_clusters> table = read_tables(std::move(file), library->size_bytes());
    if (!table)
        return library;
    table->has_backing_file = has_backing_file;
    return std::make_shared<mapped_source>(std::move(library), std::move(table));
}
