// Reading a file's clusters: the chain is followed entry by entry, the
// clusters that lie next to one another are read together.
#include "volume/file_runs.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fat/fat_entries.hpp"

namespace {

// The clusters a chain has passed: the first few in a short list, as most
// files have only a few, then a bit each, in blocks of 4,096 made when first
// touched: a file passes few of a FAT32 volume's millions, and mostly one
// run after another, so the block last touched is tried first.
struct passed_clusters {
    static constexpr size_t listed_limit = 16;
    std::array<uint32_t, listed_limit> listed;  // the first listed_count of them
    size_t listed_count = 0;
    static constexpr uint32_t block_bits = 4096;
    using bit_block = std::array<uint64_t, block_bits / 64>;
    // Made with the first bit: most files never need one.
    std::unique_ptr<std::unordered_map<uint32_t, bit_block>> blocks;
    uint32_t last_index = 0;
    bit_block* last_block = nullptr;
    // Marks cluster; false when it was marked already.
    bool mark(uint32_t cluster)
    {
        if (listed_count < listed_limit) {
            if (std::find(listed.begin(), listed.begin() + listed_count, cluster) != listed.begin() + listed_count)
                return false;
            listed[listed_count++] = cluster;
            if (listed_count < listed_limit)
                return true;
            // The list is full: from here on its clusters are bits like the rest.
            for (const uint32_t passed : listed)
                set_bit(passed);
            return true;
        }
        return set_bit(cluster);
    }

private:
    bool set_bit(uint32_t cluster)
    {
        const uint32_t index = cluster / block_bits;
        if (last_block == nullptr || index != last_index) {
            if (!blocks)
                blocks = std::make_unique<std::unordered_map<uint32_t, bit_block>>();
            last_block = &blocks->try_emplace(index).first->second;  // a new block comes zeroed
            last_index = index;
        }
        uint64_t& word = (*last_block)[cluster % block_bits / 64];
        const uint64_t bit = uint64_t{1} << (cluster % 64);
        if ((word & bit) != 0)
            return false;
        word |= bit;
        return true;
    }
};

// What the FAT says comes after cluster: the next cluster, or why there is none.
struct chain_step {
    uint32_t next = 0;
    file_end end = file_end::size_reached;  // size_reached: next is a data cluster
};

chain_step step_after(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t cluster)
{
    const chain_link link = next_link(volume, dos, drive, cluster);
    switch (link.end) {
    case chain_end::none:
        return {link.next, file_end::size_reached};
    case chain_end::end_mark:
        return {0, file_end::end_mark};
    case chain_end::free_cluster:
        return {0, file_end::free_cluster};
    case chain_end::bad_cluster:
        return {0, file_end::bad_cluster};
    case chain_end::out_of_range:
        return {0, file_end::out_of_range};
    }
    return {0, file_end::end_mark};
}

}  // namespace

std::string_view file_end_words(file_end end)
{
    switch (end) {
    case file_end::size_reached:
        return "whole";
    case file_end::end_mark:
        return "end of chain";
    case file_end::free_cluster:
        return "free cluster";
    case file_end::bad_cluster:
        return "bad cluster";
    case file_end::loop:
        return "chain loops";
    case file_end::out_of_range:
        return "cluster outside the data area";
    case file_end::read_error:
        return "read error";
    case file_end::sink_stopped:
        return "stopped";
    }
    return "stopped";
}

