// A file's bytes through its chain: which reads it makes, what it hands
// over, and what stops a damaged chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "volume/file_runs.hpp"

namespace {

// Each cluster of the file holds its own number in every byte.
fat_image numbered_file(fat_image image, uint32_t size, const std::vector<uint32_t>& chain)
{
    // The image is taken by value, so the caller's own image stays as it was. The chain may be
    // shorter than the size asks for, which some of the damage tests rely on.
    add_file(image, "\\T.DB", size);
    place_chain(image, "\\T.DB", chain);
    // Computed from the image's geometry, so a test that wants larger clusters must set
    // sectors_per_cluster before it calls this.
    const uint32_t cluster_bytes = uint32_t{image.geometry.bytes_per_sector} * image.geometry.sectors_per_cluster;
    // Whole clusters are filled, including the part past the file's size, so a read that isn't cut
    // to the size shows up as extra bytes. The number is kept modulo 256: cluster 300 holds 44, so
    // clusters 256 apart can't be told apart by their bytes.
    for (const uint32_t cluster : chain)
        patch_bytes(image, cluster_offset(image, cluster),
                    std::vector<uint8_t>(cluster_bytes, static_cast<uint8_t>(cluster)));
    return image;
}

// Opens the image as drive C and reads one file on construction, keeping all a test compares: the
// joined bytes, the size of each piece as it was handed over, the result and the read log. A size
// of 0 opens the volume without reading, which leaves it ready for follow_file_chain.
struct opened {
    dos_state dos;
    volume_state volume;
    std::vector<uint8_t> bytes;
    std::vector<size_t> pieces;
    file_read_result result;

    opened(const fat_image& image, uint32_t first, uint32_t size, uint64_t limit = UINT64_MAX)
    {
        map_bytes(dos, 'C', build_or_fail(image));
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and can't
        // be used in a constructor.
        EXPECT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
        // Drops the reads that opening made, so the log holds only those made for the file.
        dos.read_log.clear();
        result = read_file_runs(
            volume, dos, 2, first, size,
            [&](std::span<const uint8_t> piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                pieces.push_back(piece.size());
                return true;
            },
            limit);
    }
};

// The bytes a file of these clusters holds, cut to size.
std::vector<uint8_t> expected_bytes(const std::vector<uint32_t>& chain, uint32_t cluster_bytes, size_t size)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t cluster : chain)
        bytes.insert(bytes.end(), cluster_bytes, static_cast<uint8_t>(cluster));
    // The size must not exceed the chain's bytes, or resize would pad the expectation with zeros.
    bytes.resize(size);
    return bytes;
}

TEST(ReadFileRuns, AFragmentedChainComesInOneReadPerRunCutToTheSize)
{
    // Three runs: 10-12, 20-21 and 5-9. The last lies before the others on the disk, so reads must
    // follow the chain and not the order of the clusters.
    const std::vector<uint32_t> chain{10, 11, 12, 20, 21, 5, 6, 7, 8, 9};
    const opened file(numbered_file(make_fat12(), 5000, chain), 10, 5000);
    EXPECT_EQ(file.result.end, file_end::size_reached);
    EXPECT_EQ(file.result.bytes_read, 5000u);
    EXPECT_EQ(file.bytes, expected_bytes(chain, 512, 5000));
    // Runs of 3, 2 and 5 clusters of 512 bytes. The first two give 1536 + 1024 = 2560, which
    // leaves 5000 - 2560 = 2440 of the last run's 2560.
    EXPECT_EQ(file.pieces, (std::vector<size_t>{1536, 1024, 2440}));
    // Clusters are numbered from 2 and take one sector here, so cluster c lies at data + c - 2:
    // cluster 10 at data + 8, 20 at data + 18, 5 at data + 3.
    const uint32_t data = file.volume.layout.first_data_sector;
    // FAT12 holds its FAT whole: the three runs are the only reads, the last in whole sectors.
    EXPECT_EQ(file.dos.read_log, (std::vector<read_call>{{2, data + 8, 3}, {2, data + 18, 2}, {2, data + 3, 5}}));
}

