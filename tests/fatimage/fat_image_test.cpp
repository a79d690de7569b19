// The image builder, checked against dosfstools and mtools so that a builder
// and a reader of the same mind can't agree on a wrong volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fat/fat_entries.hpp"
#include "fatimage/fat_image.hpp"
#include "support/real_tools.hpp"
#include "support/volumes.hpp"

namespace {

void add_small_tree(fat_image& image)
{
    // 3000 bytes give a different cluster count at nearly every cluster size: 6 of 512 bytes, 3 of
    // 1 KiB, 2 of 2 KiB, 1 of 4 KiB. The totals in the geometry table depend on this size.
    add_file(image, "\\ACCOUNTS\\LEDGER.DB", 3000);
    // 600 bytes need two clusters only where a cluster is one 512-byte sector.
    add_file(image, "\\STOCK\\NORTH\\ITEMS.DB", 600);
    add_directory(image, "\\STOCK\\SOUTH");
    add_file(image, "\\README.TXT", 40);
}

// mdir lists a directory's entries, then goes into its subdirectories in slot order.
const std::vector<std::string> small_tree_listing = {
    "\\ACCOUNTS\\",
    "\\STOCK\\",
    "\\README.TXT",
    "\\ACCOUNTS\\LEDGER.DB",
    "\\STOCK\\NORTH\\",
    "\\STOCK\\SOUTH\\",
    "\\STOCK\\NORTH\\ITEMS.DB",
};

// A range that runs past the image gives an empty vector, which differs from any non-empty
// expected value, so the check fails instead of reading outside. Two such ranges would compare
// equal, which is why tests that compare two images assert equal sizes first.
std::vector<uint8_t> bytes_at(const std::vector<uint8_t>& image, uint32_t offset, size_t count)
{
    if (offset + count > image.size()) {
        return {};
    }
    return {image.begin() + offset, image.begin() + offset + count};
}

// The literals passed in carry their padding blanks, because FAT stores names, labels and type
// strings at a fixed width with no terminator.
std::vector<uint8_t> text_bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Takes the image by value and changes that copy, so a row of a case table can be written as one
// expression.
fat_image with_geometry(fat_image image, const std::function<void(fat_geometry&)>& change)
{
    change(image.geometry);
    return image;
}

// The total in fsck_clusters checks how the sectors are divided between the areas; the used count
// checks how many clusters the tree was given.
struct geometry_case {
    const char* label;
    fat_image image;
    const char* fsck_clusters;  // fsck.fat's "used/total clusters", worked out by hand
};

TEST(BuildImage, RealToolsAcceptAndListEveryGeometry)
{
    DBTREE_SKIP_WITHOUT_TOOLS("fsck.fat", "mdir");
    const geometry_case cases[] = {
        // 2880 - 1 - 2 * 9 - 14 = 2847 one-sector clusters; LEDGER.DB takes 6, ITEMS.DB 2
        {"1.44 MB floppy", make_fat12(), "13/2847 clusters"},
        // 720 KB: 1440 - 1 - 2 * 3 - 7 = 1426 sectors, 713 clusters of 2
        {"720 KB floppy",
         with_geometry(make_fat12(1440),
                       [](fat_geometry& g) {
                           // With 1 KiB clusters LEDGER.DB takes 3 and the four directories,
                           // ITEMS.DB and README.TXT one each: the 9 below.
                           g.sectors_per_cluster = 2;
                           // 112 entries of 32 bytes fill the 7 sectors counted in the sum above.
                           g.root_entries = 112;
                           g.media = 0xF9;
                       }),
         "9/713 clusters"},
        // clusters of 8: (16384 - 1 - 2 * 6 - 14) / 8 = 2044, one for each node
        {"FAT12 of 8 MB", make_fat12(16384), "7/2044 clusters"},
        // (65500 - 4 - 2 * 64 - 32) / 4 = 16334 clusters of 2 KiB
        {"FAT16 with 4 reserved sectors", make_fat16(), "8/16334 clusters"},
        // (20000 - 1 - 39 - 32) / 2 = 9964 clusters of 1 KiB
        {"FAT16 with one FAT",
         with_geometry(make_fat16(20000),
                       [](fat_geometry& g) {
                           // A builder that still left room for a second copy would come to (20000
                           // - 1 - 78 - 32) / 2 = 9944 clusters, so the total gives such a slip
                           // away.
                           g.fat_count = 1;
                           // make_fat16 reserves 4 sectors, as the case before this one shows; the
                           // sum here counts 1.
                           g.reserved_sectors = 1;
                       }),
         "9/9964 clusters"},
        // 66600 - 32 - 2 * 513 = 65542 one-sector clusters; the root takes one more than FAT12/16
        {"FAT32 of one-sector clusters", make_fat32(), "14/65542 clusters"},
    };
    // The loop variable is a copy because the table is const and the tree still has to be added to
    // each image.
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        add_small_tree(c.image);
        const built_image built = build_image(c.image);
        // A failed build has no bytes for the tools to read. The assertion leaves the whole test,
        // so the later geometries don't run either.
        ASSERT_TRUE(built.ok()) << built.words;
        // fsck.fat exits with 0 only when it finds nothing to correct, so the status covers the
        // chains, the directories and the agreement of the FAT copies.
        const command_result fsck = check_with_fsck(built.bytes);
        EXPECT_EQ(fsck.status, 0) << fsck.out;
        EXPECT_NE(fsck.out.find(c.fsck_clusters), std::string::npos) << fsck.out;
        // The listing comes back as an optional. An empty one equals no vector, so a listing that
        // couldn't be made fails here without a check of its own.
        EXPECT_EQ(list_with_mdir(built.bytes), small_tree_listing);
    }
}

