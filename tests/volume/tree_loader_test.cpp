// Reading a whole volume into the arena: order, levels, runs, and the
// damaged chains and directories that must not make the scan loop or read stale bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "volume/entry_lists.hpp"
#include "volume/tree_loader.hpp"

namespace {

// Every count the scan gives its progress, and a stop asked for once a
// number of directories has been read.
struct recorded_progress final : scan_progress {
    std::vector<uint32_t> counts;
    uint32_t stop_after = UINT32_MAX;
    uint32_t stop_looks = 0;  // how often the scan asked
    void directories_read(uint32_t count) override { counts.push_back(count); }
    bool stop_requested() override
    {
        ++stop_looks;
        return !counts.empty() && counts.back() >= stop_after;
    }
};

struct scanned {
    dos_state dos;
    volume_state volume;
    tree_scan scan;
    recorded_progress progress;
    open_result result;

    explicit scanned(const std::vector<uint8_t>& bytes, scan_options options = {}, uint32_t stop_after = UINT32_MAX)
    {
        map_bytes(dos, 'C', bytes);
        progress.stop_after = stop_after;
        result = read_volume(2, volume, scan, dos, progress, options);
    }

    uint32_t child_of(uint32_t entry) const
    {
        const uint8_t* b = scan.tree_buffer.data() + entry + child_list_offset;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    uint16_t level_of(uint32_t record) const { return load_le16(scan.tree_buffer.data(), record + entry_level_offset); }
    // Names (8 bytes, trimmed) of a list's records up to its terminator.
    std::vector<std::string> names(uint32_t list) const
    {
        std::vector<std::string> out;
        for (uint32_t r = list; scan.tree_buffer[r] != ' '; r += 32) {
            std::string name(reinterpret_cast<const char*>(scan.tree_buffer.data() + r), 8);
            out.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
        }
        return out;
    }
    // The record of the directory called name in the list.
    uint32_t find(uint32_t list, std::string_view name) const
    {
        for (uint32_t r = list; scan.tree_buffer[r] != ' '; r += 32)
            if (std::string_view(reinterpret_cast<const char*>(scan.tree_buffer.data() + r), name.size()) == name)
                return r;
        ADD_FAILURE() << "no entry " << name;
        return list;
    }
};

TEST(ReadVolume, ListsLieDepthFirstWithTheirLevels)
{
    fat_image image = make_fat12();
    add_directory(image, "\\A\\A1");
    add_directory(image, "\\B");
    add_file(image, "\\A\\A1\\DEEP.DB");
    scanned s(build_or_fail(image));
    ASSERT_EQ(s.result.outcome, open_outcome::opened);

    const uint32_t a = s.find(0, "A"), b = s.find(0, "B");
    const uint32_t a_list = s.child_of(a), b_list = s.child_of(b);
    const uint32_t a1_list = s.child_of(s.find(a_list, "A1"));
    EXPECT_LT(0u, a_list);
    EXPECT_LT(a_list, a1_list);
    EXPECT_LT(a1_list, b_list);
    EXPECT_EQ(s.names(a1_list), std::vector<std::string>{"DEEP"});
    EXPECT_EQ(s.level_of(a), 0);
    EXPECT_EQ(s.level_of(a_list), 1);
    EXPECT_EQ(s.level_of(a1_list), 2);
    EXPECT_EQ(s.level_of(a1_list + 32), 2);  // the terminator carries its list's level
    EXPECT_EQ(s.level_of(b_list), 1);
    EXPECT_EQ(s.scan.dirs_read, 3u);
    EXPECT_EQ(s.scan.scan_level, 0);
    EXPECT_EQ(s.progress.counts, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(s.scan.tree_free, b_list + 32);
}

TEST(ReadVolume, AStopEndsTheScanBeforeTheNextDirectory)
{
    fat_image image = make_fat12();
    add_directory(image, "\\A\\A1");
    add_directory(image, "\\B");
    // Asked to stop once two directories have been read: B is never read.
    scanned s(build_or_fail(image), {}, 2);
    ASSERT_EQ(s.result.outcome, open_outcome::opened);
    EXPECT_TRUE(s.scan.stopped);
    EXPECT_EQ(s.progress.counts, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s.scan.dirs_read, 2u);
    EXPECT_EQ(s.dos.read_log.size(), 5u);  // boot sector, FAT, root, A, A1
}

TEST(ReadVolume, RootWithoutSubdirectoriesShowsNoCount)
{
    fat_image image = make_fat12();
    add_file(image, "\\MAIN.DB");
    scanned s(build_or_fail(image));
    EXPECT_EQ(s.scan.dirs_read, 0u);
    EXPECT_TRUE(s.progress.counts.empty());
    EXPECT_EQ(s.dos.read_log.size(), 3u);  // boot sector, FAT, root
}

// A directory is read run by run, each run in pieces that double from one
// sector, up to the piece that holds its end mark (the first slot of first
// byte 0): the sectors behind it are never read, and an entry left behind
// the mark is never listed, read or not.
TEST(ReadVolume, DirectoriesAreReadUpToTheirEndMark)
{
    struct read_case {
        const char* what;
        int tables;
        // Each read of the directory: its first sector from the data area's start, and its count.
        std::vector<std::pair<uint32_t, uint16_t>> reads;
    };
    const read_case cases[] = {
        // 102 slots and the mark: sector 6, the first of the second run.
        {"the mark in the second run", 100, {{10, 1}, {11, 2}, {13, 3}, {20, 2}}},
        {"the mark in the first sector", 3, {{10, 1}}},
        // 22 slots and the mark: sector 1.
        {"the mark in the second piece", 20, {{10, 1}, {11, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        image.geometry.sectors_per_cluster = 2;
        add_directory(image, "\\STOCK");
        for (int i = 0; i < c.tables; ++i)
            add_file(image, "\\STOCK\\T" + std::to_string(1000 + i) + ".DB");
        place_chain(image, "\\STOCK", {7, 8, 9, 12});
        std::vector<uint8_t> bytes = build_or_fail(image);
        // A table's entry in the chain's last slot, behind every mark.
        const fat_layout layout = layout_of(image.geometry);
        const size_t last_slot = (size_t{layout.volume.first_data_sector} + (12 - 2) * 2 + 2) * 512 - 32;
        std::copy_n("GHOST   DB \x20", 12, bytes.begin() + static_cast<std::ptrdiff_t>(last_slot));

        scanned s(bytes);
        ASSERT_EQ(s.result.outcome, open_outcome::opened);
        std::vector<std::pair<uint32_t, uint16_t>> reads;
        for (size_t i = 3; i < s.dos.read_log.size(); ++i)
            reads.emplace_back(static_cast<uint32_t>(s.dos.read_log[i].first_sector - s.volume.layout.first_data_sector),
                               s.dos.read_log[i].count);
        EXPECT_EQ(reads, c.reads);
        const std::vector<std::string> names = s.names(s.child_of(s.find(0, "STOCK")));
        ASSERT_EQ(names.size(), size_t(c.tables));
        EXPECT_EQ(names.back(), "T" + std::to_string(1000 + c.tables - 1));
    }
}

TEST(ReadVolume, ReadsLongFragmentedDirectoriesInFull)
{
    fat_image image = make_fat12();
    add_directory(image, "\\BIG");
    for (int i = 0; i < 470; ++i)  // 472 slots with "." and "..": 30 one-sector clusters
        add_file(image, "\\BIG\\T" + std::to_string(1000 + i) + ".DB");
    std::vector<uint32_t> chain;
    for (uint16_t c = 100; chain.size() < 30; c = static_cast<uint16_t>(c + 2))
        chain.push_back(c);
    place_chain(image, "\\BIG", chain);
    scanned s(build_or_fail(image));
    EXPECT_EQ(s.names(s.child_of(s.find(0, "BIG"))).size(), 470u);
    EXPECT_EQ(s.dos.read_log.size(), 3u + 30u);
}

TEST(ReadVolume, LoopingChainsEndAtTheirLastSoundCluster)
{
    struct loop_case {
        const char* what;
        uint16_t link_from, link_to;
        size_t reads;  // of the directory
    };
    constexpr loop_case cases[] = {
        {"a cluster linked to itself", 7, 7, 1},
        {"a loop of two", 8, 7, 1},
        {"a link past the data area", 8, 4000, 1},
        {"a bad-cluster mark", 8, 0xFF7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        add_directory(image, "\\LOOP");
        add_file(image, "\\LOOP\\KEEP.DB");
        place_chain(image, "\\LOOP", {7, 8});
        patch_fat_entry(image, c.link_from, c.link_to);
        scanned s(build_or_fail(image));
        ASSERT_EQ(s.dos.read_log.size(), 3u + c.reads);
        std::set<uint16_t> firsts;
        for (const read_call& call : s.dos.read_log)
            EXPECT_TRUE(firsts.insert(call.first_sector).second);
        EXPECT_EQ(s.names(s.child_of(s.find(0, "LOOP"))), std::vector<std::string>{"KEEP"});
    }
}

TEST(ReadVolume, DamagedDirectoryEntriesGetAnEmptyList)
{
    fat_image image = make_fat12();
    add_directory(image, "\\A\\B");
    add_file(image, "\\A\\B\\REAL.DB");
    const uint16_t a_cluster = 2, b_cluster = 3;  // the builder places A, then B
    add_raw_entry(image, "\\", make_raw_entry("ZERO", directory_attr, 0));
    add_raw_entry(image, "\\", make_raw_entry("ONE", directory_attr, 1));
    add_raw_entry(image, "\\", make_raw_entry("FAR", directory_attr, 5000));
    add_raw_entry(image, "\\A\\B", make_raw_entry("PARENT", directory_attr, a_cluster));
    add_raw_entry(image, "\\A\\B", make_raw_entry("SELF", directory_attr, b_cluster));
    scanned s(build_or_fail(image));
    ASSERT_EQ(s.result.outcome, open_outcome::opened);
    for (const char* name : {"ZERO", "ONE", "FAR"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(s.names(s.child_of(s.find(0, name))).empty());
    }
    const uint32_t b_list = s.child_of(s.find(s.child_of(s.find(0, "A")), "B"));
    EXPECT_EQ(s.names(b_list), (std::vector<std::string>{"PARENT", "SELF", "REAL"}));
    EXPECT_TRUE(s.names(s.child_of(s.find(b_list, "PARENT"))).empty());
    EXPECT_TRUE(s.names(s.child_of(s.find(b_list, "SELF"))).empty());
    EXPECT_EQ(s.dos.read_log.size(), 5u);  // boot, FAT, root, A, B: nothing read twice
}

TEST(ReadVolume, TruncatedImageShowsMissingDirectoriesEmpty)
{
    fat_image image = make_fat12();
    add_directory(image, "\\FIRST");
    add_file(image, "\\FIRST\\HERE.DB");
    add_directory(image, "\\LAST");
    add_file(image, "\\LAST\\GONE.DB");
    place_chain(image, "\\LAST", {2000});
    std::vector<uint8_t> bytes = build_or_fail(image);
    bytes.resize(cluster_offset(image, 1000));
    scanned s(bytes);
    EXPECT_EQ(s.names(s.child_of(s.find(0, "FIRST"))), std::vector<std::string>{"HERE"});
    EXPECT_TRUE(s.names(s.child_of(s.find(0, "LAST"))).empty());
}

TEST(ReadVolume, DeepTreesStopDescendingAtThirtyTwoLevels)
{
    fat_image image = make_fat12();
    std::string path;
    for (int level = 1; level <= 40; ++level)
        path += "\\L" + std::to_string(level);
    add_directory(image, path);
    scanned s(build_or_fail(image));
    uint32_t list = 0;
    int depth = 0;
    while (!s.names(list).empty()) {
        list = s.child_of(list);
        ++depth;
    }
    EXPECT_EQ(depth, 33);  // L1 to L33 are listed; L33's own entries are not read
    EXPECT_EQ(s.scan.dirs_read, 33u);
    EXPECT_EQ(s.scan.scan_level, 0);
}

TEST(ReadVolume, ArenaGrowsForLargeTrees)
{
    scanned s(build_or_fail(flat_tree(5000, 65000)));
    ASSERT_EQ(s.result.outcome, open_outcome::opened);
    EXPECT_EQ(s.names(0).size(), 5000u);
    EXPECT_EQ(s.scan.dirs_read, 5000u);
    EXPECT_GT(s.scan.tree_buffer.size(), size_t{initial_arena_size});
    EXPECT_LE(s.scan.tree_free, s.scan.tree_buffer.size());
}

}  // namespace

namespace {

// Every read the scan made, in the large form.
bool all_large(const dos_state& dos)
{
    return std::all_of(dos.read_log.begin(), dos.read_log.end(),
                       [](const read_call& call) { return call.form == read_form::large_packet; });
}

TEST(ReadVolume, VolumesPast65535SectorsAreReadThroughTheLargeForm)
{
    // 70,000 sectors, counted at 0x20: eight sectors a cluster, and SOUTH's
    // cluster 8500 lies past sector 65,535.
    fat_image image = make_fat16(70000);
    add_file(image, "\\STOCK\\SOUTH\\ITEMS.DB");
    place_chain(image, "\\STOCK\\SOUTH", {8500});
    const std::vector<uint8_t> bytes = build_or_fail(image);
    ASSERT_EQ(bytes[19] | bytes[20] << 8, 0);
    scanned s(bytes);
    ASSERT_EQ(s.result.outcome, open_outcome::opened);
    EXPECT_EQ(total_sectors(s.volume), 70000u);
    EXPECT_EQ(s.volume.layout.fat_bits, 16);
    const uint32_t south_sector = s.volume.layout.first_data_sector + (8500 - 2) * 8;
    ASSERT_GT(south_sector, 65535u);
    // SOUTH's three slots and its end mark lie in the first of its eight sectors.
    EXPECT_EQ(s.dos.read_log.back(), (read_call{2, south_sector, 1, read_form::large_packet}));
    EXPECT_TRUE(all_large(s.dos));
    const uint32_t stock = s.child_of(s.find(0, "STOCK"));
    const uint32_t south = s.child_of(s.find(stock, "SOUTH"));
    EXPECT_EQ(s.names(south), std::vector<std::string>{"ITEMS"});
}

TEST(ReadVolume, AFatOfMoreThan64KiBIsHeldWhole)
{
    // 65,535 sectors in one-sector clusters: some 65,000 clusters need a FAT of 254 sectors.
    fat_image image = make_fat16(65535);
    image.geometry.sectors_per_cluster = 1;
    add_directory(image, "\\LAST");
    place_chain(image, "\\LAST", {64000, 64001});
    for (int i = 0; i < 20; ++i)  // 22 slots: into LAST's second cluster
        add_file(image, "\\LAST\\T" + std::to_string(100 + i) + ".DB");
    scanned s(build_or_fail(image));
    ASSERT_EQ(s.result.outcome, open_outcome::opened);
    ASSERT_EQ(sectors_per_fat(s.volume), 254);
    EXPECT_EQ(s.volume.fat_table.size(), 254u * 512);
    EXPECT_EQ(s.dos.read_log[1], (read_call{2, 4, 254}));
    EXPECT_EQ(s.names(s.child_of(s.find(0, "LAST"))).size(), 20u);
}

// Long names are read before the pruning drops their slots and follow
// their entries through the sort; the arena holds the same bytes either way,
// and a scan that isn't asked keeps none.
TEST(ReadVolume, LongNamesFollowTheirEntriesThroughTheSort)
{
    fat_image image = make_fat12();
    add_file(image, "\\SALES\\MIDDLE.DB");
    const auto add_named = [&image](std::u16string_view long_name, std::string_view field, uint8_t attr) {
        std::array<uint8_t, 32> entry{};
        std::copy(field.begin(), field.end(), entry.begin());
        entry[11] = attr;
        for (const auto& slot : long_name_slots(long_name, entry))
            add_raw_entry(image, "\\SALES", slot);
        add_raw_entry(image, "\\SALES", entry);
    };
    add_named(u"zeta table.db", "ZETATA~1DB ", 0x20);
    add_named(u"Alpha Table.db", "ALPHAT~1DB ", 0x20);
    add_named(u"Old Sales", "OLDSAL~1   ", 0x10);
    const std::vector<uint8_t> bytes = build_or_fail(image);

    const scanned plain(bytes);
    scan_options with_long_names;
    with_long_names.long_names = true;
    const scanned named(bytes, with_long_names);
    EXPECT_TRUE(plain.scan.long_names.empty());
    ASSERT_EQ(named.scan.tree_free, plain.scan.tree_free);
    EXPECT_TRUE(std::equal(plain.scan.tree_buffer.begin(), plain.scan.tree_buffer.begin() + plain.scan.tree_free,
                           named.scan.tree_buffer.begin()));

    const uint32_t sales = named.child_of(named.find(0, "SALES"));
    EXPECT_EQ(named.names(sales), (std::vector<std::string>{"OLDSAL~1", "ALPHAT~1", "MIDDLE", "ZETATA~1"}));
    const std::pair<const char*, const char*> expected[] = {{"OLDSAL~1", "Old Sales"},
                                                            {"ALPHAT~1", "Alpha Table.db"},
                                                            {"MIDDLE", nullptr},
                                                            {"ZETATA~1", "zeta table.db"}};
    for (const auto& [short_name, long_name] : expected) {
        SCOPED_TRACE(short_name);
        const std::string* found = long_name_of(named.scan, named.find(sales, short_name));
        EXPECT_EQ(found ? *found : "(none)", long_name ? long_name : "(none)");
    }
}

}  // namespace