namespace {

// The runs of the file up to wanted bytes (more than 0), in order: read(first
// sector, sectors, bytes) reads each, the last cut to what is wanted, and
// returns the result's end so far (size_reached to go on).
template <typename read_run>
file_read_result walk_runs(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster, uint64_t wanted,
                           read_run&& read)
{
    file_read_result result;
    if (!is_data_cluster(volume.layout, first_cluster)) {
        result.end = file_end::out_of_range;
        return result;
    }
    const uint32_t sector_bytes = bytes_per_sector(volume);
    const uint32_t cluster_sectors = sectors_per_cluster(volume);
    const uint32_t cluster_bytes = sector_bytes * cluster_sectors;
    // One read carries at most 65,535 sectors, its count being 16 bits.
    const uint32_t piece_clusters =
        std::max<uint32_t>(1, std::min<uint32_t>(largest_file_piece / cluster_bytes, 0xFFFF / cluster_sectors));
    passed_clusters passed;

    uint32_t run_first = first_cluster;
    uint32_t run_clusters = 1;
    passed.mark(first_cluster);
    file_end stop = file_end::size_reached;
    while (result.bytes_read < wanted) {
        const uint64_t left = wanted - result.bytes_read;
        // Grow the run while the chain goes on next door and more is wanted.
        uint32_t pending = 0;
        while (stop == file_end::size_reached && uint64_t{run_clusters} * cluster_bytes < left) {
            const chain_step step = step_after(volume, dos, drive, run_first + run_clusters - 1);
            if (step.end != file_end::size_reached) {
                stop = step.end;
                break;
            }
            if (!passed.mark(step.next)) {
                stop = file_end::loop;
                break;
            }
            if (step.next != run_first + run_clusters || run_clusters == piece_clusters) {
                pending = step.next;
                break;
            }
            ++run_clusters;
        }
        const uint64_t run_bytes = std::min<uint64_t>(uint64_t{run_clusters} * cluster_bytes, left);
        const auto sectors = static_cast<uint16_t>((run_bytes + sector_bytes - 1) / sector_bytes);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const auto first_sector = static_cast<uint32_t>(cluster_first_sector(volume.layout, run_first));
        result.end = read(first_sector, sectors, run_bytes, result);
        if (result.end != file_end::size_reached)
            return result;
        result.bytes_read += run_bytes;
        if (pending == 0)
            break;
        run_first = pending;
        run_clusters = 1;
    }
    result.end = result.bytes_read < wanted ? stop : file_end::size_reached;
    return result;
}

}  // namespace

file_read_result read_file_runs(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                uint32_t size_bytes, const file_sink& sink, uint64_t limit_bytes)
{
    const uint64_t wanted = std::min<uint64_t>(size_bytes, limit_bytes);
    if (wanted == 0)
        return {};
    std::vector<uint8_t> piece;
    return walk_runs(volume, dos, drive, first_cluster, wanted,
                     [&](uint32_t first_sector, uint16_t sectors, uint64_t run_bytes, file_read_result& result) {
                         piece.resize(size_t{sectors} * bytes_per_sector(volume));
                         const disk_result read = read_volume_sectors(volume, dos, drive, first_sector, sectors, piece);
                         if (!read.ok) {
                             result.error_value = read.error_value;
                             return file_end::read_error;
                         }
                         if (!sink(std::span<const uint8_t>(piece.data(), run_bytes))) {
                             result.bytes_read += run_bytes;
                             return file_end::sink_stopped;
                         }
                         return file_end::size_reached;
                     });
}

namespace {

// The runs of the file's start beyond its first cluster, into room.
[[gnu::noinline]] file_read_result read_start_runs(volume_state& volume, dos_state& dos, uint8_t drive,
                                                   uint32_t first_cluster, uint64_t wanted, std::vector<uint8_t>& room)
{
    return walk_runs(volume, dos, drive, first_cluster, wanted,
                     [&](uint32_t first_sector, uint16_t sectors, uint64_t, file_read_result& result) {
                         const disk_result read =
                             read_volume_sectors(volume, dos, drive, first_sector, sectors,
                                                 std::span(room).subspan(static_cast<size_t>(result.bytes_read)));
                         if (!read.ok) {
                             result.error_value = read.error_value;
                             return file_end::read_error;
                         }
                         return file_end::size_reached;
                     });
}

}  // namespace

namespace {

// read_file_start's work, with read_first for the read of sectors of the first cluster.
template <typename read_first>
file_read_result start_of_file(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                               uint32_t size_bytes, uint32_t limit_bytes, std::vector<uint8_t>& room,
                               const read_first& read_sectors)
{
    const uint32_t wanted = std::min(size_bytes, limit_bytes);
    if (wanted == 0)
        return {};
    // Whole sectors are read: the room holds the last one whole.
    const uint32_t sector_bytes = bytes_per_sector(volume);
    const auto sectors = static_cast<uint32_t>((uint64_t{wanted} + sector_bytes - 1) / sector_bytes);
    const size_t room_bytes = size_t{sectors} * sector_bytes;
    if (room.size() < room_bytes)
        room.resize(room_bytes);
    // What the first cluster holds needs no chain.
    if (sectors <= sectors_per_cluster(volume) && is_data_cluster(volume.layout, first_cluster)) {
        const disk_result read = read_sectors(static_cast<uint32_t>(cluster_first_sector(volume.layout, first_cluster)),
                                              static_cast<uint16_t>(sectors), room);
        if (!read.ok)
            return {file_end::read_error, 0, read.error_value};
        return {file_end::size_reached, wanted, 0};
    }
    return read_start_runs(volume, dos, drive, first_cluster, wanted, room);
}

}  // namespace

