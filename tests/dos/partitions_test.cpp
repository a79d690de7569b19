// Partition tables and DOS's drive lettering: superfloppies, MBR primaries,
// extended chains, GPT, hostile tables, and the order DOS gives letters in.
#include <gtest/gtest.h>

#include "dos/partitions.hpp"
#include "fatimage/disk_image.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "volume/volume_geometry.hpp"

namespace {

// The source lives only for this call, so the tests look at nothing but what the returned map
// itself holds.
disk_map map_of(const std::vector<uint8_t>& bytes)
{
    return read_disk_map(memory_source(bytes));
}

// "1P2" for disk 1's primary 2, "2L1" for disk 2's logical 1, "1W" for a whole disk.
std::string short_place(size_t disk, const disk_volume& volume)
{
    // A place that is neither a whole disk nor a primary counts as logical here, so a further
    // volume_place value would also print as L.
    const char place = volume.place == volume_place::whole_disk ? 'W'
        : volume.place == volume_place::primary                 ? 'P'
                                                                : 'L';
    // The disk comes in counted from 0 and is printed from 1, while volume.number is printed as
    // stored. A whole disk gets no number, since there is just one per disk.
    std::string text = std::to_string(disk + 1) + place;
    if (volume.place != volume_place::whole_disk)
        text += std::to_string(volume.number);
    return text;
}

// The volumes of a map, "P1@63 L1@10063 ...", '*' after a lettered type,
// '!' after one lost (past the disk's end, or its record unreadable).
std::string volumes_of(const disk_map& map)
{
    std::string text;
    for (const disk_volume& volume : map.volumes) {
        // The place is made for disk 0, so it always begins with the one character "1", and
        // substr(1) drops it: "1P1" becomes "P1". The sector is counted from the start of the
        // disk, also for logical drives.
        text +=
            (text.empty() ? "" : " ") + short_place(0, volume).substr(1) + "@" + std::to_string(volume.first_sector);
        // The two marks are independent, so a lost volume that kept its lettered type would show
        // "*!". The expected strings with a bare '!' therefore also check that a lost volume is
        // not lettered.
        if (volume.lettered_type)
            text += '*';
        if (volume.loss != volume_loss::none)
            text += '!';
    }
    return text;
}

TEST(DiskMap, ABootSectorIsTestedBeforeThePartitionTable)
{
    // A FAT boot sector whose code at 0x1BE happens to read as a table entry.
    std::vector<uint8_t> floppy = build_or_fail(make_fat12());
    // Laid out as a table slot this is flag 00, type 06, first sector 63 and 100 sectors, the last
    // two little-endian at bytes 8 and 12. Read as a table it would give "P1@63*" instead of the
    // whole disk.
    const std::vector<uint8_t> entry = {0x00, 0, 0, 0, 0x06, 0, 0, 0, 63, 0, 0, 0, 100, 0, 0, 0};
    std::copy(entry.begin(), entry.end(), floppy.begin() + 0x1BE);
    const disk_map map = map_of(floppy);
    EXPECT_FALSE(map.partitioned);
    EXPECT_EQ(volumes_of(map), "W@0*");
    EXPECT_EQ(map.volumes[0].sector_count, 2880u);
}

TEST(DiskMap, PrimariesOfEveryTypeOnlyFatTypesAreLettered)
{
    struct type_case {
        uint8_t type;
        bool lettered;
    };
    // The unlettered rows include the hidden forms, which are a FAT type plus 0x10 (0x06 becomes
    // 0x16). The extended types 05 and 0F are left out because they lead to a chain and are not
    // listed as volumes, whereas 0x85 is listed like a plain primary.
    constexpr type_case cases[] = {
        {0x01, true},  {0x04, true},  {0x06, true},  {0x0E, true},  {0x0B, true},
        {0x0C, true},  {0x11, false}, {0x14, false}, {0x16, false}, {0x1B, false},
        {0x1C, false}, {0x1E, false}, {0x85, false}, {0x07, false}, {0x83, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << int{c.type});
        std::vector<uint8_t> disk = blank_disk(4096);
        // The braces hold type, first sector, sector count and boot flag. The empty first slot
        // makes the slot number (2) differ from the position in the list (0), and 2048 + 2048 ends
        // exactly at the disk's last sector, so the volume isn't lost.
        put_table(disk, 0, {{0x00, 0, 0}, {c.type, 2048, 2048, 0x80}});
        const disk_map map = map_of(disk);
        EXPECT_TRUE(map.partitioned);
        ASSERT_EQ(map.volumes.size(), 1u);
        EXPECT_EQ(map.volumes[0].number, 2u);  // the table slot, counted from 1
        EXPECT_TRUE(map.volumes[0].active);
        EXPECT_EQ(map.volumes[0].type, c.type);
        EXPECT_EQ(map.volumes[0].lettered_type, c.lettered);
    }
}

TEST(DiskMap, LogicalDrivesStartFromTheirOwnRecordAndLinkFromTheExtendedStart)
{
    std::vector<uint8_t> disk = blank_disk(40000);
    // The extended partition sits in slot 2 and is not listed itself, yet it uses up its number:
    // the type 83 partition after it is P3.
    put_table(disk, 0, {{0x06, 63, 9000, 0x80}, {0x0F, 10000, 30000}, {0x83, 9100, 800}});
    put_extended_chain(disk, 10000, 3, 10000);
    const disk_map map = map_of(disk);
    // The records lie at 10000, 20000 and 30000, each with its drive 63 sectors further on. The
    // link to the third is 20000 counted from the extended start; counted from the second record
    // it would lead to 40000, the disk's end. Primaries are listed before logical drives whatever
    // their slots.
    EXPECT_EQ(volumes_of(map), "P1@63* P3@9100 L1@10063* L2@20063* L3@30063*");
    EXPECT_TRUE(map.warnings.empty());
}

struct hostile_case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture anything. Each one gets a blank disk
    // of 8000 sectors, and every sector it leaves alone stays zero.
    void (*shape)(std::vector<uint8_t>& disk);
    const char* volumes;
    // Set just for the three chains that loop. A lost volume raises no warning, as its '!' already
    // tells of it.
    bool warned;
};