TEST(BuildImage, FloppyBootSectorMatchesMkfs)
{
    DBTREE_SKIP_WITHOUT_TOOLS("mkfs.fat");
    const scratch where("mkfs");
    const auto path = where / "floppy.img";
    // With -C mkfs.fat creates the file itself and takes the size in units of 1024 bytes: 1440 of
    // them are the 2880 sectors of make_fat12.
    ASSERT_EQ(run_command("mkfs.fat -C " + shell_quote(path.string()) + " 1440 >/dev/null 2>&1").status, 0);
    const auto made = read_file(path);
    ASSERT_TRUE(made.has_value());
    // Nothing is added to the image, since mkfs.fat makes an empty volume as well.
    const built_image built = build_image(make_fat12());
    ASSERT_TRUE(built.ok()) << built.words;
    // Must come before the comparisons below: bytes_at gives two equal empty vectors if both
    // images are too short.
    ASSERT_EQ(built.bytes.size(), made->size());
    // Every field of the parameter block, the drive number, the extended signature and the type.
    EXPECT_EQ(bytes_at(built.bytes, 11, 26), bytes_at(*made, 11, 26));
    // Byte 38 is compared by itself because the volume serial number follows in bytes 39 to 42,
    // and mkfs.fat picks its own.
    EXPECT_EQ(built.bytes[38], (*made)[38]);
    // The file system type, eight characters padded with blanks.
    EXPECT_EQ(bytes_at(built.bytes, 54, 8), bytes_at(*made, 54, 8));
    EXPECT_EQ(bytes_at(built.bytes, 510, 2), bytes_at(*made, 510, 2));
    EXPECT_EQ(bytes_at(built.bytes, 0x200, 4), bytes_at(*made, 0x200, 4));    // FAT 1 begins F0 FF FF 00
    // 0x1400 is 10 * 512: the boot sector and the 9 sectors of FAT 1 come before it.
    EXPECT_EQ(bytes_at(built.bytes, 0x1400, 4), bytes_at(*made, 0x1400, 4));  // and FAT 2 after 9 sectors
}

// Needs no outside tool: the expected bytes are written by hand from the geometry, so these checks
// run on any machine.
TEST(BuildImage, Fat16BootSectorFields)
{
    const built_image built = build_image(make_fat16());
    ASSERT_TRUE(built.ok()) << built.words;
    // 65500 sectors still fit the 16-bit total in the parameter block, where they are stored as
    // 0xFFDC, low byte first.
    ASSERT_EQ(built.bytes.size(), 65500u * 512);
    const std::vector<uint8_t> expected_bpb = {
        0x00, 0x02,  // 512 bytes a sector
        0x04,        // 4 sectors a cluster
        0x04, 0x00,  // 4 reserved sectors
        0x02,        // 2 FATs
        0x00, 0x02,  // 512 root entries
        0xDC, 0xFF,  // 65500 sectors
        0xF8,        // fixed disk
        0x40, 0x00,  // 64 sectors a FAT
    };
    // The 64 sectors a FAT follow from the 16334 clusters: with the two leading entries that is
    // 16336 * 2 = 32672 bytes, just over 63 sectors.
    EXPECT_EQ(bytes_at(built.bytes, 11, expected_bpb.size()), expected_bpb);
    // A short jump: 0x3C bytes on from offset 2 is offset 62, the first byte after the type string
    // at 54 to 61.
    EXPECT_EQ(bytes_at(built.bytes, 0, 3), (std::vector<uint8_t>{0xEB, 0x3C, 0x90}));
    // The extended signature says that the serial number, the label and the type string are
    // present.
    EXPECT_EQ(built.bytes[38], 0x29);
    // Label and type are read together: 11 bytes from 43, then 8 from 54.
    EXPECT_EQ(bytes_at(built.bytes, 43, 19), text_bytes("NO NAME    FAT16   "));
    // Both copies start with the media entry and the end mark.
    EXPECT_EQ(bytes_at(built.bytes, 4 * 512, 4), (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0xFF}));
    // The second copy begins after 4 reserved sectors and the 64 sectors of the first, at sector
    // 68.
    EXPECT_EQ(bytes_at(built.bytes, 68 * 512, 4), (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0xFF}));
}

// Writes the low byte first, whatever the byte order of the host; each cast keeps only the lowest
// 8 bits. 66600 is 0x10428 and gives 28 04 01 00.
std::vector<uint8_t> le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

