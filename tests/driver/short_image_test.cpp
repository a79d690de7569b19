// An image cut short of its volume, and a scan whose arena ran out of the
// room its 32-bit offsets address: read as far as it goes, and said once
// per drive however often the drive is read again.
#include <gtest/gtest.h>

#include <memory>

#include "driver/listing.hpp"
#include "driver/short_image.hpp"
#include "pc/key_names.hpp"
#include "support/volumes.hpp"

namespace {

std::shared_ptr<memory_source> cut_to(const fat_image& image, size_t sectors)
{
    std::vector<uint8_t> bytes = build_or_fail(image);
    bytes.resize(sectors * 512);
    return std::make_shared<memory_source>(std::move(bytes));
}

TEST(ShortImage, SaidOncePerDrive)
{
    program_fixture f(worked_example());
    map_drive(f.p.dos, 2, cut_to(worked_example(), 1024));
    map_drive(f.p.dos, 3, cut_to(make_fat12(), 2879));  // one sector short
    // C, C read again, D, C again, then Esc.
    f.keys({key_code_for_character('c').value(), key_code_for_character('d').value(),
            key_code_for_character('c').value(), key_escape});
    EXPECT_EQ(f.run(), status_done);
    EXPECT_EQ(f.p.standard_error,
              "dbtree: C: the image ends at sector 1,024 of 2,880; what lies past it shows empty\n"
              "dbtree: D: the image ends at sector 2,879 of 2,880; what lies past it shows empty\n");
    EXPECT_EQ(f.p.standard_output, "");
}

TEST(ShortImage, AWholeImageOrALongerOneSaysNothing)
{
    for (const size_t sectors : {2880, 4000}) {
        program_fixture f(worked_example());
        map_drive(f.p.dos, 2, cut_to(worked_example(), sectors));
        f.keys({key_escape});
        EXPECT_EQ(f.run(), status_done);
        EXPECT_EQ(f.p.standard_error, "") << sectors;
    }
}

TEST(ShortImage, TheListingSaysSoToo)
{
    program_fixture f(worked_example());
    map_drive(f.p.dos, 2, cut_to(worked_example(), 100));
    std::string out, err;
    EXPECT_EQ(list_volume(f.p, list_format::paths, out, err), status_listed);
    EXPECT_EQ(err, "dbtree: C: the image ends at sector 100 of 2,880; what lies past it shows empty\n");
    EXPECT_NE(out.find("C:\\"), std::string::npos);
}

// A\A.DB; BIG holding FIRST.DB, 598 files of the extension and LAST.DB,
// 602 slots with "." and ".." (on FAT32 with one-sector clusters, read in
// pieces of 1, 2, 4, 8 and 16 sectors and on); Z1, Z2 and Z3 holding Z1.DB
// and so on.
fat_image crowded_volume(int fat_bits, const std::string& extension)
{
    fat_image image = fat_bits == 32 ? make_fat32(20400) : make_fat16();
    add_file(image, "\\A\\A.DB");
    add_file(image, "\\BIG\\FIRST.DB");
    for (int i = 0; i < 598; ++i)
        add_file(image, "\\BIG\\T" + std::to_string(1000 + i) + "." + extension);
    add_file(image, "\\BIG\\LAST.DB");
    for (const char* name : {"Z1", "Z2", "Z3"})
        add_file(image, std::string("\\") + name + "\\" + name + ".DB");
    return image;
}

TEST(CutScan, ADirectoryEndsWhereTheArenaWouldPassItsLimit)
{
    // The root's list takes 192 bytes and A's 64, so BIG's slots go from 256:
    // 15 sectors of them reach 7,936, and the piece of 16 after would pass
    // either limit.
    std::vector<std::string> all_tables = {"\\A\\", "\\A\\A.DB", "\\BIG\\", "\\BIG\\FIRST.DB"};
    for (int i = 0; i < 237; ++i)  // 240 slots read, less "." and ".." and FIRST.DB
        all_tables.push_back("\\BIG\\T" + std::to_string(1000 + i) + ".DB");
    all_tables.insert(all_tables.end(), {"\\Z1\\", "\\Z2\\", "\\Z3\\"});
    struct cut_case {
        const char* what;
        int fat_bits;
        const char* extension;
        uint64_t limit;
        std::vector<std::string> listing;  // in tree order
        const char* said;
    };
    const cut_case cases[] = {
        {"BIG's pruned list leaves room: the directories after it are read whole", 32, "TXT", 8000,
         {"\\A\\", "\\A\\A.DB", "\\BIG\\", "\\BIG\\FIRST.DB", "\\Z1\\", "\\Z1\\Z1.DB",
          "\\Z2\\", "\\Z2\\Z2.DB", "\\Z3\\", "\\Z3\\Z3.DB"},
         "dbtree: C: 1 directory is read only in part: the scan's room of 8,000 bytes is full; what lies past "
         "shows empty\n"},
        // BIG's tables fill the arena to 7,904: Z1 and Z2 get a list of the
        // terminator alone, Z3 no room for one.
        {"BIG's tables fill it: the directories after it show empty", 32, "DB", 7968, all_tables,
         "dbtree: C: 4 directories are read only in part: the scan's room of 7,968 bytes is full; what lies past "
         "shows empty\n"},
        // The root's 512 slots fit; BIG's chain is one run, whose read would pass the limit.
        {"FAT16: BIG's run is not read", 16, "TXT", 20000,
         {"\\A\\", "\\A\\A.DB", "\\BIG\\", "\\Z1\\", "\\Z1\\Z1.DB", "\\Z2\\", "\\Z2\\Z2.DB", "\\Z3\\",
          "\\Z3\\Z3.DB"},
         "dbtree: C: 1 directory is read only in part: the scan's room of 20,000 bytes is full; what lies past "
         "shows empty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_fixture f(crowded_volume(c.fat_bits, c.extension));
        f.p.scanning.arena_limit = c.limit;
        // C read twice, then Esc.
        f.keys({key_code_for_character('c').value(), key_escape});
        EXPECT_EQ(f.run(), status_done);
        EXPECT_EQ(scanned_listing(f.p, false), c.listing);
        EXPECT_EQ(f.p.standard_error, c.said);
        EXPECT_LE(f.p.scan.tree_free, c.limit);

        program_fixture listed(crowded_volume(c.fat_bits, c.extension));
        listed.p.scanning.arena_limit = c.limit;
        std::string out, err;
        EXPECT_EQ(list_volume(listed.p, list_format::paths, out, err), status_listed);
        EXPECT_EQ(err, c.said);
    }
}

TEST(ShortImage, NumbersInGroupsOfThree)
{
    EXPECT_EQ(grouped_number(0), "0");
    EXPECT_EQ(grouped_number(999), "999");
    EXPECT_EQ(grouped_number(1000), "1,000");
    EXPECT_EQ(grouped_number(65535), "65,535");
    EXPECT_EQ(grouped_number(4294967295u), "4,294,967,295");
}

}  // namespace
