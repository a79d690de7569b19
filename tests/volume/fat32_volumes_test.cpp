// FAT32 volumes: how they are told and refused, read through DOS 7.1's
// extended read, their FAT in windows read as chains need them, their
// directories read up to their end, damage, and real volumes from mkfs.fat
// and mtools against mdir.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fat/directory_entries.hpp"
#include "support/drives.hpp"
#include "support/real_tools.hpp"
#include "support/volumes.hpp"
#include "tree/line_path.hpp"
#include "volume/fat_windows.hpp"
#include "volume/tree_loader.hpp"

namespace {

void set_le(std::vector<uint8_t>& bytes, size_t offset, int width, uint32_t value)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// 20,400 sectors of one: 32 reserved, two FATs of 157 sectors (157 is the
// least that holds 20,054 + 2 entries of 4 bytes), data from sector 346 on,
// clusters 2 to 20,055. Cluster c starts at sector 344 + c.
constexpr uint32_t small_total = 20400;
constexpr uint32_t small_fat_sectors = 157;
constexpr uint32_t small_data = 346;
constexpr uint32_t small_clusters = 20054;

fat_image small_fat32()
{
    fat_image image = make_fat32(small_total);
    add_file(image, "\\STOCK\\ITEMS.DB", 10);
    add_file(image, "\\MAIN.DB", 10);
    return image;
}

// The program on drive C = bytes, scanned and drawn.
struct scanned {
    program p;
    bool drawn = false;
    explicit scanned(std::vector<uint8_t> bytes)
    {
        map_bytes(p.dos, 'C', std::move(bytes));
        p.dos.current_drive = 2;
        p.screen.pc = &p.pc;
        video_init(p.screen);
        drawn = scan_and_draw(p);
    }
    std::vector<std::string> listing() const { return scanned_listing(p, false); }
    std::vector<std::string> sorted_listing() const { return scanned_listing(p); }
};

struct refusal_case {
    const char* what;
    size_t offset;
    int width;
    uint32_t value;
    const char* reason;  // empty: read
};

TEST(Fat32Volume, ToldByItsFieldsAndRefusedWhereUnsound)
{
    const refusal_case cases[] = {
        {"as built", 0, 0, 0, ""},
        {"version 0.1", 0x2A, 2, 0x0001, "unsupported FAT32 version (0.1)"},
        {"version 1.0", 0x2A, 2, 0x0100, "unsupported FAT32 version (1.0)"},
        {"a root entry count", 0x11, 2, 512, "FAT32 volume with a root directory area (512 entries)"},
        {"a 32-bit FAT size of 0", 0x24, 4, 0, "empty FAT"},
        // 156 sectors hold 19,968 entries; the data area then has 20,056 clusters.
        {"a FAT a sector short", 0x24, 4, 156, "FAT too small (156 sectors for 20056 clusters)"},
        {"FAT 2 active of 2", 0x28, 2, 0x82, "active FAT 2 of 2"},
        {"a FAT number while mirrored", 0x28, 2, 0x02, ""},
        {"FAT 1 active", 0x28, 2, 0x81, ""},
        {"root cluster 1", 0x2C, 4, 1, "root cluster 1 outside the data area"},
        {"root cluster past the last", 0x2C, 4, small_clusters + 2, "root cluster 20056 outside the data area"},
        {"root cluster the last", 0x2C, 4, small_clusters + 1, ""},
        {"root cluster 0", 0x2C, 4, 0, ""},
        {"no data cluster", 0x20, 4, small_data, "no data area"},
        {"more clusters than 28 bits number", 0x20, 4, 0xFFFFFFFF, "too many clusters for FAT32 (4294966949)"},
    };
    const std::vector<uint8_t> good = build_or_fail(small_fat32());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.width != 0)
            set_le(bytes, c.offset, c.width, c.value);
        dos_state dos;
        map_bytes(dos, 'C', bytes);
        volume_state volume;
        const open_result result = open_volume(2, volume, dos);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.outcome, *c.reason ? open_outcome::refused : open_outcome::opened);
        if (result.outcome == open_outcome::opened) {
            EXPECT_EQ(volume.layout.fat_bits, 32);
            EXPECT_EQ(volume.layout.cluster_count, small_clusters);
            EXPECT_EQ(volume.layout.first_data_sector, small_data);
            EXPECT_TRUE(volume.fat_table.empty());  // nothing of the FAT is read on opening
        }
    }
}

