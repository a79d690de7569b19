// Reads of a mapped container: runs of stored stretches straight from the
// file, zeros filled in, the rest through the library.
#include "host/media/mapped_source.hpp"

#include <algorithm>
#include <cassert>

// Splits a read into the stretches the table locates, and gathers stored ones that adjoin in the
// file into a pending run, read only when a stretch that can't join it arrives or the loop ends. A
// false return may leave part of the buffer already written. Table lookups can go through the
// block cache below, which keeps what it reads from the file.
bool mapped_source::read_at(uint64_t offset, std::span<uint8_t> into) const
{
    const uint64_t disk_size = size_bytes();
    if (offset > disk_size || into.size() > disk_size - offset)
        return false;
    // Stored stretches that follow each other in the file too are one read.
    const file_source* run_file = nullptr;
    uint64_t run_file_offset = 0;
    size_t run_start = 0, run_length = 0;
    const auto read_run = [&] {
        const bool read = run_length == 0 || run_file->read_at(run_file_offset, into.subspan(run_start, run_length));
        run_length = 0;
        return read;
    };
    size_t done = 0;
    while (done < into.size()) {
        const std::optional<disk_stretch> stretch = table->locate(offset + done);
        if (!stretch)
            return false;
        // A stretch of length zero would never advance done, and the loop would not end.
        assert(stretch->length > 0);
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(into.size() - done, stretch->length));
        if (stretch->kind == stretch_kind::stored) {
            const file_source& file = *stretch->file;
            if (stretch->file_offset > file.size || piece > file.size - stretch->file_offset)
                return false;  // past the file's end: a table that points there is damaged
            // Stretches of 4096 bytes at file offsets 8192 and 12288 join, since 8192 + 4096 =
            // 12288.
            if (run_length > 0 && run_file == &file && run_file_offset + run_length == stretch->file_offset) {
                run_length += piece;
            } else {
                if (!read_run())
                    return false;
                run_file = &file;
                run_file_offset = stretch->file_offset;
                run_start = done;
                run_length = piece;
            }
        } else {
            // Ends the run, which must fill one unbroken part of the buffer; a later stretch could
            // adjoin it in the file but not there.
            if (!read_run())
                return false;
            const std::span<uint8_t> part = into.subspan(done, piece);
            if (stretch->kind == stretch_kind::zeros)
                std::fill(part.begin(), part.end(), uint8_t{0});
            else if (!library->read_at(offset + done, part))
                return false;
        }
        done += piece;
    }
    return read_run();
}

// The pointer holds until a later miss finds the map full and clears it. Blocks are keyed by
// offset alone, so one object must serve one file, with the same length for an offset each time.
const uint8_t* table_blocks::block_at(const file_source& file, uint64_t file_offset, size_t length) const
{
    if (const auto found = kept.find(file_offset); found != kept.end())
        return found->second.data();
    if (kept.size() >= max_blocks)
        kept.clear();
    std::vector<uint8_t> block(length);
    if (!file.read_at(file_offset, block))
        return nullptr;
    return kept.emplace(file_offset, std::move(block)).first->second.data();
}
