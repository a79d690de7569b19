// Deleted entries inside the program: how a deleted file's run is judged,
// who holds an overwritten run, which deleted directories are still
// directories, and that --deleted reads nothing the plain listing doesn't.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/deleted_files.hpp"
#include "driver/listing.hpp"
#include "fat/little_endian.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"

namespace {

// A deleted entry as mdel leaves it: the first byte 0xE5, the size kept,
// and no chain in the FAT.
std::array<uint8_t, 32> deleted_entry(std::string_view name_ext, uint32_t cluster, uint32_t size, uint8_t attr = 0x20)
{
    std::array<uint8_t, 32> entry = make_raw_entry(name_ext, attr, cluster);
    entry[0] = 0xE5;
    store_le32(entry.data(), entry_field::file_size, size);
    return entry;
}

// The "." and ".." entries that begin a directory of the root on cluster.
std::vector<uint8_t> dot_entries_in_root(uint32_t cluster)
{
    std::vector<uint8_t> bytes;
    for (const auto& slot : {make_raw_entry(".          ", 0x10, cluster), make_raw_entry("..         ", 0x10, 0)})
        bytes.insert(bytes.end(), slot.begin(), slot.end());
    return bytes;
}

struct listed {
    int status;
    std::string out;
    std::string err;
};

listed list_deleted(program_fixture& f, list_format format = list_format::paths, bool deleted = true)
{
    listed result{};
    result.status = list_volume(f.p, format, result.out, result.err, {.deleted = deleted});
    return result;
}

TEST(DeletedFiles, ARunIsJudgedByTheFatAlone)
{
    struct run_case {
        const char* what;
        uint32_t cluster, size;
        deleted_state state;
        uint32_t claimed;
    };
    // A floppy of 512-byte clusters 2 to 2848; \LIVE.TXT holds 301, 401 is marked bad.
    const run_case cases[] = {
        {"no bytes and no cluster", 0, 0, deleted_state::recoverable, 0},
        {"bytes but no cluster", 0, 100, deleted_state::unknown, 0},
        {"a free run of three clusters", 200, 1500, deleted_state::recoverable, 0},
        {"the run's middle cluster in a live chain", 300, 1500, deleted_state::overwritten, 301},
        {"a bad cluster in the run", 400, 600, deleted_state::overwritten, 401},
        {"the run's last cluster past the data area", 2847, 1500, deleted_state::unknown, 0},
        {"a first cluster outside the data area", 1, 10, deleted_state::unknown, 0},
    };
    fat_image image = make_fat12();
    add_file(image, "\\LIVE.TXT", 10);
    place_chain(image, "\\LIVE.TXT", {301});
    patch_fat_entry(image, 401, 0xFF7);
    dos_state dos;
    map_bytes(dos, 'C', build_or_fail(image));
    volume_state volume;
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        const deleted_run run = judge_deleted_run(volume, dos, 2, c.cluster, c.size);
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.claimed_cluster, c.claimed);
    }
}

TEST(DeletedFiles, AnOverwrittenRunNamesTheLiveFileOrDirectoryWhoseChainHoldsIt)
{
    fat_image image = make_fat12();
    add_raw_entry(image, "\\", deleted_entry("?A      DB ", 300, 1536));
    add_raw_entry(image, "\\", deleted_entry("?B      DB ", 600, 1024));
    add_raw_entry(image, "\\", deleted_entry("?C      DB ", 700, 100));
    // A file whose chain enters ?A's run in its middle, a directory on ?B's
    // last cluster, and a chain no entry names on ?C's.
    add_file(image, "\\X\\FILE.TXT", 1024);
    place_chain(image, "\\X\\FILE.TXT", {500, 301});
    add_directory(image, "\\D");
    place_chain(image, "\\D", {601});
    patch_fat_entry(image, 700, 0xFFF);
    program_fixture f(image);
    const listed result = list_deleted(f);
    EXPECT_EQ(result.status, status_listed);
    EXPECT_EQ(result.out,
              "C:\\\n"
              "C:\\?A.DB  [deleted, overwritten by C:\\X\\FILE.TXT]\n"
              "C:\\?B.DB  [deleted, overwritten by C:\\D\\]\n"
              "C:\\?C.DB  [deleted, overwritten]\n"
              "C:\\D\\\n"
              "C:\\X\\\n");
}