TEST(Fat32Volume, EveryReadGoesThroughTheExtendedReadOnceTheLargeFormFails)
{
    scanned s(build_or_fail(small_fat32()));
    ASSERT_TRUE(s.drawn);
    // The root at cluster 2, STOCK at 3: one sector each, and no FAT: both end in their first sector.
    const std::vector<read_call> expected = {
        {2, 0, 1, read_form::large_packet},
        {2, 0, 1, read_form::fat32_extended},
        {2, small_data, 1, read_form::fat32_extended},
        {2, small_data + 1, 1, read_form::fat32_extended},
    };
    EXPECT_EQ(s.p.dos.read_log, expected);
    EXPECT_EQ(s.listing(), (std::vector<std::string>{"\\MAIN.DB", "\\STOCK\\", "\\STOCK\\ITEMS.DB"}));
}

TEST(Fat32Volume, LargeDirectoryReadInDoublingPiecesWithTheActiveFatInWindows)
{
    struct fat_case {
        const char* what;
        uint16_t flags;
        uint32_t fat_start;  // the active FAT's first sector
    };
    constexpr fat_case cases[] = {
        {"mirrored", 0x00, 32},
        {"FAT 1 active, FAT 0 stale", 0x81, 32 + small_fat_sectors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat32(small_total);
        image.geometry.fat32_flags = c.flags;
        for (int i = 0; i < 100; ++i)  // 102 slots with "." and "..": 7 sectors of 16
            add_file(image, "\\BIG\\T" + std::to_string(1000 + i) + ".DB");
        // Entries from 16,384 on lie in the FAT's second window of 128 sectors.
        place_chain(image, "\\BIG", {5, 6, 7, 8, 16390, 16391, 30});
        scanned s(build_or_fail(image));
        ASSERT_TRUE(s.drawn);
        constexpr read_form extended = read_form::fat32_extended;
        const std::vector<read_call> expected = {
            {2, 0, 1, read_form::large_packet},   {2, 0, 1, extended},
            {2, small_data, 1, extended},          // the root, cluster 2
            {2, small_data + 3, 1, extended},      // BIG: cluster 5, slots 0-15
            {2, c.fat_start, 128, extended},       // entries 5 and 6 name 6 and 7
            {2, small_data + 4, 2, extended},      // clusters 6 and 7, slots 16-47
            {2, small_data + 6, 1, extended},      // cluster 8 (entry 8 names 16,390), slots 48-63
            {2, c.fat_start + 128, 29, extended},  // the FAT's last 29 sectors
            {2, small_data + 16388, 2, extended},  // clusters 16,390 and 16,391, slots 64-95
            {2, small_data + 28, 1, extended},     // cluster 30: the end mark at slot 102
        };
        EXPECT_EQ(s.p.dos.read_log, expected);
        EXPECT_EQ(s.p.volume.fat_windows.window_reads, 2u);
        const std::vector<std::string> listing = s.listing();
        ASSERT_EQ(listing.size(), 101u);
        EXPECT_EQ(listing[1], "\\BIG\\T1000.DB");
        EXPECT_EQ(listing.back(), "\\BIG\\T1099.DB");
    }
}

// A front end whose user asks to stop at its n-th look, as a signal in the
// terminal does; it has no keys.
struct stopping_front_end final : pc_front_end {
    int looks_before_stop;
    explicit stopping_front_end(int looks) : looks_before_stop(looks) {}
    std::optional<uint16_t> wait_key(pc_machine&) override { return std::nullopt; }
    bool stop_requested() override { return looks_before_stop-- <= 0; }
};

TEST(Fat32Volume, AStopEndsTheScanBeforeItsNextPieceOrDirectory)
{
    fat_image image = make_fat32(small_total);
    for (int i = 0; i < 100; ++i)
        add_file(image, "\\BIG\\T" + std::to_string(1000 + i) + ".DB");
    place_chain(image, "\\BIG", {5, 6, 7, 8, 9, 10, 11});
    const std::vector<uint8_t> bytes = build_or_fail(image);
    constexpr read_form extended = read_form::fat32_extended;
    const std::vector<read_call> boot = {{2, 0, 1, read_form::large_packet}, {2, 0, 1, extended}};
    const struct {
        int looks;  // before the stop
        std::vector<read_call> after_boot;
    } cases[] = {
        {0, {}},                                                                // not even the root
        {1, {{2, small_data, 1, extended}}},                                    // the root, not BIG
        {3, {{2, small_data, 1, extended}, {2, small_data + 3, 1, extended}}},  // BIG's first piece, no FAT
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.looks);
        program p;
        map_bytes(p.dos, 'C', bytes);
        stopping_front_end front_end(row.looks);
        p.pc.front_end = &front_end;
        EXPECT_EQ(run_program(p), status_input_ended);
        std::vector<read_call> expected = boot;
        expected.insert(expected.end(), row.after_boot.begin(), row.after_boot.end());
        EXPECT_EQ(p.dos.read_log, expected);
        EXPECT_TRUE(p.scan.stopped);
        EXPECT_EQ(p.lines.line_count, 0);  // no tree from a part of the volume
    }
}