TEST(BuildImage, Fat32BootSectorFsinfoAndBackupMatchMkfs)
{
    DBTREE_SKIP_WITHOUT_TOOLS("mkfs.fat");
    const scratch where("mkfs");
    const auto path = where / "fat32.img";
    // -F 32 asks for FAT32 and -s 1 for one-sector clusters, to agree with make_fat32; 33300 units
    // of 1024 bytes are its 66600 sectors.
    ASSERT_EQ(run_command("mkfs.fat -C -F 32 -s 1 " + shell_quote(path.string()) + " 33300 >/dev/null 2>&1").status, 0);
    const auto made = read_file(path);
    ASSERT_TRUE(made.has_value());
    const built_image built = build_image(make_fat32());
    ASSERT_TRUE(built.ok()) << built.words;
    ASSERT_EQ(built.bytes.size(), made->size());
    // The parameter block up to the sectors a track (mkfs.fat rounds its total
    // down to whole tracks), and the FAT32 fields: FAT size 513, flags,
    // version, root cluster, FSInfo and backup sectors.
    EXPECT_EQ(bytes_at(built.bytes, 11, 13), bytes_at(*made, 11, 13));
    // 66600 is more than 16 bits hold, so the total stands in the 32-bit field at 32. It is
    // checked by value because the total that mkfs.fat stores may be smaller.
    EXPECT_EQ(bytes_at(built.bytes, 32, 4), le32(66600));
    EXPECT_EQ(bytes_at(built.bytes, 36, 16), bytes_at(*made, 36, 16));
    // Checked by value besides the comparison: 65542 clusters and two leading entries of 4 bytes
    // make 262176 bytes, 32 more than 512 sectors hold.
    EXPECT_EQ(bytes_at(built.bytes, 36, 4), le32(513));
    // Stops at the extended signature in byte 66, since the serial number begins at 67.
    EXPECT_EQ(bytes_at(built.bytes, 64, 3), bytes_at(*made, 64, 3));
    EXPECT_EQ(bytes_at(built.bytes, 82, 8), text_bytes("FAT32   "));
    EXPECT_EQ(bytes_at(built.bytes, 510, 2), bytes_at(*made, 510, 2));
    // FSInfo's signatures; the free count is exact: every cluster but the root's.
    for (uint32_t offset : {0u, 484u, 508u})
        EXPECT_EQ(bytes_at(built.bytes, 512 + offset, 4), bytes_at(*made, 512 + offset, 4)) << offset;
    // The free count at 488 is 0x00010005 = 65541, one less than the 65542 clusters. The hint at
    // 492 is 3, the first cluster after the root's.
    EXPECT_EQ(bytes_at(built.bytes, 512 + 488, 8), (std::vector<uint8_t>{0x05, 0x00, 0x01, 0x00, 3, 0, 0, 0}));
    // The backup boot sector and FSInfo in sectors 6 and 7.
    EXPECT_EQ(bytes_at(built.bytes, 6 * 512, 1024), bytes_at(built.bytes, 0, 1024));
    // Both FATs: media entry, end mark, and the root's end mark at cluster 2.
    const std::vector<uint8_t> first_entries = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_EQ(bytes_at(built.bytes, 32 * 512, 12), first_entries);
    // The second copy lies 513 sectors after the first, and the first follows the 32 reserved
    // sectors.
    EXPECT_EQ(bytes_at(built.bytes, (32 + 513) * 512, 12), first_entries);
    // Only the two leading entries are compared with mkfs.fat. Any value from 0x0FFFFFF8 up ends a
    // chain, so its mark for the root may rightly differ from ours.
    EXPECT_EQ(bytes_at(*made, 32 * 512, 8), bytes_at(built.bytes, 32 * 512, 8));
    // FAT32 has no root area of its own, so the unplaced root in cluster 2 lies directly behind
    // the two FATs.
    EXPECT_EQ(root_offset(make_fat32()), (32u + 2 * 513) * 512);
}

