// VHDX as Hyper-V and QEMU write it: the file identifier ("vhdxfile"), two
// headers at 64 and 128 KiB (the one of the higher sequence number is
// current; it places the log), and a region table at 192 KiB (a copy at 256
// KiB) placing the block allocation table (BAT) and the metadata. The
// metadata gives the block size, the disk's size and its logical sector
// size; each BAT entry holds a state (bits 0 to 2) and the block's place in
// the file in MiB (bits 20 to 63), and after every chunk of payload blocks
// comes one entry for a sector bitmap of 1 MiB. Every field is little-endian.
#include "host/media/vhdx_tables.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fat/little_endian.hpp"
#include "host/media/file_range.hpp"

namespace {

using guid = std::array<uint8_t, 16>;
constexpr guid bat_region = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42,
                             0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr guid metadata_region = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                                  0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr guid file_parameters = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                                  0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr guid virtual_disk_size = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48,
                                    0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
constexpr guid logical_sector_size = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47,
                                      0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};

constexpr uint64_t kib = 1 << 10, mib = 1 << 20;
constexpr uint64_t header_at[] = {64 * kib, 128 * kib};
constexpr uint64_t region_table_at[] = {192 * kib, 256 * kib};
constexpr size_t region_table_bytes = 64 * kib;
constexpr size_t region_entries_at = 16, region_entry_bytes = 32;
constexpr uint32_t max_region_entries = 2047;
constexpr size_t metadata_table_bytes = 64 * kib;
constexpr size_t metadata_entries_at = 32, metadata_entry_bytes = 32;
constexpr uint32_t max_metadata_entries = 2047;
constexpr size_t header_field_sequence = 8, header_field_log_guid = 48, header_field_log_length = 68,
                 header_field_log_offset = 72;

// BAT entry states: a payload block stored whole or in part (a differencing
// disk's, read through its sector bitmap), a sector bitmap stored.
constexpr uint64_t block_fully_present = 6, block_partially_present = 7, bitmap_present = 6;
constexpr uint64_t bat_entries_read = 128 * kib;  // a MiB of the table at a time

// The shapes the format allows: blocks of 1 to 256 MiB (a power of two),
// sectors of 512 or 4,096 bytes, disks of at most 64 TiB.
constexpr uint64_t min_block_bytes = mib, max_block_bytes = 256 * mib;
constexpr uint64_t max_disk_bytes = uint64_t{64} << 40;

struct vhdx_file {
    const sector_source& file;
    uint64_t size;
};

bool inside(const vhdx_file& vhdx, uint64_t offset, uint64_t length)
{
    return lies_inside(offset, length, vhdx.size);
}

std::string truncated(const vhdx_file& vhdx, const std::string& what, uint64_t offset)
{
    return "a truncated VHDX image (its " + what + " at byte " + std::to_string(offset) +
        " runs past the file's end at byte " + std::to_string(vhdx.size) + ")";
}

bool is(const uint8_t* bytes, const guid& id)
{
    return std::memcmp(bytes, id.data(), id.size()) == 0;
}

struct place {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool found = false;
};

// The BAT's and the metadata's places from the first region table that
// reads; false when neither does.
bool read_regions(const vhdx_file& vhdx, place& bat, place& metadata)
{
    std::vector<uint8_t> table(region_table_bytes);
    for (const uint64_t at : region_table_at) {
        if (!inside(vhdx, at, table.size()) || !vhdx.file.read_at(at, table) || std::memcmp(table.data(), "regi", 4))
            continue;
        const uint32_t entries = std::min(load_le32(table.data(), 8), max_region_entries);
        for (uint32_t index = 0; index < entries; ++index) {
            const uint8_t* entry = table.data() + region_entries_at + size_t{index} * region_entry_bytes;
            place* wanted = is(entry, bat_region) ? &bat : is(entry, metadata_region) ? &metadata : nullptr;
            if (wanted)
                *wanted = {load_le64(entry, 16), load_le32(entry, 24), true};
        }
        return true;
    }
    return false;
}

struct disk_shape {
    uint64_t block_bytes = 0;
    uint64_t disk_bytes = 0;
    uint64_t sector_bytes = 0;
    bool has_parent = false;
};

// The shape from the metadata region; false when an item is missing or out
// of the format's bounds.
bool read_shape(const vhdx_file& vhdx, const place& metadata, disk_shape& shape)
{
    std::vector<uint8_t> table(std::min<uint64_t>(metadata.length, metadata_table_bytes));
    if (table.size() < metadata_entries_at || !vhdx.file.read_at(metadata.offset, table) ||
        std::memcmp(table.data(), "metadata", 8))
        return false;
    const uint32_t entries = std::min<uint32_t>(load_le16(table.data(), 10), max_metadata_entries);
    bool parameters = false, size = false, sector = false;
    for (uint32_t index = 0; index < entries; ++index) {
        const size_t at = metadata_entries_at + size_t{index} * metadata_entry_bytes;
        if (at + metadata_entry_bytes > table.size())
            break;
        const uint8_t* entry = table.data() + at;
        const uint32_t offset = load_le32(entry, 16), length = load_le32(entry, 20);
        std::array<uint8_t, 8> item{};
        if (length < 4 || length > item.size() || offset > metadata.length - length ||
            !vhdx.file.read_at(metadata.offset + offset, std::span(item).first(length)))
            continue;
        if (is(entry, file_parameters) && length == 8) {
            shape.block_bytes = load_le32(item.data(), 0);
            shape.has_parent = (load_le32(item.data(), 4) & 2) != 0;
            parameters = true;
        } else if (is(entry, virtual_disk_size) && length == 8) {
            shape.disk_bytes = load_le64(item.data(), 0);
            size = true;
        } else if (is(entry, logical_sector_size) && length == 4) {
            shape.sector_bytes = load_le32(item.data(), 0);
            sector = true;
        }
    }
    const uint64_t block = shape.block_bytes;
    return parameters && size && sector && block >= min_block_bytes && block <= max_block_bytes &&
        (block & (block - 1)) == 0 && (shape.sector_bytes == 512 || shape.sector_bytes == 4096) &&
        shape.disk_bytes > 0 && shape.disk_bytes <= max_disk_bytes;
}