TEST(Fat32Volume, ClusterSizeDoesNotCostBytesOfEmptySlots)
{
    // 64 sectors a cluster: a directory of three entries still takes one sector to read.
    fat_image image = make_fat32(small_total * 4, 64);
    add_file(image, "\\A\\B\\C.DB", 10);
    scanned s(build_or_fail(image));
    ASSERT_TRUE(s.drawn);
    ASSERT_EQ(s.p.dos.read_log.size(), 5u);  // boot twice, root, A, B
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(s.p.dos.read_log[i].count, 1) << i;
    EXPECT_EQ(s.listing(), (std::vector<std::string>{"\\A\\", "\\A\\B\\", "\\A\\B\\C.DB"}));
}

// A FAT of 4,225 sectors: 33 windows of 128 and one of a sector, over a
// source that holds only the FAT; entry c holds c + 7.
struct fat_only {
    dos_state dos;
    fat_window_cache cache;
    volume_layout layout;
    explicit fat_only(uint32_t source_sectors)
    {
        std::vector<uint8_t> bytes(size_t{source_sectors} * 512, 0);
        for (uint32_t c = 0; c < source_sectors * 128; ++c)
            set_le(bytes, size_t{c} * 4, 4, c + 7);
        set_le(bytes, 5 * 4, 4, 0xF000000C);  // the top four bits are kept for others
        map_bytes(dos, 'C', std::move(bytes));
        layout.fat_start = 0;
        layout.fat_sectors = 4225;
        layout.bytes_per_sector = 512;
    }
    std::optional<uint32_t> entry(uint32_t cluster) { return fat32_entry(cache, layout, dos, 2, cluster); }
};