TEST(ReadFileRuns, ADamagedChainHandsOverWhatWasThereAndSaysWhy)
{
    struct damage_case {
        const char* what;
        uint32_t cluster, value;  // the entry patched
        file_end end;
        uint64_t bytes;
    };
    // A patched entry says only what follows its cluster, so that cluster still counts. With entry
    // 11 damaged, clusters 10 and 11 give 1024 bytes; with entry 10 damaged, cluster 10 alone
    // gives 512.
    constexpr damage_case cases[] = {
        {"end mark before the size", 11, 0xFFF, file_end::end_mark, 1024},
        {"free cluster", 11, 0, file_end::free_cluster, 1024},
        {"bad cluster", 10, 0xFF7, file_end::bad_cluster, 512},
        {"loop back to the first", 12, 10, file_end::loop, 1536},
        {"loop onto itself", 10, 10, file_end::loop, 512},
        {"reserved value", 10, 0xFF0, file_end::out_of_range, 512},
        {"past the data area", 10, 0xF00, file_end::out_of_range, 512},
    };
    const std::vector<uint32_t> chain{10, 11, 12, 13};
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = numbered_file(make_fat12(), 2048, chain);
        patch_fat_entry(image, c.cluster, c.value);
        const opened file(image, 10, 2048);
        EXPECT_EQ(file.result.end, c.end);
        EXPECT_EQ(file.result.bytes_read, c.bytes);
        EXPECT_EQ(file.bytes, expected_bytes(chain, 512, c.bytes));
        // Following the chain alone finds the same, reading no cluster.
        opened unread(image, 10, 0);
        const file_read_result followed = follow_file_chain(unread.volume, unread.dos, 2, 10, 2048);
        EXPECT_EQ(followed.end, c.end);
        EXPECT_EQ(followed.bytes_read, c.bytes);
        // The log was cleared after opening and the read of size 0 added nothing, so an entry here
        // could come only from following the chain.
        EXPECT_TRUE(unread.dos.read_log.empty());
    }
}

TEST(ReadFileRuns, AChainThatStepsBackLoopsOnlyWhereItMeetsAClusterPassedBefore)
{
    struct step_back_case {
        const char* what;
        std::vector<uint32_t> chain;
        uint32_t size;
        uint32_t patched, value;  // a FAT entry patched after the chain is placed; 0: none
        file_end end;
        uint64_t bytes;
    };
    // A size of 2560 asks for a fifth cluster, so the chain 10, 11, 5, 6 has to look at entry 6
    // and meets the loop after 4 * 512 = 2048 bytes. With a size of 2048 the file is complete at
    // cluster 6, and the size is reported rather than the chain's end.
    const step_back_case cases[] = {
        {"back to clusters never passed", {10, 11, 5, 6}, 2048, 0, 0, file_end::size_reached, 2048},
        {"forward jumps, then back to the first", {10, 20, 30}, 2048, 30, 10, file_end::loop, 1536},
        {"back, then onto one passed before the step back", {10, 11, 5, 6}, 2560, 6, 11, file_end::loop, 2048},
        {"back, then onto one passed after it", {10, 11, 5, 6}, 2560, 6, 5, file_end::loop, 2048},
        {"back twice, never meeting itself", {30, 31, 20, 21, 10}, 2560, 0, 0, file_end::size_reached, 2560},
    };
    for (const step_back_case& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = numbered_file(make_fat12(), c.size, c.chain);
        // 0 can stand for no patch because data clusters start at 2.
        if (c.patched != 0)
            patch_fat_entry(image, c.patched, c.value);
        opened unread(image, c.chain.front(), 0);
        const file_read_result followed = follow_file_chain(unread.volume, unread.dos, 2, c.chain.front(), c.size);
        EXPECT_EQ(followed.end, c.end);
        EXPECT_EQ(followed.bytes_read, c.bytes);
        // Reading the file meets the same end after the same bytes.
        const opened file(image, c.chain.front(), c.size);
        EXPECT_EQ(file.result.end, c.end);
        EXPECT_EQ(file.result.bytes_read, c.bytes);
    }
}

TEST(ReadFileRuns, AFirstClusterOutsideTheDataAreaReadsNothing)
{
    // 0 and 1 lie below the first data cluster, and 5000 is more than any FAT12 volume can number.
    for (const uint32_t first : {0u, 1u, 5000u}) {
        SCOPED_TRACE(first);
        const opened file(numbered_file(make_fat12(), 512, {10}), first, 512);
        EXPECT_EQ(file.result.end, file_end::out_of_range);
        EXPECT_TRUE(file.dos.read_log.empty());
    }
    // An empty file has nothing to read, whatever its cluster says.
    const opened empty(make_fat12(), 0, 0);
    EXPECT_EQ(empty.result.end, file_end::size_reached);
    EXPECT_TRUE(empty.dos.read_log.empty());
}

TEST(ReadFileRuns, ALimitReadsOnlyTheSectorsItNeeds)
{
    fat_image image = make_fat16();
    // Clusters of 4096 bytes, so that a read of whole clusters would differ from one of just the
    // sectors needed.
    image.geometry.sectors_per_cluster = 8;
    const std::vector<uint32_t> chain{40, 41};
    const opened file(numbered_file(image, 8192, chain), 40, 8192, 700);
    // The limit of 700 counts as the size here: reaching it is a normal end, though the file has
    // 8192 bytes.
    EXPECT_EQ(file.result.end, file_end::size_reached);
    EXPECT_EQ(file.bytes, expected_bytes(chain, 4096, 700));
    ASSERT_EQ(file.dos.read_log.size(), 1u);
    // 700 bytes need two sectors, 1024 bytes, out of the cluster's eight; the sink still gets only
    // 700.
    EXPECT_EQ(file.dos.read_log[0].count, 2u);
}

