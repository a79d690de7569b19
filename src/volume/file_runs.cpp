// Reading a file's clusters: the chain is followed entry by entry, the
// clusters that lie next to one another are read together.
#include "volume/file_runs.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fat/fat_entries.hpp"

namespace {

// The clusters a chain has passed, a bit each, in blocks of 65,536 made when
// first touched: a file passes few of a FAT32 volume's millions.
struct passed_clusters {
    std::unordered_map<uint32_t, std::vector<bool>> blocks;
    // Marks cluster; false when it was marked already.
    bool mark(uint32_t cluster)
    {
        std::vector<bool>& block = blocks[cluster / 65536];
        if (block.empty())
            block.assign(65536, false);
        if (block[cluster % 65536])
            return false;
        block[cluster % 65536] = true;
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
    // An entry past the FAT's end reads as the chain's end, as the scan reads it.
    const std::optional<uint32_t> entry = stored_fat_entry(volume, dos, drive, cluster);
    if (!entry)
        return {0, file_end::end_mark};
    const uint32_t bad = bad_cluster_mark(volume.fat_bits);
    if (*entry == 0)
        return {0, file_end::free_cluster};
    if (*entry == bad)
        return {0, file_end::bad_cluster};
    if (*entry > bad)
        return {0, file_end::end_mark};
    if (!is_data_cluster(volume, *entry))
        return {0, file_end::out_of_range};
    return {*entry, file_end::size_reached};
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

file_read_result read_file_runs(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                uint32_t size_bytes, const file_sink& sink, uint64_t limit_bytes)
{
    file_read_result result;
    const uint64_t wanted = std::min<uint64_t>(size_bytes, limit_bytes);
    if (wanted == 0)
        return result;
    if (!is_data_cluster(volume, first_cluster)) {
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
    std::vector<uint8_t> piece;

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
        piece.resize(size_t{sectors} * sector_bytes);
        // A data cluster lies inside the volume, so its sectors are 32-bit numbers.
        const uint32_t first_sector = (run_first - 2) * cluster_sectors + volume.first_data_sector;
        const disk_result read = read_volume_sectors(volume, dos, drive, first_sector, sectors, piece);
        if (!read.ok) {
            result.end = file_end::read_error;
            result.error_value = read.error_value;
            return result;
        }
        if (!sink(std::span<const uint8_t>(piece.data(), run_bytes))) {
            result.bytes_read += run_bytes;
            result.end = file_end::sink_stopped;
            return result;
        }
        result.bytes_read += run_bytes;
        if (pending == 0)
            break;
        run_first = pending;
        run_clusters = 1;
    }
    result.end = result.bytes_read < wanted ? stop : file_end::size_reached;
    return result;
}

file_read_result follow_file_chain(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                   uint32_t size_bytes)
{
    file_read_result result;
    if (size_bytes == 0)
        return result;
    if (!is_data_cluster(volume, first_cluster)) {
        result.end = file_end::out_of_range;
        return result;
    }
    const uint64_t cluster_bytes = uint64_t{bytes_per_sector(volume)} * sectors_per_cluster(volume);
    passed_clusters passed;
    passed.mark(first_cluster);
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
        if (!passed.mark(step.next)) {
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
    if (!is_data_cluster(volume, first_cluster) || last > UINT32_MAX ||
        !is_data_cluster(volume, static_cast<uint32_t>(last))) {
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
        const uint32_t first_sector = (run_first - 2) * cluster_sectors + volume.first_data_sector;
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
