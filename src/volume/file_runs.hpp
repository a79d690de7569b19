// A file's bytes through its FAT chain, run by run: the clusters that follow
// one another on the disk come in one read, and what stopped the chain
// comes back as data, for the front ends that read what files hold.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "dos/dos_services.hpp"
#include "volume/volume_geometry.hpp"

// Why the bytes of a file ended.
enum class file_end : uint8_t {
    size_reached,  // every byte of the size (or of the limit asked for) was handed over
    end_mark,      // the chain ended before the size
    free_cluster,  // the chain ran into a free cluster
    bad_cluster,   // the chain ran into a cluster marked bad
    loop,          // the chain came back to a cluster it had passed
    out_of_range,  // a cluster number outside the data area, the first cluster included
    read_error,    // an absolute read failed
    sink_stopped,  // the sink asked for no more
};

// "end of chain", "free cluster", ...
std::string_view file_end_words(file_end end);

struct file_read_result {
    file_end end = file_end::size_reached;
    uint64_t bytes_read = 0;   // handed to the sink
    uint16_t error_value = 0;  // of the failed read
};

// Handed the bytes in order, one call per piece; returns false for no more.
using file_sink = std::function<bool(std::span<const uint8_t> bytes)>;

// A piece is one absolute read of clusters next to one another in the chain
// and on the disk, at most this many bytes (or one cluster, when a cluster is larger).
constexpr uint32_t largest_file_piece = 1 << 20;

// The bytes of the file whose entry names first_cluster and size_bytes, up to
// limit_bytes of them, the last piece cut to what is asked (in whole sectors
// read). A size of 0 hands nothing over and ends size_reached. On FAT32 the
// FAT windows the chain needs are read as it goes.
[[nodiscard]] file_read_result read_file_runs(volume_state& volume, dos_state& dos, uint8_t drive,
                                              uint32_t first_cluster, uint32_t size_bytes, const file_sink& sink,
                                              uint64_t limit_bytes = UINT64_MAX);

// The first limit_bytes of the same file (or all of a smaller one), for a
// header: read into room, which only grows, so that one room serves file
// after file without being cleared. The bytes are room's first bytes_read;
// no piece is handed on.
[[nodiscard]] file_read_result read_file_start(volume_state& volume, dos_state& dos, uint8_t drive,
                                               uint32_t first_cluster, uint32_t size_bytes, uint32_t limit_bytes,
                                               std::vector<uint8_t>& room);
// The same through a view of the drive's sectors taken once for many files
// (drive_sectors_of with the form volume reads through).
[[nodiscard]] file_read_result read_file_start(volume_state& volume, dos_state& dos, const drive_sectors& sectors,
                                               uint32_t first_cluster, uint32_t size_bytes, uint32_t limit_bytes,
                                               std::vector<uint8_t>& room);

// The chain of the same file followed without reading its clusters: how many
// of its bytes the chain holds (bytes_read, up to the size) and what stopped it.
[[nodiscard]] file_read_result follow_file_chain(volume_state& volume, dos_state& dos, uint8_t drive,
                                                 uint32_t first_cluster, uint32_t size_bytes);

// The bytes of a deleted file, whose chain is gone: the clusters from
// first_cluster on, one after another on the disk, for size_bytes (up to
// limit_bytes of them), read in pieces as read_file_runs reads a run. Ends
// out_of_range when the run leaves the data area, and then nothing is read.
[[nodiscard]] file_read_result read_cluster_run(volume_state& volume, dos_state& dos, uint8_t drive,
                                                uint32_t first_cluster, uint32_t size_bytes, const file_sink& sink,
                                                uint64_t limit_bytes = UINT64_MAX);
