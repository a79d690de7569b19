// An image cut short of its volume: read as far as it goes, and said once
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

TEST(ShortImage, NumbersInGroupsOfThree)
{
    EXPECT_EQ(grouped_number(0), "0");
    EXPECT_EQ(grouped_number(999), "999");
    EXPECT_EQ(grouped_number(1000), "1,000");
    EXPECT_EQ(grouped_number(65535), "65,535");
    EXPECT_EQ(grouped_number(4294967295u), "4,294,967,295");
}

}  // namespace