// \ACC on cluster 50 holds a deleted directory OLD on cluster 200, which
// holds a deleted table; what OLD's cluster holds decides whether it is one.
TEST(DeletedFiles, ADeletedDirectoryIsListedOnlyWhileItsClusterStillHoldsIt)
{
    struct directory_case {
        const char* what;
        uint32_t dot, dot_dot;  // the clusters its "." and ".." name
        bool taken;             // its cluster is in a chain now
        bool listed;
    };
    const directory_case cases[] = {
        {"still a directory", 200, 50, false, true},
        {"its cluster in a chain since", 200, 50, true, false},
        {"\".\" naming another cluster", 201, 50, false, false},
        {"\"..\" naming another directory", 200, 0, false, false},
    };
    for (const directory_case& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        add_directory(image, "\\ACC");
        place_chain(image, "\\ACC", {50});
        add_raw_entry(image, "\\ACC", deleted_entry("?LD        ", 200, 0, 0x10));
        std::vector<uint8_t> cluster;
        for (const auto& slot : {make_raw_entry(".          ", 0x10, c.dot),
                                 make_raw_entry("..         ", 0x10, c.dot_dot), deleted_entry("?NSIDE  DB ", 300, 10)})
            cluster.insert(cluster.end(), slot.begin(), slot.end());
        patch_bytes(image, cluster_offset(image, 200), cluster);
        if (c.taken)
            patch_fat_entry(image, 200, 0xFFF);
        program_fixture f(image);
        const listed result = list_deleted(f);
        EXPECT_EQ(result.out,
                  c.listed ? "C:\\\nC:\\ACC\\\nC:\\ACC\\?LD\\  [deleted]\n"
                             "C:\\ACC\\?LD\\?NSIDE.DB  [deleted, recoverable]\n"
                           : "C:\\\nC:\\ACC\\\n");
    }
}

TEST(DeletedFiles, ADeletedDirectoryGoesOnInTheNextFreeClusterUntilItsEntriesEnd)
{
    // OLD's first cluster full: ".", ".." and 14 deleted files; its 17th entry, a table, in the next cluster.
    fat_image image = make_fat12();
    add_raw_entry(image, "\\", deleted_entry("?LD        ", 200, 0, 0x10));
    std::vector<uint8_t> clusters = dot_entries_in_root(200);
    for (int file = 0; file < 14; ++file) {
        const auto slot = deleted_entry("?ILE" + std::to_string(10 + file) + "  TXT", 0, 0);
        clusters.insert(clusters.end(), slot.begin(), slot.end());
    }
    const auto last = deleted_entry("?AST    DB ", 0, 0);
    clusters.insert(clusters.end(), last.begin(), last.end());
    patch_bytes(image, cluster_offset(image, 200), clusters);
    program_fixture f(image);
    EXPECT_EQ(list_deleted(f).out, "C:\\\nC:\\?LD\\  [deleted]\nC:\\?LD\\?AST.DB  [deleted, recoverable]\n");
}

TEST(DeletedFiles, ADeletedDirectoryHoldsNoMoreThanTheArenaHasRoomFor)
{
    // OLD's entries fill clusters 200 to 215, 8 KiB, and don't end; the arena may take 7,300 bytes.
    fat_image image = make_fat12();
    add_raw_entry(image, "\\", deleted_entry("?LD        ", 200, 0, 0x10));
    std::vector<uint8_t> clusters = dot_entries_in_root(200);
    for (int file = 100; clusters.size() < 16 * 512; ++file) {
        const auto slot = deleted_entry("?F" + std::to_string(file) + "   TXT", 0, 0);
        clusters.insert(clusters.end(), slot.begin(), slot.end());
    }
    patch_bytes(image, cluster_offset(image, 200), clusters);
    program_fixture f(image);
    constexpr uint64_t limit = 7300;
    f.p.scanning.arena_limit = limit;
    f.p.dos.read_log.clear();
    EXPECT_EQ(list_deleted(f).status, status_listed);
    const uint32_t first_data_sector = 33;
    uint64_t held = 0;
    for (const read_call& read : f.p.dos.read_log)
        if (read.first_sector >= first_data_sector + 198 && read.first_sector < first_data_sector + 214)
            held += uint64_t{read.count} * 512;
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, limit);
}