TEST(PlaceChain, Fat32ClustersPastSixteenBitsAndAPlacedRoot)
{
    // The 66600 sectors used elsewhere end at cluster 65543, so a root in cluster 70000 needs a
    // larger volume.
    fat_image image = make_fat32(72000);
    add_file(image, "\\TOP.DB", 10);
    for (int i = 0; i < 20; ++i)  // 22 slots with "." and "..": two one-sector clusters
        add_file(image, "\\FAR\\T" + std::to_string(10 + i) + ".DB");
    // Two slots would fit in one cluster; the chain still gets both clusters it was given, and it
    // runs from a high number to a low one.
    place_chain(image, "\\", {70000, 5});
    // Both numbers need the high word of the directory entry, and they descend. With the high word
    // lost, FAR would point at cluster 2, which belongs to TOP.DB.
    place_chain(image, "\\FAR", {0x10002, 0x10001});
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    EXPECT_EQ(bytes_at(built.bytes, 44, 4), le32(70000));  // the root cluster in the boot sector
    const uint32_t fat = fat_offset(image);
    // Entries are 4 bytes wide, so the entry of a cluster lies at 4 times its number.
    EXPECT_EQ(bytes_at(built.bytes, fat + 4 * 70000, 4), le32(5));
    EXPECT_EQ(bytes_at(built.bytes, fat + 4 * 5, 4), le32(0x0FFFFFFF));
    EXPECT_EQ(bytes_at(built.bytes, fat + 4 * 0x10002, 4), le32(0x10001));
    EXPECT_EQ(bytes_at(built.bytes, fat + 4 * 0x10001, 4), le32(0x0FFFFFFF));
    // The root's first slots; FAR's first cluster as high word at 20 and low word at 26.
    ASSERT_EQ(root_offset(image), cluster_offset(image, 70000));
    // FAR is the root's second slot, since TOP.DB was added first.
    const uint32_t far = root_offset(image) + 32;
    EXPECT_EQ(bytes_at(built.bytes, far, 11), text_bytes("FAR        "));
    EXPECT_EQ(bytes_at(built.bytes, far + 20, 2), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(bytes_at(built.bytes, far + 26, 2), (std::vector<uint8_t>{2, 0}));
    // FAR's "..": 0 for the root, as on FAT12 and FAT16.
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 0x10002) + 32 + 20, 8),
              (std::vector<uint8_t>{0, 0, 0xC0, 0x4B, 0xCE, 0x1A, 0, 0}));
    // TOP.DB takes the lowest free cluster, 2; the 17th slot of FAR opens its second cluster.
    EXPECT_EQ(bytes_at(built.bytes, root_offset(image) + 26, 2), (std::vector<uint8_t>{2, 0}));
    // Slots 0 and 1 are "." and "..", and T10 has slot 2, so slot 16, the first of the second
    // cluster, holds T24.
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 0x10001), 11), text_bytes("T24     DB "));

    // Placed after the byte checks, which need no outside tool.
    DBTREE_SKIP_WITHOUT_TOOLS("fsck.fat", "mdir");
    const command_result fsck = check_with_fsck(built.bytes);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const auto listing = list_with_mdir(built.bytes);
    ASSERT_TRUE(listing.has_value());
    // TOP.DB, FAR and its 20 files.
    ASSERT_EQ(listing->size(), 22u);
    // The root's two entries come first in the listing, so index 2 is the first file of FAR.
    EXPECT_EQ(listing->at(2), "\\FAR\\T10.DB");
    EXPECT_EQ(listing->back(), "\\FAR\\T29.DB");
}

TEST(BuildImage, Fat32WithMirroringOffWritesOnlyTheActiveFat)
{
    fat_image image = make_fat32();
    image.geometry.fat32_flags = 0x81;  // mirroring off, FAT 1 active
    add_small_tree(image);
    // The tree fills 14 clusters from the low end, so cluster 40000 belongs to no chain and the
    // mark can't break one.
    patch_fat_entry(image, 40000, 0x0FFFFFF7, 1);  // a bad cluster, marked in the active FAT only
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    EXPECT_EQ(bytes_at(built.bytes, 40, 2), (std::vector<uint8_t>{0x81, 0x00}));
    // FAT 0 holds its first two entries and nothing else; FAT 1 the chains.
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 0) + 8, 8), std::vector<uint8_t>(8, 0));
    // Byte 8 is where entry 2 starts; entries 2 and 3 each end a chain of one cluster, the first
    // of them the root's.
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 1) + 8, 8),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 1) + 4 * 40000, 4), le32(0x0FFFFFF7));
    // A patch that names one FAT must leave the other copy alone.
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 0) + 4 * 40000, 4), le32(0));

    DBTREE_SKIP_WITHOUT_TOOLS("mdir");
    // mtools reads the active FAT; fsck.fat would compare the copies, so it isn't asked.
    EXPECT_EQ(list_with_mdir(built.bytes), small_tree_listing);
}

// The fields of the boot sector reach up to byte 61 on FAT12, so they still fit in a sector of 128
// bytes.
TEST(BuildImage, SmallSectorsKeepTheParameterBlockInSectorZero)
{
    fat_image image = make_fat12(1024);
    image.geometry.bytes_per_sector = 128;
    // 16 entries of 32 bytes are 512 bytes, which is 4 of these small sectors.
    image.geometry.root_entries = 16;
    // 300 bytes take 3 clusters of 128 bytes.
    add_file(image, "\\A.DB", 300);
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    ASSERT_EQ(built.bytes.size(), 1024u * 128);
    EXPECT_EQ(bytes_at(built.bytes, 11, 2), (std::vector<uint8_t>{0x80, 0x00}));
    EXPECT_EQ(bytes_at(built.bytes, 54, 8), text_bytes("FAT12   "));
    // 12 sectors of FAT hold 995 clusters (1496 bytes), 11 don't hold 997: the root starts at sector 25.
    EXPECT_EQ(root_offset(image), 25u * 128);
    EXPECT_EQ(bytes_at(built.bytes, root_offset(image), 11), text_bytes("A       DB "));
}