// The current header's log, when it has one outside the file.
std::optional<std::string> log_fault(const vhdx_file& vhdx)
{
    std::array<uint8_t, 4 * kib> header{};
    std::optional<uint64_t> sequence;
    place log;
    for (const uint64_t at : header_at) {
        if (!inside(vhdx, at, header.size()) || !vhdx.file.read_at(at, header) || std::memcmp(header.data(), "head", 4))
            continue;
        const uint64_t number = load_le64(header.data(), header_field_sequence);
        if (sequence && number <= *sequence)
            continue;
        sequence = number;
        log = {load_le64(header.data(), header_field_log_offset), load_le32(header.data(), header_field_log_length),
               true};
    }
    if (log.found && log.length != 0 && !inside(vhdx, log.offset, log.length))
        return truncated(vhdx, "log", log.offset);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> vhdx_table_fault(const sector_source& file)
{
    const vhdx_file vhdx{file, file.size_bytes()};
    std::array<uint8_t, 8> identifier{};
    if (vhdx.size < identifier.size() || !file.read_at(0, identifier) || std::memcmp(identifier.data(), "vhdxfile", 8))
        return std::nullopt;
    place bat, metadata;
    if (!read_regions(vhdx, bat, metadata))
        return std::nullopt;  // the library says what is wrong with the headers
    if (const std::optional<std::string> log = log_fault(vhdx))
        return log;
    if (!metadata.found || !bat.found)
        return std::nullopt;
    if (!inside(vhdx, metadata.offset, metadata.length))
        return truncated(vhdx, "metadata region", metadata.offset);
    if (!inside(vhdx, bat.offset, bat.length))
        return truncated(vhdx, "block allocation table", bat.offset);
    disk_shape shape;
    if (!read_shape(vhdx, metadata, shape))
        return std::nullopt;

    // After every chunk of payload entries, one for their sector bitmap.
    const uint64_t chunk = (uint64_t{1} << 23) * shape.sector_bytes / shape.block_bytes;
    const uint64_t blocks = (shape.disk_bytes + shape.block_bytes - 1) / shape.block_bytes;
    const uint64_t entries =
        shape.has_parent ? (blocks + chunk - 1) / chunk * (chunk + 1) : blocks + (blocks - 1) / chunk;
    if (entries > bat.length / 8)
        return std::nullopt;
    std::vector<uint8_t> run;
    for (uint64_t first = 0; first < entries; first += bat_entries_read) {
        run.resize(static_cast<size_t>(std::min(bat_entries_read, entries - first) * 8));
        if (!file.read_at(bat.offset + first * 8, run))
            return "its block allocation table can't be read";
        for (size_t index = 0; index < run.size() / 8; ++index) {
            const uint64_t entry = load_le64(run.data(), index * 8);
            const uint64_t state = entry & 7;
            const uint64_t offset = entry >> 20 << 20;
            const bool bitmap = (first + index + 1) % (chunk + 1) == 0;
            if (bitmap && state == bitmap_present && !inside(vhdx, offset, mib))
                return truncated(vhdx, "sector bitmap", offset);
            if (!bitmap && (state == block_fully_present || state == block_partially_present) &&
                !inside(vhdx, offset, shape.block_bytes))
                return truncated(vhdx, "block", offset);
        }
    }
    return std::nullopt;
}

std::optional<vhdx_layout> read_vhdx_layout(const sector_source& file)
{
    const vhdx_file vhdx{file, file.size_bytes()};
    std::array<uint8_t, 8> identifier{};
    if (vhdx.size < identifier.size() || !file.read_at(0, identifier) || std::memcmp(identifier.data(), "vhdxfile", 8))
        return std::nullopt;
    place bat, metadata;
    disk_shape shape;
    if (!read_regions(vhdx, bat, metadata) || !metadata.found || !bat.found ||
        !inside(vhdx, metadata.offset, metadata.length) || !inside(vhdx, bat.offset, bat.length) ||
        !read_shape(vhdx, metadata, shape))
        return std::nullopt;
    vhdx_layout layout;
    layout.block_bytes = shape.block_bytes;
    layout.disk_bytes = shape.disk_bytes;
    layout.chunk = (uint64_t{1} << 23) * shape.sector_bytes / shape.block_bytes;
    layout.bat_offset = bat.offset;
    layout.bat_bytes = bat.length;
    layout.has_parent = shape.has_parent;
    // Either header's log: the one not current may be the one that counts
    // when the current one doesn't check out.
    std::array<uint8_t, 4 * kib> header{};
    for (const uint64_t at : header_at) {
        if (!inside(vhdx, at, header.size()) || !file.read_at(at, header) || std::memcmp(header.data(), "head", 4))
            continue;
        const uint8_t* log_guid = header.data() + header_field_log_guid;
        if (std::any_of(log_guid, log_guid + 16, [](uint8_t b) { return b != 0; }))
            layout.log_pending = true;
    }
    const uint64_t blocks = (shape.disk_bytes + shape.block_bytes - 1) / shape.block_bytes;
    const uint64_t entries = blocks + (blocks - 1) / layout.chunk;
    if (entries > bat.length / 8)
        return std::nullopt;
    return layout;
}