file_read_result read_file_start(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                 uint32_t size_bytes, uint32_t limit_bytes, std::vector<uint8_t>& room)
{
    return start_of_file(volume, dos, drive, first_cluster, size_bytes, limit_bytes, room,
                         [&](uint32_t first_sector, uint16_t count, std::span<uint8_t> into) {
                             return read_volume_sectors(volume, dos, drive, first_sector, count, into);
                         });
}

file_read_result read_file_start(volume_state& volume, dos_state& dos, const drive_sectors& sectors,
                                 uint32_t first_cluster, uint32_t size_bytes, uint32_t limit_bytes,
                                 std::vector<uint8_t>& room)
{
    return start_of_file(volume, dos, sectors.drive, first_cluster, size_bytes, limit_bytes, room,
                         [&](uint32_t first_sector, uint16_t count, std::span<uint8_t> into) {
                             return read_drive_sectors(dos, sectors, first_sector, count, into);
                         });
}

file_read_result follow_file_chain(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                   uint32_t size_bytes)
{
    file_read_result result;
    if (size_bytes == 0)
        return result;
    if (!is_data_cluster(volume.layout, first_cluster)) {
        result.end = file_end::out_of_range;
        return result;
    }
    const uint64_t cluster_bytes = uint64_t{bytes_per_sector(volume)} * sectors_per_cluster(volume);
    if (size_bytes <= cluster_bytes) {
        result.bytes_read = size_bytes;
        return result;
    }
    // While each cluster lies above the one before, none can be one passed
    // already: the clusters are marked only from the first step back, and
    // then those passed before it first, the chain walked again up to it.
    passed_clusters passed;
    bool marking = false;
    uint32_t cluster = first_cluster;
    for (;;) {
        result.bytes_read = std::min<uint64_t>(result.bytes_read + cluster_bytes, size_bytes);
        if (result.bytes_read == size_bytes)
            return result;
        const chain_step step = step_after(volume, dos, drive, cluster);
        if (step.end != file_end::size_reached) {
            result.end = step.end;
            return result;
        }
        if (!marking && step.next <= cluster) {
            marking = true;
            // The clusters up to here rose, so the walk again ends at cluster;
            // should the FAT read otherwise this time, the marks made stand.
            for (uint32_t again = first_cluster; again < cluster;) {
                passed.mark(again);
                const chain_step back = step_after(volume, dos, drive, again);
                if (back.end != file_end::size_reached || back.next <= again)
                    break;
                again = back.next;
            }
            passed.mark(cluster);
        }
        if (marking && !passed.mark(step.next)) {
            result.end = file_end::loop;
            return result;
        }
        cluster = step.next;
    }
}

file_read_result read_cluster_run(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                  uint32_t size_bytes, const file_sink& sink, uint64_t limit_bytes)
{
    file_read_result result;
    const uint64_t wanted = std::min<uint64_t>(size_bytes, limit_bytes);
    if (wanted == 0)
        return result;
    const uint32_t sector_bytes = bytes_per_sector(volume);
    const uint32_t cluster_sectors = sectors_per_cluster(volume);
    const uint32_t cluster_bytes = sector_bytes * cluster_sectors;
    const uint64_t last = uint64_t{first_cluster} + (uint64_t{size_bytes} + cluster_bytes - 1) / cluster_bytes - 1;
    if (!is_data_cluster(volume.layout, first_cluster) || last > UINT32_MAX ||
        !is_data_cluster(volume.layout, static_cast<uint32_t>(last))) {
        result.end = file_end::out_of_range;
        return result;
    }
    const uint32_t piece_clusters =
        std::max<uint32_t>(1, std::min<uint32_t>(largest_file_piece / cluster_bytes, 0xFFFF / cluster_sectors));
    std::vector<uint8_t> piece;
    for (uint32_t run_first = first_cluster; result.bytes_read < wanted; run_first += piece_clusters) {
        const uint64_t run_bytes =
            std::min<uint64_t>(uint64_t{piece_clusters} * cluster_bytes, wanted - result.bytes_read);
        const auto sectors = static_cast<uint16_t>((run_bytes + sector_bytes - 1) / sector_bytes);
        piece.resize(size_t{sectors} * sector_bytes);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const auto first_sector = static_cast<uint32_t>(cluster_first_sector(volume.layout, run_first));
        const disk_result read = read_volume_sectors(volume, dos, drive, first_sector, sectors, piece);
        if (!read.ok) {
            result.end = file_end::read_error;
            result.error_value = read.error_value;
            return result;
        }
        result.bytes_read += run_bytes;
        if (!sink(std::span<const uint8_t>(piece.data(), run_bytes))) {
            result.end = file_end::sink_stopped;
            return result;
        }
    }
    return result;
}