TEST(FatWindows, EachWindowReadOnceUntilTheLeastRecentlyUsedMakesRoom)
{
    fat_only fat(4225);
    EXPECT_EQ(fat.entry(5), 0x0Cu);
    EXPECT_EQ(fat.entry(16383), 16390u);  // the last entry of window 0: no read
    ASSERT_EQ(fat.dos.read_log.size(), 1u);
    EXPECT_EQ(fat.dos.read_log[0], (read_call{2, 0, 128, read_form::fat32_extended}));
    for (uint32_t w = 1; w < fat_window_limit; ++w)  // fills the cache
        EXPECT_EQ(fat.entry(w * 16384 + 1), w * 16384 + 8);
    EXPECT_EQ(fat.entry(2), 9u);  // window 0 is used again: window 1 is now the least recent
    EXPECT_EQ(fat.cache.window_reads, fat_window_limit);
    EXPECT_EQ(fat.entry(32 * 16384), 32u * 16384 + 7);  // window 32 takes window 1's place
    EXPECT_EQ(fat.cache.windows.size(), fat_window_limit);
    EXPECT_EQ(fat.entry(3), 10u);
    EXPECT_EQ(fat.cache.window_reads, fat_window_limit + 1);
    EXPECT_EQ(fat.entry(16384), 16391u);  // window 1 is read again
    EXPECT_EQ(fat.cache.window_reads, fat_window_limit + 2);
    // The last window is one sector; the FAT ends behind it.
    EXPECT_EQ(fat.entry(33 * 16384 + 127), 33u * 16384 + 134);
    EXPECT_EQ(fat.dos.read_log.back(), (read_call{2, 33 * 128, 1, read_form::fat32_extended}));
    const size_t reads = fat.dos.read_log.size();
    EXPECT_EQ(fat.entry(33 * 16384 + 128), std::nullopt);
    EXPECT_EQ(fat.entry(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(fat.dos.read_log.size(), reads);
}

TEST(FatWindows, AWindowThatCantBeReadHoldsFreeEntries)
{
    fat_only fat(4000);  // the source ends inside window 31
    EXPECT_EQ(fat.entry(31 * 16384), 0u);
    EXPECT_EQ(fat.entry(30 * 16384), 30u * 16384 + 7);
    EXPECT_EQ(fat.entry(31 * 16384 + 5), 0u);  // kept as read: not read again
    EXPECT_EQ(fat.cache.window_reads, 2u);
}

// LINK's 32 slots fill cluster 40 and cluster 16,500, in the FAT's second
// window, with no end mark: the chain is followed to its end. NEXT (cluster
// 3) and MAIN.DB follow LINK in the root.
fat_image link_base()
{
    fat_image image = make_fat32(small_total);
    for (int i = 0; i < 30; ++i)
        add_file(image, "\\LINK\\T" + std::to_string(100 + i) + ".DB");
    place_chain(image, "\\LINK", {40, 16500});
    add_file(image, "\\NEXT\\KEEP.DB");
    add_file(image, "\\MAIN.DB");
    return image;
}

struct damage_case {
    const char* what;
    std::function<void(fat_image&)> damage;
    size_t link_tables;
};

TEST(Fat32Volume, DamagedChainsEndAtTheirLastSoundCluster)
{
    const damage_case cases[] = {
        {"sound", [](fat_image&) {}, 30},
        {"a loop back to the first cluster", [](fat_image& i) { patch_fat_entry(i, 16500, 40); }, 30},
        {"a loop onto itself", [](fat_image& i) { patch_fat_entry(i, 40, 40); }, 14},
        {"a cluster past the data area", [](fat_image& i) { patch_fat_entry(i, 40, small_clusters + 2); }, 14},
        {"a free entry", [](fat_image& i) { patch_fat_entry(i, 40, 0); }, 14},
        {"a bad-cluster mark", [](fat_image& i) { patch_fat_entry(i, 40, 0x0FFFFFF7); }, 14},
        {"the lowest end mark", [](fat_image& i) { patch_fat_entry(i, 40, 0x0FFFFFF8); }, 14},
        {"reserved bits over the next cluster", [](fat_image& i) { patch_fat_entry(i, 40, 0xF0004074); }, 30},
        // LINK's entry is the root's first slot: its high word at byte 20 names cluster 0x10028.
        {"a high word past the data area",
         [](fat_image& i) {
             patch_bytes(i, root_offset(i) + 20, {1, 0});
         },
         0},
        // LINK is read first and takes NEXT's cluster; NEXT then shows empty.
        {"cross-linked into NEXT's cluster", [](fat_image& i) { patch_fat_entry(i, 40, 3); }, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = link_base();
        c.damage(image);
        scanned s(build_or_fail(image));
        ASSERT_TRUE(s.drawn) << s.p.standard_output;
        const std::vector<std::string> listing = s.listing();
        const size_t tables = static_cast<size_t>(
            std::count_if(listing.begin(), listing.end(), [](const auto& l) { return l.starts_with("\\LINK\\T"); }));
        EXPECT_EQ(tables, c.link_tables);
        EXPECT_NE(std::find(listing.begin(), listing.end(), "\\MAIN.DB"), listing.end());
        EXPECT_NE(std::find(listing.begin(), listing.end(), "\\NEXT\\"), listing.end());
    }
}

TEST(Fat32Volume, RootChainOfNoClustersIsAnEmptyRoot)
{
    std::vector<uint8_t> bytes = build_or_fail(small_fat32());
    set_le(bytes, 0x2C, 4, 0);
    scanned s(std::move(bytes));
    ASSERT_TRUE(s.drawn);
    EXPECT_EQ(s.p.lines.line_count, 1);
    EXPECT_TRUE(s.listing().empty());
    EXPECT_EQ(s.p.dos.read_log.size(), 2u);  // the boot sector, twice
}

TEST(Fat32Volume, TotalPastTheFileReadsAsFarAsTheFileGoes)
{
    // 40,000 sectors as the boot sector counts them: FATs of 308, data from
    // 648, but the file ends at sector 20,000. GONE's cluster lies past it.
    fat_image image = make_fat32(40000);
    add_file(image, "\\HERE\\KEEP.DB");
    add_file(image, "\\GONE\\LOST.DB");
    place_chain(image, "\\GONE", {25000});
    std::vector<uint8_t> bytes = build_or_fail(image);
    bytes.resize(20000 * 512);
    scanned s(std::move(bytes));
    ASSERT_TRUE(s.drawn);
    EXPECT_EQ(s.listing(), (std::vector<std::string>{"\\GONE\\", "\\HERE\\", "\\HERE\\KEEP.DB"}));
    const read_call gone{2, 648 + 24998, 1, read_form::fat32_extended};
    EXPECT_NE(std::find(s.p.dos.read_log.begin(), s.p.dos.read_log.end(), gone), s.p.dos.read_log.end());
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(extended_absolute_read(s.p.dos, {.dl = 3}, {648 + 24998, 1, sector}).error_value, error_sector_not_found);
}

TEST(Fat32Volume, ChangeDirectoryFollowsTheRootChainHighWordsAndTheActiveFat)
{
    // 65,542 clusters: the last ones need the high word. Twenty directories
    // make the root two clusters long, the second one in the FAT's last window.
    fat_image image = make_fat32();
    image.geometry.fat32_flags = 0x81;  // FAT 0 holds no chains
    for (int i = 1; i <= 20; ++i)
        add_directory(image, "\\D" + std::to_string(i));
    add_directory(image, "\\D17\\SUB");
    place_chain(image, "\\", {2, 65541});
    place_chain(image, "\\D17", {65540});
    place_chain(image, "\\D17\\SUB", {0x10003});
    dos_state dos;
    map_bytes(dos, 'C', build_or_fail(image));
    dos.current_drive = 2;
    EXPECT_TRUE(change_directory(dos, "\\d17\\sub"));
    EXPECT_EQ(dos.drives[2]->current_directory, "\\D17\\SUB");
    EXPECT_TRUE(change_directory(dos, "\\D3"));
    EXPECT_FALSE(change_directory(dos, "\\D21"));
    EXPECT_EQ(dos.drives[2]->current_directory, "\\D3");
}

struct fixture_case {
    const char* name;
    std::vector<std::string> arguments;
    size_t entries;  // directories and tables
};

TEST(Fat32RealImages, MkfsVolumesReadAsMdirListsThem)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir", "fls");
    const fixture_case cases[] = {
        {"fat32_s1", {}, 107},
        {"random_tree", {"1", "40", "4", "fat32"}, 0},
        {"random_tree", {"2", "40", "6", "fat32"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.arguments.empty() ? std::string() : " " + c.arguments[0]));
        std::string failure;
        const auto bytes = run_image_script(c.name, c.arguments, failure);
        ASSERT_TRUE(bytes) << failure;
        const std::vector<std::string> expected = mdir_tables_listing(*bytes);
        if (c.entries != 0) {
            EXPECT_EQ(expected.size(), c.entries);
        }
        EXPECT_EQ(fls_tables_listing(*bytes), expected);
        {
            scanned s(*bytes);
            ASSERT_TRUE(s.drawn) << s.p.standard_output;
            EXPECT_EQ(s.p.volume.layout.fat_bits, 32);
            EXPECT_EQ(s.sorted_listing(), expected);
        }
        // Mirroring off, FAT 1 active, FAT 0 cleared but for its first two
        // entries: mdir reads the active FAT, and so must the scan. (fls
        // takes allocation from FAT 0 and shows every entry deleted.)
        std::vector<uint8_t> second = *bytes;
        const uint32_t reserved = second[14] | second[15] << 8;
        const uint32_t fat_sectors = second[0x24] | second[0x25] << 8 | second[0x26] << 16;
        second[0x28] = 0x81;
        std::fill(second.begin() + reserved * 512 + 8, second.begin() + (reserved + fat_sectors) * 512, uint8_t{0});
        EXPECT_EQ(mdir_tables_listing(second), expected);
        scanned s(std::move(second));
        EXPECT_EQ(s.sorted_listing(), expected);
    }
}

}  // namespace
