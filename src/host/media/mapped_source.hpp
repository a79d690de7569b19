// A virtual disk read straight out of its container file wherever the
// container's own tables say a stretch is stored there as it stands, with
// one pread per run of such stretches, and through the container's library
// everywhere else (compressed clusters, what a parent or backing file holds,
// anything the tables leave unusual). A library that fetches and decodes a
// whole cluster for every small read costs a scan many times the bytes it
// needs; this reads what was asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_services.hpp"
#include "host/media/containers.hpp"

// Where the bytes of a stretch of the virtual disk are.
enum class stretch_kind : uint8_t {
    stored,   // in the container file at file_offset, as they stand
    zeros,    // never written, or marked as zeros
    library,  // left to the container's library
};

struct disk_stretch {
    stretch_kind kind;
    uint64_t length;                    // bytes from the offset asked for, alike and, when stored, in file order
    const file_source* file = nullptr;  // stored: the file that holds them, owned by the table
    uint64_t file_offset = 0;           // stored: where the first of them is in it
};

// A container's table of where each stretch of its disk is.
struct stretch_table {
    virtual ~stretch_table() = default;
    // The stretch that begins at disk_offset, which is inside the disk; empty
    // when the table can't be read or points outside the file, which fails
    // the read.
    [[nodiscard]] virtual std::optional<disk_stretch> locate(uint64_t disk_offset) const = 0;
};

// Blocks of a container's tables as read from the file, kept for the next
// lookup: a scan asks for a few entries of each. Past max_blocks they are all
// dropped and read again as asked for.
struct table_blocks {
    static constexpr size_t max_blocks = 4096;
    mutable std::unordered_map<uint64_t, std::vector<uint8_t>> kept;  // by file offset
    // The length bytes at file_offset, which the caller has checked lie inside
    // the file; null when the read fails.
    [[nodiscard]] const uint8_t* block_at(const file_source& file, uint64_t file_offset, size_t length) const;
};

struct mapped_source final : sector_source {
    std::shared_ptr<const sector_source> library;  // the container's own reads: its size, its name, the rest
    std::unique_ptr<const stretch_table> table;
    mapped_source(std::shared_ptr<const sector_source> library_source, std::unique_ptr<const stretch_table> stretches)
        : library(std::move(library_source)), table(std::move(stretches))
    {
    }
    uint64_t size_bytes() const override { return library->size_bytes(); }
    std::string format_name() const override { return library->format_name(); }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override;
};

// The source that reads library's disk through the qcow2 image at path's
// own cluster tables; library itself for a qcow image of version 1, one
// whose tables or features are unusual, or one that can't be read again.
std::shared_ptr<const sector_source> map_qcow_clusters(const std::string& path,
                                                       std::shared_ptr<const sector_source> library,
                                                       bool has_backing_file);

// The same for a dynamic or differencing VHD (not VHDX); library itself for
// any other.
std::shared_ptr<const sector_source> map_vhd_blocks(const std::string& path,
                                                    std::shared_ptr<const sector_source> library);

// The same for a dynamic or fixed VHDX without a parent whose log holds
// nothing to replay; library itself for any other.
std::shared_ptr<const sector_source> map_vhdx_blocks(const std::string& path,
                                                     std::shared_ptr<const sector_source> library);

// One extent of a VMDK disk, as its descriptor names it.
struct vmdk_extent {
    std::string path;
    bool sparse = false;      // else flat: the extent's bytes as they stand from file_offset on
    uint64_t disk_bytes = 0;  // how much of the disk it holds, from where the one before it ends
    uint64_t file_offset = 0;
};

// The same for a VMDK disk of sparse extents with uncompressed grains and
// flat extents; library itself for any other.
std::shared_ptr<const sector_source> map_vmdk_grains(const std::vector<vmdk_extent>& extents,
                                                     std::shared_ptr<const sector_source> library, bool has_parent);