TEST(DiskMap, HostileTablesEndWhereTheyStopMakingSense)
{
    const hostile_case cases[] = {
        {"a record linking to itself",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 5000}});
             put_extended_chain(d, 1000, 2, 1000);
             // Replaces the second record. Its link is 1000 from the extended start at 1000, which
             // is sector 2000, the record itself. The drive at 2063 is still listed, because only
             // the link is bad.
             put_table(d, 2000, {{0x06, 63, 900}, {0x05, 1000, 1000}});
         },
         "L1@1063* L2@2063*", true},
        {"a link of 0: back to the first record",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 5000}});
             put_extended_chain(d, 1000, 2, 1000);
             // The type 05 is what makes this a link; its start of 0 means 1000 + 0, the first
             // record again. Taking a start of 0 for an empty slot would end the chain without the
             // expected warning.
             put_table(d, 2000, {{0x06, 63, 900}, {0x05, 0, 1000}});
         },
         "L1@1063* L2@2063*", true},
        {"a record linking backwards",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 5000}});
             put_extended_chain(d, 1000, 3, 1000);
             // The third record links to 1000 + 1000 = 2000, the second one. Comparing a link only
             // with its own record or with the first would miss this loop.
             put_table(d, 3000, {{0x06, 63, 900}, {0x05, 1000, 1000}});
         },
         "L1@1063* L2@2063* L3@3063*", true},
        {"a record without its signature ends the chain",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 5000}});
             put_extended_chain(d, 1000, 3, 1000);
             // Byte 510 is the first half of the 55 AA signature. The drive's own start is then
             // unknown, so L2 is placed at its record, 2000, and not at 2063. This differs from a
             // first record of zeros, below, which adds no volume at all.
             d[2000 * 512 + 510] = 0;
         },
         "L1@1063* L2@2000!", false},
        {"a chain past the end of the disk",
         [](std::vector<uint8_t>& d) {
             // Even the first record lies outside the 8000 sectors, so one lost drive stands for
             // the chain, placed where that record would be.
             put_table(d, 0, {{0x06, 63, 900}, {0x0F, 4000000, 100}});
         },
         "P1@63* L1@4000000!", false},
        {"a link past the end of the disk",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 5000}});
             put_extended_chain(d, 1000, 1, 1000);
             // The link leads to 1000 + 9000 = 10000, past the end of the disk, though the record
             // holding it is sound and its own drive is kept.
             put_table(d, 1000, {{0x06, 63, 900}, {0x05, 9000, 1000}});
         },
         "L1@1063* L2@10000!", false},
        {"an extended partition whose first record is zeros holds nothing yet",
         [](std::vector<uint8_t>& d) { put_table(d, 0, {{0x06, 63, 900}, {0x05, 1000, 100}}); }, "P1@63*", false},
        {"partitions past the end of the disk keep their place, lost and unlettered",
         [](std::vector<uint8_t>& d) {
             // Here the record at 1000 can be read and only its drive lies outside, so L1 shows
             // the drive's start, 1000 + 8000 = 9000, and not the record's sector.
             put_table(d, 0, {{0x06, 4000000, 900}, {0x05, 1000, 5000}});
             put_table(d, 1000, {{0x06, 8000, 900}});
         },
         "P1@4000000! L1@9000!", false},
        {"entries pointing into the MBR and into their own record",
         [](std::vector<uint8_t>& d) {
             // A start of 0 is measured from the MBR for the primary and from the record for the
             // logical drive, giving 0 and 1000. Both are inside the disk, so they are neither
             // lost nor warned about.
             put_table(d, 0, {{0x06, 0, 900}, {0x05, 1000, 100}});
             put_table(d, 1000, {{0x06, 0, 100}});
         },
         "P1@0* L1@1000*", false},
        {"overlapping partitions are read as given",
         [](std::vector<uint8_t>& d) {
             // The partitions cover sectors 63 to 4062, 1000 to 2999 and 500 to 5499, and the
             // logical drive starts at 500 + 10 = 510. Only the end of the disk limits them, not
             // one another.
             put_table(d, 0, {{0x06, 63, 4000}, {0x01, 1000, 2000}, {0x05, 500, 5000}});
             put_table(d, 500, {{0x06, 10, 100}});
         },
         "P1@63* P2@1000* L1@510*", false},
        {"a second extended partition is not followed",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x05, 1000, 1000}, {0x05, 3000, 1000}});
             put_extended_chain(d, 1000, 1, 1000);
             // This chain is sound on purpose: if the second extended partition were followed, a
             // drive at 3063 would show up in the list.
             put_extended_chain(d, 3000, 1, 1000);
         },
         "L1@1063*", false},
        {"a boot flag other than 00 and 80 is no table",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x06, 63, 900, 0x7F}});
         },
         "W@0*", false},
        {"no signature is no table",
         [](std::vector<uint8_t>& d) {
             put_table(d, 0, {{0x06, 63, 900}});
             // Byte 511 is the second half of the signature; the chain case above clears the first
             // half, so both bytes are covered.
             d[511] = 0;
         },
         "W@0*", false},
        {"four empty entries are no table", [](std::vector<uint8_t>& d) { put_table(d, 0, {}); }, "W@0*", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> disk = blank_disk(8000);
        c.shape(disk);
        const disk_map map = map_of(disk);
        EXPECT_EQ(volumes_of(map), c.volumes);
        EXPECT_EQ(!map.warnings.empty(), c.warned);
    }
}

