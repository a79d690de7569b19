// The drive table: every volume of the disks and of -d, probed as the
// scanner opens it, in letter order, then the ones without a letter.
#include <gtest/gtest.h>

#include "driver/drive_table.hpp"
#include "fatimage/disk_image.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"
#include "volume/volume_geometry.hpp"

namespace {

opened_disk disk_of(std::string name, std::vector<uint8_t> bytes)
{
    auto source = std::make_shared<memory_source>(std::move(bytes));
    disk_map map = read_disk_map(*source);
    return {.name = std::move(name), .source = source, .format = "raw", .map = std::move(map)};
}

TEST(DriveTable, EveryVolumeWithWhatItHoldsAndWhyItWontBeRead)
{
    // Primary 1 past the end of the disk, 2 a FAT12 floppy's volume, 3 FAT32,
    // 4 Linux; then a floppy without a table as the second disk, and -d on C.
    std::vector<uint8_t> bytes = blank_disk(30000);
    put_table(bytes, 0, {{0x06, 9000000, 1000}, {0x01, 63, 2880, 0x80}, {0x0C, 3000, 26000}, {0x83, 29000, 900}});
    fat_image floppy = make_fat12();
    floppy.geometry.volume_label = {'S', 'T', 'O', 'C', 'K', ' ', ' ', ' ', ' ', ' ', ' '};
    put_volume(bytes, 63, build_or_fail(floppy));
    put_volume(bytes, 3000, build_or_fail(make_fat32(26000)));
    std::vector<opened_disk> disks{disk_of("hd.img", bytes), disk_of("a.img", build_or_fail(make_fat12(720)))};

    dos_state dos;
    map_drive(dos, 2, std::make_shared<memory_source>(build_or_fail(make_fat16(30000))),
              volume_extent{.offset = 0, .bytes = {}, .source_name = "c.img"});
    const std::vector<volume_letter> letters = map_disk_volumes(dos, disks);
    const std::vector<drive_row> rows = drive_rows(dos, disks, letters, {{2, "raw"}});
    std::string text;
    EXPECT_EQ(drive_table_text(rows, code_page{}, text), 0);
    EXPECT_EQ(
        text,
        "DRIVE  WHERE               OFFSET      TYPE  FORMAT  FAT    SECTORS  CLUSTER  LABEL    NOTE\n"
        "C:     -d c.img            @@0S        -     raw     FAT16  30000    1024     NO NAME\n"
        "D:     disk 1, primary 2   @@63S       01    raw     FAT12  2880     512      STOCK\n"
        "E:     disk 2, whole disk  @@0S        -     raw     FAT12  720      512      NO NAME\n"
        "F:     disk 1, primary 3   @@3000S     0C    raw     FAT32  26000    512      NO NAME\n"
        "-      disk 1, primary 1   @@9000000S  06    raw     -      -        -        -        "
        "primary 1 past the end of disk 1: it starts at sector 9,000,000, the disk ends at 30,000\n"
        "-      disk 1, primary 4   @@29000S    83    raw     -      -        -        -        "
        "type 83 gets no DOS drive letter\n");
    // The partition past the end holds nothing to read: no letter.
    EXPECT_FALSE(dos.drives[6]);

    std::string json;
    EXPECT_EQ(drive_table_json(rows, code_page{}, json), 0);
    EXPECT_EQ(json.substr(0, json.find("},{") + 1),
              R"({"drives":[{"drive":"C","where":"-d","disk":null,"source":"c.img","format":"raw","offset":"@@0S",)"
              R"("offset_bytes":0,"type":null,"fat_bits":16,"total_sectors":30000,"cluster_bytes":1024,)"
              R"("label":"NO NAME","found":null,"reason":null,"note":null,"error":null})");
    // A volume without a letter is only described.
    EXPECT_NE(json.find(R"("reason":"type 83 gets no DOS drive letter","note":null,"error":null})"), std::string::npos);

    // A lettered drive that can't be read has its error, as a listing's error document does.
    dos_state cut;
    map_drive(cut, 2, std::make_shared<memory_source>(blank_disk(100)),
              volume_extent{.offset = 1 << 20, .bytes = {}, .source_name = "short.img"});
    std::string cut_json;
    EXPECT_EQ(drive_table_json(drive_rows(cut, {}, {}, {{2, "raw"}}), code_page{}, cut_json), 1);
    EXPECT_NE(cut_json.find(R"("reason":"read error # 408","note":null,"error":"read error # 408"})"),
              std::string::npos)
        << cut_json;
}

// Each lost volume in its own words; a hostile table's many in one line past the first few.
TEST(DriveTable, LostVolumesAreNamed)
{
    std::vector<uint8_t> mbr = blank_disk(8000);
    put_table(mbr, 0, {{0x06, 9000, 100}, {0x05, 1000, 5000}});
    put_table(mbr, 1000, {{0x06, 63, 900}, {0x05, 7000, 100}});
    std::vector<gpt_partition> far;
    for (uint64_t k = 0; k < 20; ++k)
        far.push_back({30000 + k * 10, 30005 + k * 10});
    std::vector<uint8_t> gpt = blank_disk(20000);
    put_gpt(gpt, far);
    const opened_disk disks[] = {disk_of("mbr.img", mbr), disk_of("gpt.img", gpt)};
    EXPECT_EQ(lost_volume_notes(0, disks[0].map),
              (std::vector<std::string>{
                  "primary 1 past the end of disk 1: it starts at sector 9,000, the disk ends at 8,000",
                  "logical drive past the end of disk 1: EBR at sector 8,000 unreadable"}));
    const std::vector<std::string> notes = lost_volume_notes(1, disks[1].map);
    ASSERT_EQ(notes.size(), 9u);
    EXPECT_EQ(notes[7], "primary 8 past the end of disk 2: it starts at sector 30,070, the disk ends at 20,000");
    EXPECT_EQ(notes[8], "and 12 more partitions past the end of disk 2");
}

// A hidden FAT partition gets no letter; when it holds a FAT volume, its
// note names the -d that reads it, under the first letter left.
TEST(DriveTable, AHiddenFatPartitionIsToldHowToReadIt)
{
    std::vector<uint8_t> bytes = blank_disk(10000);
    put_table(bytes, 0, {{0x06, 63, 2880}, {0x11, 3000, 2880}, {0x16, 6000, 2880}});
    put_volume(bytes, 63, build_or_fail(make_fat12()));
    put_volume(bytes, 3000, build_or_fail(make_fat12()));
    std::vector<opened_disk> disks{disk_of("hd.img", bytes), disk_of("my disk's.img", bytes)};
    dos_state dos;
    const std::vector<drive_row> rows = drive_rows(dos, disks, map_disk_volumes(dos, disks), {});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].reason, "type 11 gets no DOS drive letter, a hidden FAT partition: -d E=hd.img@@3000S reads it");
    // A name the shell would split is quoted.
    EXPECT_EQ(rows[4].reason,
              R"(type 11 gets no DOS drive letter, a hidden FAT partition: -d 'E=my disk'\''s.img@@3000S' reads it)");
    EXPECT_EQ(rows[2].fat_bits, 12);
    EXPECT_EQ(rows[2].problem, drive_problem::type_without_letter);  // though its volume would be read
    EXPECT_EQ(rows[3].reason, "type 16 gets no DOS drive letter");
}