TEST(DeletedFiles, DeletedEntriesCostNoReadButThoseOfTheDeletedDirectories)
{
    fat_image image = worked_example();
    add_raw_entry(image, "\\STOCK", deleted_entry("?OVES   DB ", 900, 5000));
    add_raw_entry(image, "\\ACCOUNTS\\OLD", deleted_entry("?EDGER  DB ", 950, 700));
    add_raw_entry(image, "\\ACCOUNTS\\OLD", deleted_entry("?EDGER  PX ", 960, 700));
    const auto reads_of = [](const fat_image& volume, bool deleted) {
        program_fixture f(volume);
        f.p.dos.read_log.clear();
        const listed result = list_deleted(f, list_format::json, deleted);
        EXPECT_EQ(result.status, status_listed);
        std::vector<read_call> reads = f.p.dos.read_log;
        std::sort(reads.begin(), reads.end(), [](const read_call& a, const read_call& b) {
            return std::tie(a.drive, a.first_sector, a.count) < std::tie(b.drive, b.first_sector, b.count);
        });
        return reads;
    };
    const std::vector<read_call> plain = reads_of(image, false);
    EXPECT_EQ(reads_of(image, true), plain);

    // A deleted directory on cluster 1000 costs the one read of its cluster.
    add_raw_entry(image, "\\", deleted_entry("?LDER      ", 1000, 0, 0x10));
    std::vector<uint8_t> cluster;
    for (const auto& slot : {make_raw_entry(".          ", 0x10, 1000), make_raw_entry("..         ", 0x10, 0)})
        cluster.insert(cluster.end(), slot.begin(), slot.end());
    patch_bytes(image, cluster_offset(image, 1000), cluster);
    std::vector<read_call> with_directory = reads_of(image, true);
    const uint32_t first_data_sector = 33;
    const read_call directory_read{2, first_data_sector + 1000 - 2, 1};
    const auto at = std::find(with_directory.begin(), with_directory.end(), directory_read);
    ASSERT_NE(at, with_directory.end());
    with_directory.erase(at);
    EXPECT_EQ(with_directory, reads_of(image, false));
}

TEST(DeletedFiles, OnFat32TheRootIsAChainLikeAnyAndClustersHaveHighWords)
{
    // 140,000 one-sector clusters: a deleted directory on 70,000 (its ".."
    // 0, as for the root), a table in it, and a deleted table whose run the
    // root's own chain took since.
    fat_image image = make_fat32(140100);
    place_chain(image, "\\", {2, 300});
    add_raw_entry(image, "\\", deleted_entry("?LD        ", 70000, 0, 0x10));
    add_raw_entry(image, "\\", deleted_entry("?VERWR  DB ", 299, 1536));
    std::vector<uint8_t> cluster;
    for (const auto& slot : {make_raw_entry(".          ", 0x10, 70000), make_raw_entry("..         ", 0x10, 0),
                             deleted_entry("?NSIDE  DB ", 70010, 1000)})
        cluster.insert(cluster.end(), slot.begin(), slot.end());
    patch_bytes(image, cluster_offset(image, 70000), cluster);
    program_fixture f(image);
    const listed result = list_deleted(f);
    EXPECT_EQ(result.status, status_listed);
    EXPECT_EQ(result.out,
              "C:\\\n"
              "C:\\?VERWR.DB  [deleted, overwritten by C:\\]\n"
              "C:\\?LD\\  [deleted]\n"
              "C:\\?LD\\?NSIDE.DB  [deleted, recoverable]\n");
    const listed json = list_deleted(f, list_format::json);
    EXPECT_NE(json.out.find("\"name\":\"?NSIDE\",\"ext\":\"DB\",\"size\":1000,"), std::string::npos);
    EXPECT_NE(json.out.find("\"cluster\":70010,\"deleted\":true"), std::string::npos);
}

}  // namespace
