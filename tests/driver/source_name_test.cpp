// Image names with an @@offset, as mtools reads them.
#include <gtest/gtest.h>

#include "driver/source_name.hpp"

namespace {

// Checks how parse_source_name splits a typed image name into a path and a byte offset. Each row
// goes through the parser once, and error_part picks which half of the checks applies to it. A row
// that parses must give the exact path and offset and leave the words empty; a row that fails must
// only have the fragment somewhere in its words, so its path and offset columns are not compared.
struct source_case {
    const char* text;
    const char* path;
    uint64_t offset;
    const char* error_part;  // nullptr: parses
};

TEST(ParseSourceName, TakesTheOffsetAfterTheLastMarker)
{
    // The rows pin the arithmetic and its limits: 63S is 63 * 512 = 32256, 0x10K is 16 * 1024 =
    // 16384, and 17179869184G is 2^34 * 2^30 = 2^64, one past what 64 bits hold although the
    // number before the suffix fits.
    constexpr source_case cases[] = {
        {"disk.img", "disk.img", 0, nullptr},
        {"/dev/sdb", "/dev/sdb", 0, nullptr},
        {"disk.img@@0", "disk.img", 0, nullptr},
        {"disk.img@@32256", "disk.img", 32256, nullptr},
        {"disk.img@@63S", "disk.img", 32256, nullptr},
        {"disk.img@@63s", "disk.img", 32256, nullptr},
        {"disk.img@@1K", "disk.img", 1024, nullptr},
        {"disk.img@@1M", "disk.img", 1048576, nullptr},
        {"disk.img@@2m", "disk.img", 2097152, nullptr},
        {"disk.img@@1G", "disk.img", 1073741824, nullptr},
        {"disk.img@@0x7E00", "disk.img", 32256, nullptr},
        {"disk.img@@0x10K", "disk.img", 16384, nullptr},
        {"disk.img@@010", "disk.img", 8, nullptr},  // a leading 0 is octal, as strtoul reads it
        {"a@@b.img@@512", "a@@b.img", 512, nullptr},
        {"disk.img@@18446744073709551615", "disk.img", 18446744073709551615u, nullptr},
        {"disk.img@@", "disk.img", 0, "number"},
        {"disk.img@@K", "disk.img", 0, "number"},
        {"disk.img@@-512", "disk.img", 0, "number"},
        {"disk.img@@ 512", "disk.img", 0, "number"},
        {"disk.img@@512B", "disk.img", 0, "\"B\""},
        {"disk.img@@1KK", "disk.img", 0, "\"KK\""},
        {"disk.img@@1K ", "disk.img", 0, "\"K \""},
        {"disk.img@@09", "disk.img", 0, "\"9\""},
        {"disk.img@@0xG", "disk.img", 0, "\"xG\""},
        {"disk.img@@18446744073709551616", "disk.img", 0, "too large"},
        {"disk.img@@17179869184G", "disk.img", 0, "too large"},
        {"", "", 0, "no image"},
        {"@@512", "", 0, "no image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const source_name_result result = parse_source_name(c.text);
        if (c.error_part == nullptr) {
            EXPECT_TRUE(result.parsed());
            EXPECT_EQ(result.words, "");
            EXPECT_EQ(result.name.path, c.path);
            EXPECT_EQ(result.name.offset, c.offset);
        } else {
            EXPECT_FALSE(result.parsed());
            EXPECT_NE(result.words.find(c.error_part), std::string::npos) << result.words;
        }
    }
}

}  // namespace