TEST(DriveTable, VolumesPastTheLastLetterAreListedWithoutOne)
{
    // 30 logical drives: C to Z take 24.
    std::vector<uint8_t> bytes = blank_disk(31 * 100 + 100);
    put_table(bytes, 0, {{0x0F, 100, 30 * 100}});
    put_extended_chain(bytes, 100, 30, 100, 0x06, 1);
    std::vector<opened_disk> disks{disk_of("many.img", bytes)};
    dos_state dos;
    const std::vector<volume_letter> letters = map_disk_volumes(dos, disks);
    const std::vector<drive_row> rows = drive_rows(dos, disks, letters, {});
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[23].drive, uint8_t{25});
    EXPECT_EQ(rows[23].where, "disk 1, logical 24");
    EXPECT_EQ(rows[23].reason, "not a FAT volume");
    EXPECT_EQ(rows[23].problem, drive_problem::refused);
    EXPECT_FALSE(rows[24].drive);
    EXPECT_EQ(rows[24].reason, "no drive letter left");
    EXPECT_EQ(rows[24].problem, drive_problem::no_letter_left);
    // Nothing readable: status 1.
    std::string text;
    EXPECT_EQ(drive_table_text(rows, code_page{}, text), 1);
    EXPECT_TRUE(dos.drives[25].has_value());
    EXPECT_EQ(dos.drives[25]->volume_offset, (100 + 23 * 100 + 1) * 512u);
    EXPECT_EQ(dos.drives[25]->volume_bytes, 99 * 512u);
}