TEST(PlaceChain, Fat12FragmentedDirectoryLandsOnItsClusters)
{
    fat_image image = make_fat12();
    add_directory(image, "\\STOCK");
    // The names run from ITEM11 to ITEM70. With "." and ".." that makes 62 slots, which need four
    // clusters of 16.
    for (int i = 1; i <= 60; ++i) {
        add_file(image, "\\STOCK\\ITEM" + std::to_string(10 + i) + ".DB");
    }
    // The gap between 9 and 12 makes the directory fragmented; a reader that simply ran on from
    // cluster 9 would miss its last files.
    place_chain(image, "\\STOCK", {7, 8, 9, 12});
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;

    // Entries 6 to 13 of the 12-bit FAT: 7->8, 8->9, 9->12, 12->end, the rest free.
    const std::vector<uint8_t> fat_entries = {0x00, 0x80, 0x00, 0x09, 0xC0, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00};
    // Two entries share 3 bytes, so entry 6 starts at byte 9. The bytes 00 80 00 hold entry 6 =
    // 0x000 and entry 7 = 0x008; 09 C0 00 hold entry 8 = 0x009 and entry 9 = 0x00C.
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 0) + 9, 12), fat_entries);
    EXPECT_EQ(bytes_at(built.bytes, fat_offset(image, 1) + 9, 12), fat_entries);
    EXPECT_EQ(fat_offset(image, 1), 10u * 512);
    // The root entry points at cluster 7, whose "." points at itself.
    EXPECT_EQ(bytes_at(built.bytes, root_offset(image), 11), text_bytes("STOCK      "));
    EXPECT_EQ(bytes_at(built.bytes, root_offset(image) + 26, 2), (std::vector<uint8_t>{7, 0}));
    // The data area starts at sector 1 + 2 * 9 + 14 = 33, and its first cluster is number 2, so
    // cluster 7 is the sixth.
    EXPECT_EQ(cluster_offset(image, 7), (33u + 5) * 512);
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 7), 11), text_bytes(".          "));
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 7) + 26, 2), (std::vector<uint8_t>{7, 0}));
    // 16 slots a cluster: slot 48, the 47th file, opens cluster 12.
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 12), 11), text_bytes("ITEM57  DB "));
    // The last slot of cluster 9 is slot 47 of the directory, the file just before the gap.
    EXPECT_EQ(bytes_at(built.bytes, cluster_offset(image, 9) + 32 * 15, 11), text_bytes("ITEM56  DB "));

    DBTREE_SKIP_WITHOUT_TOOLS("fsck.fat", "mdir");
    const command_result fsck = check_with_fsck(built.bytes);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const auto listing = list_with_mdir(built.bytes);
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 61u);
    // Index 0 is STOCK itself, so index 48 is the 48th file. It lies in cluster 12, so mdir has
    // followed the chain over the gap.
    EXPECT_EQ(listing->at(48), "\\STOCK\\ITEM58.DB");
    EXPECT_EQ(listing->back(), "\\STOCK\\ITEM70.DB");
}

