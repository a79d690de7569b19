// Boot sector, layout, refusals and the FAT lookup.
#include <gtest/gtest.h>

#include "fat/little_endian.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "volume/volume_geometry.hpp"

namespace {

// A volume_state whose FAT holds the given bytes, for lookups alone.
volume_state with_fat(const std::vector<uint8_t>& fat, bool fat16)
{
    volume_state volume;
    volume.fat_table.assign(fat.begin(), fat.end());
    volume.layout.fat_bits = fat16 ? 16 : 12;
    return volume;
}

struct cluster_case {
    uint16_t cluster, expected;
};

TEST(NextCluster, TwelveBitEntries)
{
    // Entries 2..5 are 0x003, 0xFF7, 0xFF8, 0x000: packed two to three bytes.
    // Cluster 2 is the low 12 bits of the word at byte 3; cluster 3 the word at byte 4 shifted right by 4.
    const volume_state volume = with_fat({0xF0, 0xFF, 0xFF, 0x03, 0x70, 0xFF, 0xF8, 0x0F, 0x00, 0x00}, false);
    constexpr cluster_case cases[] = {
        {2, 3},      // even cluster: low 12 bits
        {3, 0xFF7},  // a bad-cluster mark comes back as a number
        {4, 0},      // end of chain
        {5, 0},      // a free entry ends it as well
        {6, 0},      // its word would straddle the end of the table: the chain ends
        {4000, 0},   // far outside the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(next_cluster(volume, c.cluster), c.expected);
    }
}

TEST(NextCluster, SixteenBitEntries)
{
    const volume_state volume =
        with_fat({0xF8, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xF7, 0xFF, 0xF8, 0xFF, 0x00, 0x00, 0x34}, true);
    constexpr cluster_case cases[] = {{2, 3}, {3, 0xFFF7}, {4, 0}, {5, 0}, {6, 0}, {0xFFFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(next_cluster(volume, c.cluster), c.expected);
    }
}

struct width_case {
    const char* what;
    uint16_t total_sectors;
    bool fat16;
};

TEST(OpenVolume, FatWidthFollowsTheDataClusterCount)
{
    // 512-byte sectors, 4 per cluster, 1 reserved, 2 FATs of 16 sectors, 512 root
    // entries (32 sectors): the data area starts at sector 65.
    constexpr width_case cases[] = {
        {"4084 clusters", 16401, false},
        {"4085 clusters", 16405, true},
        {"a quotient over all sectors of 4087, but 4070 clusters", 16348, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12(c.total_sectors);
        image.geometry.sectors_per_cluster = 4;
        image.geometry.sectors_per_fat = 16;
        image.geometry.root_entries = 512;
        image.geometry.fat_bits = c.fat16 ? 16 : 12;
        dos_state dos;
        map_bytes(dos, 'C', build_or_fail(image));
        volume_state volume;
        ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
        EXPECT_EQ(volume.layout.first_data_sector, 65);
        EXPECT_EQ(volume.layout.fat_bits, c.fat16 ? 16 : 12);
    }
}

TEST(OpenVolume, LayoutHonoursReservedSectorsAndLargeRoots)
{
    fat_image image = make_fat16(40000);
    image.geometry.reserved_sectors = 4;
    image.geometry.sectors_per_cluster = 4;
    image.geometry.sectors_per_fat = 40;
    image.geometry.root_entries = 2048;  // 64 KiB of root: 128 sectors, not 0
    dos_state dos;
    map_bytes(dos, 'C', build_or_fail(image));
    volume_state volume;
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    EXPECT_EQ(volume.layout.root_start, 84);
    EXPECT_EQ(volume.layout.root_sectors, 128);
    EXPECT_EQ(volume.layout.first_data_sector, 212);
    EXPECT_EQ(volume.fat_table.size(), 40u * 512);
    // The FAT was read from sector 4, not from sector 1.
    ASSERT_GE(dos.read_log.size(), 2u);
    EXPECT_EQ(dos.read_log[1], (read_call{2, 4, 40}));
    EXPECT_EQ(volume.fat_table[0], 0xF8);
}

TEST(OpenVolume, SwitchingToATwelveBitVolumeDecodesTwelveBits)
{
    dos_state dos;
    map_bytes(dos, 'C', build_or_fail(make_fat16()));
    map_bytes(dos, 'D', build_or_fail(make_fat12()));
    volume_state volume;
    ASSERT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
    EXPECT_EQ(volume.layout.fat_bits, 16);
    ASSERT_EQ(open_volume(3, volume, dos).outcome, open_outcome::opened);
    EXPECT_EQ(volume.layout.fat_bits, 12);
}

struct refusal_case {
    const char* what;
    size_t offset;
    int width;  // 1 or 2 bytes
    uint16_t value;
    const char* reason;
};

TEST(OpenVolume, RefusesVolumesItCannotReadRight)
{
    constexpr refusal_case cases[] = {
        // No FAT geometry at all: whatever the fields hold, no FAT volume.
        {"sector size 0", 11, 2, 0, "not a FAT volume"},
        {"sector size 64", 11, 2, 64, "not a FAT volume"},
        {"sector size 513", 11, 2, 513, "not a FAT volume"},
        {"sector size 8192", 11, 2, 8192, "not a FAT volume"},
        {"no reserved sector", 14, 2, 0, "not a FAT volume"},
        {"cluster size 0", 13, 1, 0, "not a FAT volume"},
        {"cluster size 3", 13, 1, 3, "not a FAT volume"},
        {"no FAT", 16, 1, 0, "not a FAT volume"},
        // FAT volumes outside what is read.
        {"200 FATs", 16, 1, 200, "unsupported FAT count (200)"},
        // A 16-bit FAT size of 0 is FAT32, whose root is no area of its own.
        {"FAT of 0 sectors", 22, 2, 0, "FAT32 volume with a root directory area (224 entries)"},
        {"FAT of 257 sectors", 22, 2, 257, "FAT too large (257 sectors)"},
        {"no root entries", 17, 2, 0, "no root directory"},
        {"17 root entries", 17, 2, 17, "root directory of 17 entries does not fill whole sectors"},
        {"16-bit total of 0, 32-bit total of 0", 19, 2, 0, "no data area"},
        {"no data cluster", 19, 2, 33, "no data area"},
    };
    const std::vector<uint8_t> good = build_or_fail(make_fat12());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.width == 1)
            bytes[c.offset] = static_cast<uint8_t>(c.value);
        else
            store_le16(bytes.data(), c.offset, c.value);
        dos_state dos;
        map_bytes(dos, 'C', bytes);
        volume_state volume;
        const open_result result = open_volume(2, volume, dos);
        EXPECT_EQ(result.outcome, open_outcome::refused);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(volume_failure_message(2, result), std::string("\ndrive C: ") + c.reason + "\n");
        EXPECT_TRUE(volume.fat_table.empty());
    }
}

TEST(OpenVolume, ReadsOldVolumesWithoutSignatureOrMediaByte)
{
    std::vector<uint8_t> bytes = build_or_fail(make_fat12());
    bytes[21] = 0x00;
    bytes[510] = bytes[511] = 0;
    dos_state dos;
    map_bytes(dos, 'C', bytes);
    volume_state volume;
    EXPECT_EQ(open_volume(2, volume, dos).outcome, open_outcome::opened);
}

TEST(OpenVolume, UnreadableBootSectorGivesTheReadError)
{
    dos_state dos;
    map_bytes(dos, 'D', std::vector<uint8_t>(300, 0));
    volume_state volume;
    const open_result result = open_volume(3, volume, dos);
    EXPECT_EQ(result.outcome, open_outcome::read_error);
    EXPECT_EQ(result.error_value, 0x0408);
    EXPECT_EQ(volume_failure_message(3, result), "\ndrive D: read error # 408\n");
    EXPECT_EQ(dos.read_log.size(), 1u);  // nothing else is read
}

}  // namespace