TEST(DriveTable, FourKnDisksCountTheirTablesInSectorsOf4096)
{
    // A FAT12 volume of 4,096-byte sectors, 1 MiB into a disk of such sectors.
    fat_image volume = make_fat12(2880);
    volume.geometry.bytes_per_sector = 4096;
    volume.geometry.root_entries = 128;  // one sector
    add_directory(volume, "\\SALES");
    const std::vector<uint8_t> bytes = build_or_fail(volume);
    const struct {
        const char* what;
        bool gpt;
    } cases[] = {{"MBR", false}, {"GPT", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> disk = blank_disk(256 + 2880 + 16, 4096);
        if (c.gpt)
            put_gpt(disk, {{256, 256 + 2880 - 1}}, 128, 4096);
        else
            put_table(disk, 0, {{0x01, 256, 2880, 0x80}}, 4096);
        put_volume(disk, 256, bytes, 4096);
        const std::vector<opened_disk> disks{disk_of("4kn.img", disk)};
        EXPECT_EQ(disks[0].map.sector_bytes, 4096u);
        dos_state dos;
        const std::vector<drive_row> rows = drive_rows(dos, disks, map_disk_volumes(dos, disks), {});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].offset, 1048576u);
        EXPECT_EQ(rows[0].reason, "");
        EXPECT_EQ(rows[0].fat_bits, 12);
        EXPECT_EQ(rows[0].total_sectors, 2880u);

        // The whole disk as a drive names the partition in the command line's 512-byte sectors.
        dos_state whole;
        map_drive(whole, 2, std::make_shared<memory_source>(disk),
                  volume_extent{.offset = 0, .bytes = {}, .source_name = "4kn.img"});
        volume_state refused;
        EXPECT_EQ(open_volume(2, refused, whole).reason,
                  "a partitioned disk; its FAT partitions start at 2048S (use C=4kn.img@@2048S, or open the disk "
                  "itself: dbtree 4kn.img)");
    }
}

TEST(DriveTable, SectorsPastWhat64BitsHoldAsBytesWrapNothing)
{
    // A table read elsewhere could give these: a length of 2^55 + 1 sectors
    // (512 bytes once wrapped) and a start of 2^60 sectors.
    std::vector<uint8_t> bytes = blank_disk(4000);
    put_table(bytes, 0, {{0x06, 63, 2880}, {0x06, 3000, 100}});
    put_volume(bytes, 63, build_or_fail(make_fat12()));
    std::vector<opened_disk> disks{disk_of("hd.img", bytes)};
    disks[0].map.volumes[0].sector_count = (uint64_t{1} << 55) + 1;
    disks[0].map.volumes[1].first_sector = uint64_t{1} << 60;
    dos_state dos;
    const std::vector<drive_row> rows = drive_rows(dos, disks, map_disk_volumes(dos, disks), {});
    ASSERT_TRUE(dos.drives[2] && dos.drives[3]);
    EXPECT_FALSE(dos.drives[2]->volume_bytes);  // bound by the disk alone
    EXPECT_EQ(rows[0].total_sectors, 2880u);
    EXPECT_EQ(rows[0].reason, "");
    EXPECT_TRUE(rows[0].read());
    EXPECT_EQ(rows[1].offset, UINT64_MAX / 512 * 512);
    EXPECT_EQ(rows[1].reason, "read error # 408");
    EXPECT_EQ(rows[1].problem, drive_problem::read_error);
}

TEST(DriveTable, NoControlOfASourceNameReachesTheOutputRaw)
{
    // A right-to-left override would show "a.img" as "gmi.a", a C1 CSI steer the terminal.
    const std::string name = "\u202Ea.img\xC2\x9B";
    dos_state dos;
    map_drive(dos, 3, std::make_shared<memory_source>(build_or_fail(make_fat12(720))),
              volume_extent{.offset = 0, .bytes = {}, .source_name = name});
    const std::vector<drive_row> rows = drive_rows(dos, {}, {}, {{3, "raw"}});
    std::string text, json;
    EXPECT_EQ(drive_table_text(rows, code_page{}, text), 0);
    EXPECT_NE(text.find("-d \\xE2\\x80\\xAEa.img\\xC2\\x9B "), std::string::npos) << text;
    EXPECT_EQ(drive_table_json(rows, code_page{}, json), 0);
    EXPECT_NE(json.find(R"("source":"\u202ea.img\u009b")"), std::string::npos) << json;
    EXPECT_EQ(json.find("\u202E"), std::string::npos);
}

TEST(DriveTable, OffsetsAreWhatMinusDTakesBack)
{
    EXPECT_EQ(offset_text(0), "@@0S");
    EXPECT_EQ(offset_text(32256), "@@63S");
    EXPECT_EQ(offset_text(1000), "@@1000");
}

}  // namespace