// A record the disk can't read ends the chain with its logical drive lost.
TEST(DiskMap, AnUnreadableRecordLosesItsLogicalDrive)
{
    struct failing_at final : sector_source {
        memory_source disk;
        uint64_t bad_sector;
        failing_at(std::vector<uint8_t> bytes, uint64_t bad) : disk(std::move(bytes)), bad_sector(bad) {}
        uint64_t size_bytes() const override { return disk.size_bytes(); }
        [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
        {
            // Only the sector where a read starts is compared, so a longer read that began earlier
            // would pass over the bad sector. The test relies on each record being read from its
            // own first byte.
            return offset / 512 != bad_sector && disk.read_at(offset, into);
        }
    };
    std::vector<uint8_t> bytes = blank_disk(8000);
    put_table(bytes, 0, {{0x05, 1000, 5000}});
    put_extended_chain(bytes, 1000, 3, 1000);
    // Sector 2000 holds the second of three records. The third is intact but can be found only
    // through the link in the second, so it is not listed.
    const disk_map map = read_disk_map(failing_at(std::move(bytes), 2000));
    EXPECT_EQ(volumes_of(map), "L1@1063* L2@2000!");
    // The printed place is the same as for a record without its signature, so the kind of loss is
    // checked separately.
    EXPECT_EQ(map.volumes[1].loss, volume_loss::record_unreadable);
    EXPECT_EQ(map.disk_sectors, 8000u);
}

TEST(DiskMap, AChainOf300RecordsIsCutAt128LogicalDrives)
{
    // The last record lies at 100 + 299 * 100 = 30000 and the disk has 31,200 sectors. All 300
    // records fit, so it is the limit that cuts the chain and not the end of the disk.
    std::vector<uint8_t> disk = blank_disk(310 * 100 + 200);
    put_table(disk, 0, {{0x0F, 100, 300 * 100}});
    // The last argument puts each drive 1 sector after its record instead of the usual 63, hence
    // the + 1 in the expected start: record 128 is at 12800 and its drive at 12801.
    put_extended_chain(disk, 100, 300, 100, 0x06, 1);
    const disk_map map = map_of(disk);
    ASSERT_EQ(map.volumes.size(), 128u);
    EXPECT_EQ(map.volumes.back().number, 128u);
    EXPECT_EQ(map.volumes.back().first_sector, 100u + 127 * 100 + 1);
    EXPECT_EQ(map.warnings.size(), 1u);
}

// A GPT disk of 20,000 sectors: entries 1 and 3 hold FAT volumes (at 2048
// and 12288), entry 2 a partition of zeros at 8192.
const std::vector<gpt_partition> gpt_partitions = {{2048, 4095}, {8192, 10239}, {12288, 14335}};

std::vector<uint8_t> gpt_disk(const std::vector<gpt_partition>& partitions = gpt_partitions)
{
    std::vector<uint8_t> disk = blank_disk(20000);
    put_gpt(disk, partitions);
    // 2048 sectors fill 2048 to 4095 exactly. The volumes go to fixed places whatever partitions
    // are passed in, so a case that changes a partition's end still finds a boot sector at its
    // start.
    const std::vector<uint8_t> volume = build_or_fail(make_fat12(2048));
    put_volume(disk, 2048, volume);
    put_volume(disk, 12288, volume);
    return disk;
}

TEST(DiskMap, GptPartitionsWithAFatBootSectorAreLetteredPrimaries)
{
    struct gpt_case {
        const char* what;
        size_t offset;  // a byte of the disk to change, 0 for none
        uint8_t value;
        const char* volumes;
        const char* warning;  // the start of the one warning, or empty
        // GPT ranges include their last sector, so 2048 to 4095 is 4095 - 2048 + 1 = 2048 sectors,
        // and the range 2^60 to 2^60 + 10 further down counts 11.
        std::vector<uint64_t> sector_counts = {2048, 2048, 2048};  // of the volumes read
        std::vector<gpt_partition> partitions = gpt_partitions;
    };
    // The header is in sector 1, the entries start in sector 2. Byte 200 of the entries is byte 72
    // of the second one, inside its name, so only the CRC suffers. Header bytes 12 to 15 are its
    // size, and 0x10 in byte 13 makes that at least 4096. Byte 83 is the top of the entry count,
    // and 84 starts the entry size. A wrong CRC only warns, while impossible sizes leave no
    // volumes.
    const gpt_case cases[] = {
        {"sound", 0, 0, "P1@2048* P2@8192 P3@12288*", ""},
        {"a header CRC that doesn't match", 512 + 16, 0x00, "P1@2048* P2@8192 P3@12288*", "GPT header CRC"},
        {"an entry CRC that doesn't match", 2 * 512 + 200, 0x55, "P1@2048* P2@8192 P3@12288*",
         "GPT partition entries CRC"},
        {"a header larger than its sector", 512 + 13, 0x10, "", "GPT header of", {}},
        {"entries of 64 bytes", 512 + 84, 64, "", "GPT partition entries outside", {}},
        {"entries running past the end of the disk", 512 + 83, 0x10, "", "GPT partition entries outside", {}},
        // Partitions outside the disk are cut at its end: 2^55 sectors as
        // bytes would wrap to 512.
        {"a last sector 2^55 past the first", 0, 0, "P1@2048* P2@8192 P3@12288*", "GPT partition 1 runs past",
         {20000 - 2048, 2048, 2048}, {{2048, 2048 + (uint64_t{1} << 55)}, {8192, 10239}, {12288, 14335}}},
        {"a partition wholly past the end", 0, 0, "P1@2048* P2@1152921504606846976! P3@12288*", "",
         {2048, 11, 2048}, {{2048, 4095}, {uint64_t{1} << 60, (uint64_t{1} << 60) + 10}, {12288, 14335}}},
        {"a partition ending before it starts", 0, 0, "P1@2048* P2@10239 P3@12288*", "GPT partition 2 ends",
         {2048, 0, 2048}, {{2048, 4095}, {10239, 8192}, {12288, 14335}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> disk = gpt_disk(c.partitions);
        if (c.offset != 0)
            disk[c.offset] = c.value;
        const disk_map map = map_of(disk);
        // Holds for the unusable headers too: such a disk is still reported as GPT, with an empty
        // list.
        EXPECT_TRUE(map.gpt);
        EXPECT_EQ(volumes_of(map), c.volumes);
        std::vector<uint64_t> counts;
        for (const disk_volume& volume : map.volumes)
            counts.push_back(volume.sector_count);
        EXPECT_EQ(counts, c.sector_counts);
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(map.warnings.empty());
        } else {
            ASSERT_EQ(map.warnings.size(), 1u);
            // rfind with position 0 can match only at the very start, so this tests for a prefix
            // and leaves the numbers later in the message open.
            EXPECT_EQ(map.warnings[0].rfind(c.warning, 0), 0u) << map.warnings[0];
        }
    }
}

TEST(DiskMap, ManyUnsoundGptEntriesAreSaidEightAndCounted)
{
    std::vector<gpt_partition> partitions = gpt_partitions;
    // These become entries 4 to 23. Each starts inside the disk and ends past it, so all are kept
    // in the list and each is a reason for a warning.
    for (uint64_t k = 0; k < 20; ++k)
        partitions.push_back({15000 + k, 40000 + k});  // past the disk's 20,000 sectors
    const disk_map map = map_of(gpt_disk(partitions));
    EXPECT_EQ(map.volumes.size(), 23u);
    ASSERT_EQ(map.warnings.size(), 9u);
    // Eight warnings cover entries 4 to 11, so the eighth names entry 11. The other 20 - 8 = 12
    // are only counted, in a ninth line.
    EXPECT_EQ(map.warnings[7].rfind("GPT partition 11 runs past", 0), 0u) << map.warnings[7];
    EXPECT_EQ(map.warnings[8], "and 12 more GPT partitions outside the disk or ending before they start, read the "
                               "same way");
}

// A disk map written as its volumes: "P06a" an active primary of type 06,
// "P83" a primary of type 83, "L06" a logical drive, "W" a whole disk.
disk_map described(std::initializer_list<const char*> volumes)
{
    disk_map map;
    unsigned primary = 0, logical = 0;
    for (std::string_view text : volumes) {
        disk_volume volume;
        if (text[0] == 'W') {
            volume = {.place = volume_place::whole_disk, .number = 1, .lettered_type = true};
        } else {
            // Exactly two characters are taken, because the 'a' of an active partition is itself a
            // hex digit: "06a" read whole would be 0x6A.
            const auto type = static_cast<uint8_t>(std::stoi(std::string(text.substr(1, 2)), nullptr, 16));
            const bool is_logical = text[0] == 'L';
            // Only the chosen side of each conditional runs, so primaries and logical drives are
            // numbered separately. Types without a letter count as well: P06 after P07a and P83 is
            // primary 3.
            volume = {.place = is_logical ? volume_place::logical : volume_place::primary,
                      .number = is_logical ? ++logical : ++primary,
                      .type = type,
                      .active = text.size() > 3 && text[3] == 'a',
                      .lettered_type = is_fat_partition_type(type)};
        }
        map.volumes.push_back(volume);
    }
    return map;
}

struct lettering_case {
    const char* what;
    std::vector<disk_map> disks;
    // Drive letters as plain characters, A to Z in upper case, since each is turned into an index
    // by subtracting 'A'.
    std::string taken;  // letters taken by -d
    std::string expected;
};

TEST(DriveLetters, DosOrderOverDisks)
{
    std::vector<disk_map> thirty_logical(1);
    // The type stays at its default, and lettered_type alone makes these candidates. C to Z are 24
    // letters, so the last 6 of the 30 get none.
    for (unsigned k = 1; k <= 30; ++k)
        thirty_logical[0].volumes.push_back({.place = volume_place::logical, .number = k, .lettered_type = true});
    // In the three-disk case 1P1 gets C, D is taken, the second disk has no primary to offer, and
    // 3P1 gets E. The logical drives 2L1 and 3L1 follow as F and G, and the primary left over,
    // 1P2, comes last as H.
    const lettering_case cases[] = {
        {"two disks: first primaries, then logical drives, then the other primaries",
         {described({"P06a", "P06", "L06", "L06"}), described({"P06", "P0E", "L0B"})},
         "",
         "C:1P1 D:2P1 E:1L1 F:1L2 G:2L1 H:1P2 I:2P2"},
        {"the active primary comes first", {described({"P06", "P04a", "P01"})}, "", "C:1P2 D:1P1 E:1P3"},
        {"other types get no letter and are listed last",
         {described({"P07a", "P83", "P06", "L83", "L16"})},
         "",
         "C:1P3 -:1P1 -:1P2 -:1L1 -:1L2"},
        {"letters taken by -d are skipped", {described({"P06", "L06", "L06"})}, "CE", "D:1P1 F:1L1 G:1L2"},
        {"a whole disk counts as its first primary",
         {described({"W"}), described({"P06", "L06"}), described({"W"})},
         "",
         "C:1W D:2P1 E:3W F:2L1"},
        {"a disk of logical drives only", {described({"L06", "L06"}), described({"P06"})}, "", "C:2P1 D:1L1 E:1L2"},
        {"three disks, none partitioned alike",
         {described({"P0C", "P06"}), described({"L06"}), described({"P0E", "L01"})},
         "D",
         "C:1P1 E:3P1 F:2L1 G:3L1 H:1P2"},
        {"more volumes than letters", thirty_logical, "",
         "C:1L1 D:1L2 E:1L3 F:1L4 G:1L5 H:1L6 I:1L7 J:1L8 K:1L9 L:1L10 M:1L11 N:1L12 O:1L13 P:1L14 Q:1L15 "
         "R:1L16 S:1L17 T:1L18 U:1L19 V:1L20 W:1L21 X:1L22 Y:1L23 Z:1L24 -:1L25 -:1L26 -:1L27 -:1L28 -:1L29 -:1L30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<bool, 26> taken{};
        for (const char letter : c.taken)
            taken[letter - 'A'] = true;
        std::string got;
        // The text is built in the order of the result, so the order is checked along with the
        // letters, including that volumes without a letter come at the end.
        for (const volume_letter& l : assign_drive_letters(c.disks, taken)) {
            got += got.empty() ? "" : " ";
            // l.drive is tested for holding a value, not for being nonzero, so drive 0 would print
            // as A and not as "-".
            got += l.drive ? std::string(1, static_cast<char>('A' + *l.drive)) : "-";
            got += ":" + short_place(l.disk, c.disks[l.disk].volumes[l.volume]);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DriveLetters, PlacesAreNamedForUsers)
{
    // The disk index is passed from 0 and shown from 1; the volume number is shown unchanged.
    EXPECT_EQ(volume_place_text(0, {.place = volume_place::primary, .number = 2}), "disk 1, primary 2");
    EXPECT_EQ(volume_place_text(0, {.place = volume_place::logical, .number = 3}), "disk 1, logical 3");
    EXPECT_EQ(volume_place_text(1, {.place = volume_place::whole_disk, .number = 1}), "disk 2, whole disk");
}

TEST(PartitionedDisk, ADriveAtItsStartIsRefusedWithThePlacesOfItsVolumes)
{
    std::vector<uint8_t> disk = blank_disk(8000);
    put_table(disk, 0, {{0x06, 63, 1900, 0x80}, {0x05, 2048, 5000}, {0x83, 7100, 800}});
    // One logical drive at 2048 + 63 = 2111, the second start named in the refusal. The type 83
    // partition at 7100 is left out of that message.
    put_extended_chain(disk, 2048, 1, 2048);
    // The FAT volume is what lets the drive mapped at sector 63 open, while the same disk mapped
    // at 0 is refused.
    put_volume(disk, 63, build_or_fail(make_fat12(1900)));
    struct note_case {
        const char* what;
        uint64_t offset;
        const char* reason;
    };
    const note_case cases[] = {
        {"at the start", 0,
         "a partitioned disk; its FAT partitions start at 63S, 2111S (use C=disk.img@@63S, or open the disk "
         "itself: dbtree disk.img)"},
        {"at its first partition", 63 * 512, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dos_state dos;
        map_drive(dos, 2, std::make_shared<memory_source>(disk),
                  volume_extent{.offset = c.offset, .bytes = {}, .source_name = "disk.img"});
        volume_state volume;
        const open_result result = open_volume(2, volume, dos);
        if (c.reason) {
            EXPECT_EQ(result.outcome, open_outcome::refused);
            EXPECT_EQ(result.reason, c.reason);
        } else {
            EXPECT_EQ(result.outcome, open_outcome::opened);
        }
    }
    // A partitioned disk without FAT partitions, and a blank one.
    std::vector<uint8_t> linux_disk = blank_disk(100);
    put_table(linux_disk, 0, {{0x83, 1, 99}});
    dos_state dos;
    map_drive(dos, 2, std::make_shared<memory_source>(linux_disk),
              volume_extent{.offset = 0, .bytes = {}, .source_name = "l.img"});
    // The blank disk has no partition table at all, so its refusal is the plain one and doesn't
    // mention partitions.
    map_bytes(dos, 'D', blank_disk(100));
    volume_state volume;
    EXPECT_EQ(open_volume(2, volume, dos).reason,
              "a partitioned disk with no FAT partition (dbtree --drives l.img lists what it holds)");
    EXPECT_EQ(open_volume(3, volume, dos).reason, "not a FAT volume");
}

TEST(PartitionedDisk, ReadsStopAtThePartitionsEnd)
{
    std::vector<uint8_t> disk = blank_disk(64);
    dos_state dos;
    // The drive is a window of 16 sectors starting at sector 8 of a 64-sector disk. With a boot
    // sector of zeros its sector size falls back to 512.
    map_drive(dos, 2, std::make_shared<memory_source>(disk),
              volume_extent{.offset = 8 * 512, .bytes = 16 * 512, .source_name = {}});
    std::vector<uint8_t> buffer(1024);
    EXPECT_TRUE(absolute_read_large(dos, 2, {14, 2, buffer}).ok);
    // Sectors are counted from the partition's start: 14 and 15 are its last two, and 15 + 2 = 17
    // goes one past its 16. The disk has data there and the buffer holds both sectors, so the
    // partition's end is the only reason to fail.
    EXPECT_EQ(absolute_read_large(dos, 2, {15, 2, buffer}).error_value, error_sector_not_found);
    // This window starts at sector 100, beyond the disk's 64, so even its sector 0 can't be found,
    // although it lies within the 16 sectors claimed.
    map_drive(dos, 3, std::make_shared<memory_source>(disk),
              volume_extent{.offset = 100 * 512, .bytes = 16 * 512, .source_name = {}});
    EXPECT_EQ(absolute_read_large(dos, 3, {0, 1, buffer}).error_value, error_sector_not_found);
}

}  // namespace
