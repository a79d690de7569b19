// The directory tree loader: the whole tree of a volume read into one arena
// as entry lists, depth-first, each subdirectory entry linked to its list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_services.hpp"
#include "pc/zeroed_allocator.hpp"
#include "volume/entry_lists.hpp"
#include "volume/volume_geometry.hpp"

// The arena's first size, kept on purpose; it grows past it for larger trees.
constexpr uint32_t initial_arena_size = 148976;
// Directories deeper than this are not read: DOS paths of at most 64
// characters reach no further than 32 levels.
constexpr uint16_t max_scan_level = 32;
// Deep enough for any volume: every directory read takes a cluster of its
// own, and the records one level below the deepest still get their level.
constexpr uint16_t every_level = 0xFFFE;

// What a scan reads, beyond what the browser needs.
struct scan_options {
    uint16_t deepest_level = max_scan_level;  // directories below it get a list of the terminator alone
    table_types tables;
    // Keep the long name of each directory and table that has a whole
    // long-name chain, and the case flags of each that has none; without it
    // the scan doesn't look at long-name slots.
    bool long_names = false;
    // The arena's offsets are 32-bit, so it ends here: a directory whose
    // next read would take it further ends there, as at the end of its chain.
    uint64_t arena_limit = UINT32_MAX;
    // Keep deleted entries too: the deleted files that are tables, and the
    // deleted directories whose first cluster is free and still holds "." and
    // ".." pointing where they should, read as far as their entries go.
    bool deleted = false;
};

// A deleted entry the scan kept (scan_options.deleted): a deleted file or
// directory, or an entry inside a deleted directory.
struct deleted_record {
    uint32_t record = 0;                // its arena offset
    bool name_lost_first = false;       // the deleted mark took the place of its name's first byte
    bool first_from_long_name = false;  // which is back in the record, from its long name's slots
};

// The clusters read in a scan, one bit each, kept in blocks of 65,536 that
// are made when first touched: a FAT32 volume can number 268 million
// clusters, of which a scan reads a few.
struct cluster_marks {
    // A bit per cluster, in blocks of 65,536 clusters made as first needed.
    std::vector<std::vector<uint64_t>> blocks;
    uint32_t count = 0;
    void reset(uint32_t cluster_count)
    {
        blocks.assign(size_t{cluster_count} / 65536 + 1, {});
        count = cluster_count;
    }
    // Marks cluster; false when it was marked already. It must be below the count given to reset.
    bool mark(uint32_t cluster)
    {
        std::vector<uint64_t>& block = blocks[cluster / 65536];
        if (block.empty()) {
            // A block holds as many clusters as the volume has from its first on, up to 65,536.
            const uint32_t block_first = cluster / 65536 * 65536;
            block.assign((std::min<uint32_t>(count - block_first, 65536) + 63) / 64, 0);
        }
        uint64_t& word = block[cluster % 65536 / 64];
        const uint64_t bit = uint64_t{1} << (cluster % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }
    // Gives back a marked cluster that turned out not to be read after all.
    void unmark(uint32_t cluster) { blocks[cluster / 65536][cluster % 65536 / 64] &= ~(uint64_t{1} << (cluster % 64)); }
};

struct tree_scan {
    // Starts out zero and grows zero-filled; from calloc, so the bytes a scan
    // never reaches are never cleared or touched.
    std::vector<uint8_t, zeroed_allocator<uint8_t>> tree_buffer;
    uint32_t tree_free = 0;
    uint16_t scan_level = 0;
    uint32_t dirs_read = 0;
    uint32_t directories_cut = 0;  // read only in part, or not at all, for the arena was full
    cluster_marks cluster_read;    // each directory cluster is read once per scan
    // Where each entry list begins, in arena order; a list ends where the
    // next begins, the last at tree_free.
    std::vector<uint32_t> list_starts;
    // The long names kept (scan_options.long_names), by the arena offset of
    // their record, in arena order.
    std::vector<std::pair<uint32_t, std::string>> long_names;
    // The same for the records without a long name whose 8.3 name Windows
    // shows in lower case: their case_flag bits.
    std::vector<std::pair<uint32_t, uint8_t>> lower_case_names;
    // The deleted entries kept (scan_options.deleted), in arena order. A
    // record whose first byte came back from its long name holds it; one
    // whose first byte is lost holds the deleted mark.
    std::vector<deleted_record> deleted_records;
    sort_scratch sort_room;  // reused by every directory's prune and sort
    // The front end asked to stop: the scan ended at its next read, with
    // directories still unread, and no tree is built from it.
    bool stopped = false;
};

// The long name of the record at offset, or null.
const std::string* long_name_of(const tree_scan& scan, uint32_t record);
// What the scan knows of the record at offset as a deleted entry, or null for a live one.
const deleted_record* deleted_record_of(const tree_scan& scan, uint32_t record);
// The case_flag bits of the record at offset that has no long name, or 0.
uint8_t case_flags_of(const tree_scan& scan, uint32_t record);

// What a front end hears of a scan while it runs, and how it ends one
// early. The browser shows the count and stops on a signal; a listing
// leaves both as they are.
struct scan_progress {
    virtual ~scan_progress() = default;
    // A subdirectory is about to be read; count of them so far, this one included.
    virtual void directories_read(uint32_t /*count*/) {}
    // Asked before each read: once true, nothing more is read and scan.stopped is set.
    virtual bool stop_requested() { return false; }
};

// Opens the volume of drive and reads its whole tree into scan.
[[nodiscard]] open_result read_volume(uint8_t drive, volume_state& volume, tree_scan& scan, dos_state& dos,
                                      scan_progress& progress, const scan_options& options = {});