TEST(ReadFileRuns, AFat32ChainReadsItsFatAsItGoes)
{
    const std::vector<uint32_t> chain{100, 101, 300};
    const opened file(numbered_file(make_fat32(), 1500, chain), 100, 1500);
    EXPECT_EQ(file.result.end, file_end::size_reached);
    EXPECT_EQ(file.bytes, expected_bytes(chain, 512, 1500));
    // Clusters 100 and 101 form one run of 1024 bytes, and cluster 300 gives the remaining 1500 -
    // 1024 = 476.
    EXPECT_EQ(file.pieces, (std::vector<size_t>{1024, 476}));
}

TEST(ReadFileRuns, TheSinkCanStopTheRead)
{
    dos_state dos;
    volume_state volume;
    // Clusters 10 and 20 aren't adjacent, so they make two runs, and a read that ignored the
    // sink's answer would call it a second time.
    map_bytes(dos, 'C', build_or_fail(numbered_file(make_fat12(), 2048, {10, 20})));
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    int calls = 0;
    const file_read_result result = read_file_runs(volume, dos, 2, 10, 2048, [&](std::span<const uint8_t>) {
        ++calls;
        return false;
    });
    EXPECT_EQ(result.end, file_end::sink_stopped);
    EXPECT_EQ(calls, 1);
    // The piece on which the sink stopped is counted as read.
    EXPECT_EQ(result.bytes_read, 512u);
}

// A header read: one room for file after file, never cleared, so a shorter
// read after a longer one must say how much of it is this file's.
TEST(ReadFileStart, OneRoomServesFileAfterFileWithOnlyTheSectorsWanted)
{
    const std::vector<uint32_t> chain{10, 11, 20, 21};
    fat_image image = numbered_file(make_fat12(), 2000, chain);
    add_file(image, "\\SHORT.DB", 300);
    place_chain(image, "\\SHORT.DB", {30});
    // Filled past the file's 300 bytes with its own number, which differs from those of the first
    // file's clusters, so leftovers in the room can be told from this file's bytes.
    patch_bytes(image, cluster_offset(image, 30), std::vector<uint8_t>(512, 30));
    dos_state dos;
    volume_state volume;
    map_bytes(dos, 'C', build_or_fail(image));
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    const uint32_t data = static_cast<uint32_t>(volume.layout.first_data_sector);
    // Starts empty: read_file_start has to make it large enough itself.
    std::vector<uint8_t> room;

    // 1,200 bytes: the first run whole, one sector of the second.
    dos.read_log.clear();
    file_read_result read = read_file_start(volume, dos, 2, 10, 2000, 1200, room);
    EXPECT_EQ(read.end, file_end::size_reached);
    ASSERT_EQ(read.bytes_read, 1200u);
    // Only the first bytes_read bytes are compared, as what lies behind them in the room isn't
    // promised. The ASSERT before it keeps the range inside what was read.
    EXPECT_EQ(std::vector(room.begin(), room.begin() + 1200), expected_bytes(chain, 512, 1200));
    // Clusters 10 and 11 give 1024 bytes; the 176 still wanted fit in the first sector of the run
    // at cluster 20, so cluster 21 isn't read.
    EXPECT_EQ(dos.read_log, (std::vector<read_call>{{2, data + 8, 2}, {2, data + 18, 1}}));

    // A file smaller than the limit: its own bytes, though the room held more.
    dos.read_log.clear();
    read = read_file_start(volume, dos, 2, 30, 300, 1200, room);
    EXPECT_EQ(read.end, file_end::size_reached);
    ASSERT_EQ(read.bytes_read, 300u);
    EXPECT_EQ(std::vector(room.begin(), room.begin() + 300), std::vector<uint8_t>(300, 30));
    EXPECT_EQ(dos.read_log, (std::vector<read_call>{{2, data + 28, 1}}));

    // A chain that ends early gives what it had and why it stopped.
    patch_fat_entry(image, 11, 0xFFF);
    map_bytes(dos, 'C', build_or_fail(image));
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    read = read_file_start(volume, dos, 2, 10, 2000, 1200, room);
    EXPECT_EQ(read.end, file_end::end_mark);
    // Less than the 1200 asked for, so a caller must go by bytes_read and not by the limit.
    EXPECT_EQ(read.bytes_read, 1024u);
}

}  // namespace