TEST(PlaceChain, Fat16FileOutOfOrderAndTheRestAroundIt)
{
    fat_image image = make_fat16();
    add_file(image, "\\DATA\\BIG.DB", 5000);
    add_file(image, "\\DATA\\SMALL.DB", 100);
    // 5000 bytes need three clusters of 2 KiB. The chain goes back from 300 to 20, so it can't be
    // taken for a run of neighbours.
    place_chain(image, "\\DATA\\BIG.DB", {300, 20, 21});
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;

    const uint32_t fat = fat_offset(image);
    EXPECT_EQ(bytes_at(built.bytes, fat + 2 * 300, 2), (std::vector<uint8_t>{20, 0}));
    // Four bytes cover two entries: 20 leads to 21, and 21 ends the chain.
    EXPECT_EQ(bytes_at(built.bytes, fat + 2 * 20, 4), (std::vector<uint8_t>{21, 0, 0xFF, 0xFF}));
    // DATA takes cluster 2, SMALL.DB cluster 3, both ended at once.
    EXPECT_EQ(bytes_at(built.bytes, fat + 4, 6), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    const uint32_t data = cluster_offset(image, 2);
    // 4 reserved sectors, two FATs of 64 and 512 root entries in 32 sectors come before cluster 2.
    EXPECT_EQ(data, (4u + 128 + 32) * 512);
    EXPECT_EQ(bytes_at(built.bytes, data + 64, 11), text_bytes("BIG     DB "));
    // The first cluster, 0x012C = 300, is followed at once by the file size, 0x1388 = 5000.
    EXPECT_EQ(bytes_at(built.bytes, data + 64 + 26, 6), (std::vector<uint8_t>{0x2C, 0x01, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(bytes_at(built.bytes, data + 96 + 26, 2), (std::vector<uint8_t>{3, 0}));

    DBTREE_SKIP_WITHOUT_TOOLS("fsck.fat");
    const command_result fsck = check_with_fsck(built.bytes);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST(BuildImage, DotEntriesNameTheDirectoryAndItsParent)
{
    fat_image image = make_fat12();
    // Adding B makes A as well; A gets cluster 2 and B cluster 3, the numbers the table below
    // relies on.
    add_directory(image, "\\A\\B");
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    struct dot_case {
        uint16_t directory_cluster;
        uint32_t slot;
        const char* name;
        uint8_t first_cluster;
    };
    constexpr dot_case cases[] = {
        {2, 0, ".          ", 2},
        {2, 1, "..         ", 0},  // the parent is the root
        {3, 0, ".          ", 3},
        {3, 1, "..         ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cluster " << c.directory_cluster << " slot " << c.slot);
        const uint32_t slot = cluster_offset(image, c.directory_cluster) + 32 * c.slot;
        // Twelve bytes take in the attribute after the name: 0x10 marks a directory.
        EXPECT_EQ(bytes_at(built.bytes, slot, 12), text_bytes(std::string(c.name) + "\x10"));
        EXPECT_EQ(bytes_at(built.bytes, slot + 26, 2), (std::vector<uint8_t>{c.first_cluster, 0}));
    }
}

TEST(BuildImage, RawEntriesFollowTheChildrenAsGiven)
{
    fat_image image = make_fat12();
    add_file(image, "\\A.DB", 10);
    std::array<uint8_t, 32> deleted{};
    // Filling the unused fields with a value that isn't zero shows whether the builder clears or
    // rewrites any of them.
    deleted.fill(0x41);
    // 0xE5 in the first byte marks a deleted entry.
    deleted[0] = 0xE5;
    deleted[11] = 0x20;
    deleted[26] = 0;
    deleted[27] = 0;
    add_raw_entry(image, "\\", deleted);
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    EXPECT_EQ(bytes_at(built.bytes, root_offset(image) + 32, 32), std::vector<uint8_t>(deleted.begin(), deleted.end()));
    // The slot after the raw entry starts with 0, which ends the directory for a reader.
    EXPECT_EQ(built.bytes[root_offset(image) + 64], 0x00);
}

// Name and extension are cut to 8 and 3 bytes and padded with blanks. A longer name is just cut,
// with no "~1" form made for it: LONGFILENAME.TEXT becomes LONGFILE and TEX.
TEST(MakeNode, SplitsAtTheLastDotAndKeepsBytes)
{
    struct name_case {
        const char* given;
        const char* name;
        const char* ext;
    };
    constexpr name_case cases[] = {
        {"ITEMS.DB", "ITEMS   ", "DB "},
        {"items.db", "items   ", "db "},  // no case change
        {"OLD~1", "OLD~1   ", "   "},
        {"A.B.C", "A.B     ", "C  "},  // the last dot divides
        {"LONGFILENAME.TEXT", "LONGFILE", "TEX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const fat_node node = make_node(c.given, 0x20);
        EXPECT_EQ(std::string(node.name.begin(), node.name.end()), c.name);
        EXPECT_EQ(std::string(node.ext.begin(), node.ext.end()), c.ext);
    }
}

// Each change is applied to a fresh 1.44 MB floppy that already holds A.DB of 10 bytes, so the
// counts in the table include that file.
struct failure_case {
    const char* label;
    std::function<void(fat_image&)> change;
    build_problem problem;  // none: it builds
};

TEST(BuildImage, ReportsWhatDoesNotFit)
{
    // Most limits come in pairs, the last value that fits and the first that doesn't. The 2847
    // clusters are numbered from 2, so they end at 2848. They hold 1457664 bytes, less than
    // HUGE.DB alone. A FAT patch is bounded by the size of the FAT, not by the last cluster: entry
    // 3071 belongs to no cluster and is still accepted.
    const failure_case cases[] = {
        {"16 entries in a root of 16",
         [](fat_image& image) {
             image.geometry.root_entries = 16;
             // 15 files and A.DB fill the 16 slots exactly.
             for (int i = 0; i < 15; ++i) {
                 add_file(image, "\\F" + std::to_string(i) + ".DB");
             }
         },
         build_problem::none},
        {"17 entries in a root of 16",
         [](fat_image& image) {
             image.geometry.root_entries = 16;
             // One file more than in the case before, so the 17th entry has no slot.
             for (int i = 0; i < 16; ++i) {
                 add_file(image, "\\F" + std::to_string(i) + ".DB");
             }
         },
         build_problem::root_area_full},
        {"the last cluster", [](fat_image& image) { place_chain(image, "\\A.DB", {2848}); }, build_problem::none},
        {"one past the last cluster", [](fat_image& image) { place_chain(image, "\\A.DB", {2849}); },
         build_problem::cluster_outside},
        {"cluster 1", [](fat_image& image) { place_chain(image, "\\A.DB", {1}); }, build_problem::cluster_outside},
        {"a cluster given twice",
         [](fat_image& image) {
             // Both files are small enough for one cluster, so the only conflict is the shared
             // number 5.
             add_file(image, "\\B.DB", 10);
             place_chain(image, "\\A.DB", {5});
             place_chain(image, "\\B.DB", {5});
         },
         build_problem::cluster_twice},
        {"a file larger than the data area", [](fat_image& image) { add_file(image, "\\HUGE.DB", 1500000); },
         build_problem::data_area_full},
        {"a patch that runs past the end",
         [](fat_image& image) {
             // Only the first of the three bytes lies inside the image. The rest is dropped
             // without a report, because a patch is refused only when it starts at or past the
             // end.
             patch_bytes(image, 2880 * 512 - 1, {1, 2, 3});
         },
         build_problem::none},
        {"a patch past the end", [](fat_image& image) { patch_bytes(image, 2880 * 512, {1}); },
         build_problem::patch_outside},
        {"a path that isn't there", [](fat_image& image) { place_chain(image, "\\NONE", {9}); },
         build_problem::no_such_path},
        // Nine sectors of 12-bit entries: 4608 bytes, the last entry (3071) in bytes 4606 and 4607.
        {"the FAT's last entry", [](fat_image& image) { patch_fat_entry(image, 3071, 0xFF7); }, build_problem::none},
        {"an entry past the FAT", [](fat_image& image) { patch_fat_entry(image, 3072, 0xFF7); },
         build_problem::fat_patch_outside},
        {"a root chain below FAT32", [](fat_image& image) { place_chain(image, "\\", {9}); },
         build_problem::root_area_clusters},
        {"a directory inside a file", [](fat_image& image) { add_directory(image, "\\A.DB\\SUB"); },
         build_problem::not_a_directory},
        {"no sectors per cluster", [](fat_image& image) { image.geometry.sectors_per_cluster = 0; },
         build_problem::geometry_unset},
        {"a FAT32 volume with a root area", [](fat_image& image) { image.geometry.fat_bits = 32; },
         build_problem::fat32_root_area},
        // 1 reserved sector, two FATs of at least one sector and 14 of root entries: 17 sectors before any data.
        {"16 sectors", [](fat_image& image) { image.geometry.total_sectors = 16; }, build_problem::volume_too_small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fat_image image = make_fat12();
        add_file(image, "\\A.DB", 10);
        c.change(image);
        const built_image built = build_image(image);
        EXPECT_EQ(built.problem, c.problem) << built.words;
        // A failed build hands out no bytes at all. The cases that succeed leave the sector count
        // alone, so their size is always that of the floppy.
        EXPECT_EQ(built.bytes.size(), c.problem != build_problem::none ? 0u : 2880u * 512);
    }
}

TEST(BuildImage, PatchesGoOverTheBuiltBytes)
{
    fat_image image = make_fat12();
    // This overwrites the stored sector size with 256, while the layout keeps its 512-byte
    // sectors: patches are laid over the finished image and don't feed back into it.
    patch_bytes(image, 11, {0x00, 0x01});
    // The patch starts two bytes before the end, so 0xEF is cut off.
    patch_bytes(image, 2880 * 512 - 2, {0xAB, 0xCD, 0xEF});
    const built_image built = build_image(image);
    ASSERT_TRUE(built.ok()) << built.words;
    EXPECT_EQ(bytes_at(built.bytes, 11, 2), (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_EQ(bytes_at(built.bytes, 2880 * 512 - 2, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(SampleVolume, IsASoundVolumeWithTheTreeItPromises)
{
    const std::vector<uint8_t> volume = build_sample_volume();
    ASSERT_EQ(volume.size(), 20480u * 512);
    // Two builds must give identical bytes, so nothing in the volume may depend on the time or on
    // chance.
    EXPECT_EQ(volume, build_sample_volume());
    // One reserved sector, and FAT16 whether counted over the data area or the whole volume.
    EXPECT_EQ(volume[14], 1);
    EXPECT_EQ(bytes_at(volume, 54, 8), text_bytes("FAT16   "));

    DBTREE_SKIP_WITHOUT_TOOLS("fsck.fat", "mdir");
    const command_result fsck = check_with_fsck(volume);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    const auto listing = list_with_mdir(volume);
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> directories;
    int north_tables = 0;
    for (const auto& path : *listing) {
        // A trailing backslash is what tells a directory from a file in the listing.
        if (path.ends_with('\\')) {
            directories.push_back(path);
        }
        if (path.starts_with("\\STOCK\\NORTH\\") && path.ends_with(".DB")) {
            ++north_tables;
        }
    }
    const std::vector<std::string> expected_directories = {
        "\\TEMP\\",           "\\DOS\\",
        "\\ACCOUNTS\\",       "\\STOCK\\",
        "\\SALES\\",          "\\DATA.OLD\\",
        "\\ACCOUNTS\\1992\\", "\\ACCOUNTS\\1993\\",
        "\\STOCK\\NORTH\\",   "\\STOCK\\SOUTH\\",
        "\\STOCK\\OLD~1\\",   "\\SALES\\1993\\",
        "\\SALES\\1994\\",    "\\SALES\\1993\\Q4\\",
    };
    // Entries of one directory are listed before any of them is entered, so Q4 comes after 1994
    // although it lies inside 1993.
    EXPECT_EQ(directories, expected_directories);
    EXPECT_EQ(north_tables, 70);
}

struct fixture_case {
    const char* fixture;
    std::vector<std::string> arguments;
    size_t listed;  // directories and files that mdir lists
};

// These volumes come from the image script and not from build_image, and they go through the same
// two tools.
TEST(ImageScript, EveryFixtureMakesASoundVolume)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "fsck.fat", "mdir");
    const fixture_case cases[] = {
        {"floppy1440", {}, 13},
        {"fat12_8mb", {}, 4},
        {"fat16_4reserved", {}, 7},
        {"fat16_1fat", {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string failure;
        // The reason for a failure is handed back in the last argument, for the message of the
        // assertion.
        const auto image = run_image_script(c.fixture, c.arguments, failure);
        ASSERT_TRUE(image.has_value()) << failure;
        const command_result fsck = check_with_fsck(*image);
        EXPECT_EQ(fsck.status, 0) << fsck.out;
        const auto listing = list_with_mdir(*image);
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->size(), c.listed);
    }
}

TEST(ImageScript, FloppyFixtureHasItsTreeAndGeometry)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    std::string failure;
    const auto image = run_image_script("floppy1440", {}, failure);
    ASSERT_TRUE(image.has_value()) << failure;
    ASSERT_EQ(image->size(), 2880u * 512);
    // From offset 11: 512 bytes a sector, 1 sector a cluster, 1 reserved, 2 FATs, 0xE0 = 224 root
    // entries, 0x0B40 = 2880 sectors, media F0 and 9 sectors a FAT.
    EXPECT_EQ(bytes_at(*image, 11, 13),
              (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00}));
    const std::vector<std::string> expected = {
        "\\ACCOUNTS\\",
        "\\STOCK\\",
        "\\EMPTY\\",
        "\\COMPANY.DB",
        "\\README.TXT",
        "\\ACCOUNTS\\LEDGER.DB",
        "\\ACCOUNTS\\PAYABLE.DB",
        "\\STOCK\\NORTH\\",
        "\\STOCK\\SOUTH\\",
        "\\STOCK\\NORTH\\ITEMS.DB",
        "\\STOCK\\NORTH\\NOTES.TXT",
        "\\STOCK\\SOUTH\\ITEMS.DB",
        "\\STOCK\\SOUTH\\MOVES.DB",
    };
    // The 13 paths are the count the table above gives for this fixture. EMPTY shows up only as a
    // directory.
    EXPECT_EQ(list_with_mdir(*image), expected);
}

TEST(ImageScript, RandomTreeFollowsItsSeed)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdir");
    std::string failure;
    // The first argument is the seed; the second is the number of directories and the third the
    // greatest depth, as the checks at the end show.
    const auto first = run_image_script("random_tree", {"11", "12", "3"}, failure);
    ASSERT_TRUE(first.has_value()) << failure;
    const auto again = run_image_script("random_tree", {"11", "12", "3"}, failure);
    ASSERT_TRUE(again.has_value()) << failure;
    const auto other = run_image_script("random_tree", {"12", "12", "3"}, failure);
    ASSERT_TRUE(other.has_value()) << failure;

    const auto listing = list_with_mdir(*first);
    ASSERT_TRUE(listing.has_value());
    // The same arguments must give the same tree; only the listings are compared, not the images.
    EXPECT_EQ(list_with_mdir(*again), listing);
    EXPECT_NE(list_with_mdir(*other), listing);
    int directories = 0;
    for (const auto& path : *listing) {
        if (path.ends_with('\\')) {
            ++directories;
            // No deeper than three levels: "\\A\\B\\C\\" has four backslashes.
            EXPECT_LE(std::count(path.begin(), path.end(), '\\'), 4) << path;
        }
    }
    EXPECT_EQ(directories, 12);
}

TEST(DamagedVolumes, HandWrittenFatEntriesAndRawEntriesAreLaidOutAsStored)
{
    // Eight zero bytes are enough for entries 0 to 4 of a 12-bit FAT; entry 4 sits in bytes 6 and
    // 7.
    std::vector<uint8_t> fat(8, 0);
    set_fat_entry(fat, 12, 3, 0xABC);  // odd: the high 12 bits of the word at 4
    set_fat_entry(fat, 12, 4, 0x123);  // even: the low 12 bits of the word at 6
    // The low half of byte 4 belongs to entry 2 and the high half of byte 7 to entry 5; both must
    // stay 0.
    EXPECT_EQ(fat, (std::vector<uint8_t>{0, 0, 0, 0, 0xC0, 0xAB, 0x23, 0x01}));

    // The name is given as stored, so X is the eighth character of the name and the extension is
    // filled with blanks. Cluster 0x12345 is split into 1 at offset 20 and 0x2345 at offset 26.
    const std::array<uint8_t, 32> entry = make_raw_entry("LOOP   X", 0x10, 0x12345);
    EXPECT_EQ(std::vector<uint8_t>(entry.begin(), entry.end()),
              (std::vector<uint8_t>{'L', 'O', 'O', 'P', ' ', ' ', ' ', 'X', ' ', ' ', ' ',  0x10, 0, 0, 0, 0,
                                    0,   0,   0,   0,   1,   0,   0,   0,   0,   0,   0x45, 0x23, 0, 0, 0, 0}));
}

}  // namespace
