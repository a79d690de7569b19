// Dates as DOS packs them in a directory entry, and as table headers stamp them.
#include <gtest/gtest.h>

#include "fat/dos_time.hpp"

namespace {

// Checks the conversions of packed DOS stamps to ISO text and to separate fields, and those of
// Unix seconds and plain calendar dates to ISO text. Values that name no real day or time must
// give an empty optional, not a corrected date.
TEST(DosTime, EntryStampsAsIsoText)
{
    struct stamp_case {
        uint16_t date, time;
        std::optional<std::string> text;
    };
    const stamp_case cases[] = {
        {0x1C61, 0x63C3, "1994-03-01T12:30:06"},  // (14 << 9 | 3 << 5 | 1), (12 << 11 | 30 << 5 | 3)
        {0x0021, 0x0000, "1980-01-01T00:00:00"},
        {0xFF9F, 0xBF7D, "2107-12-31T23:59:58"},
        {0x0000, 0x63C3, std::nullopt},  // never stamped
        {0x1C41, 0x0000, "1994-02-01T00:00:00"},
        {0x1C5E, 0x0000, std::nullopt},  // 1994-02-30
        {0x1C01, 0x0000, std::nullopt},  // month 0
        {0x1C61, 0xC000, std::nullopt},  // hour 24
        {0x1C61, 0x001E, std::nullopt},  // 60 seconds
    };
    for (const stamp_case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(dos_timestamp(c.date, c.time), c.text);
    }
}

TEST(DosTime, EntryStampsAsFields)
{
    const std::optional<dos_stamp> last = dos_stamp_of(0xFF9F, 0xBF7D);
    // Ends the test here when there is no stamp, since the lines below dereference it.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->year, 2107);
    EXPECT_EQ(last->month, 12);
    EXPECT_EQ(last->day, 31);
    EXPECT_EQ(last->hour, 23);
    EXPECT_EQ(last->minute, 59);
    EXPECT_EQ(last->second, 58);
    EXPECT_FALSE(dos_stamp_of(0x1C5E, 0));  // 1994-02-30
    // 120 + 1980 = 2100, a century year not divisible by 400 and so without a leap day; 20 + 1980
    // = 2000 is divisible and has one.
    EXPECT_FALSE(dos_stamp_of((120 << 9) | (2 << 5) | 29, 0));  // 29 February 2100
    EXPECT_TRUE(dos_stamp_of((20 << 9) | (2 << 5) | 29, 0));    // and of 2000
}

TEST(DosTime, SecondsSince1970)
{
    EXPECT_EQ(iso_time_from_unix(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(iso_time_from_unix(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(iso_time_from_unix(94694399), "1972-12-31T23:59:59Z");  // a leap year's last second
    EXPECT_EQ(iso_time_from_unix(4107542400u), "2100-03-01T00:00:00Z");  // 2100 has no 29 February
    EXPECT_EQ(iso_time_from_unix(1798657943), "2026-12-30T19:12:23Z");
    // The largest 32-bit count. This and the 2100 row lie above 2^31 - 1, so a signed 32-bit step
    // on the way would turn them negative.
    EXPECT_EQ(iso_time_from_unix(4294967295u), "2106-02-07T06:28:15Z");
    EXPECT_EQ(iso_date(1996, 2, 29), "1996-02-29");
    // iso_date takes the full year, not one counted from 1980, so 1900 can be asked for; it fails
    // for its missing leap day.
    EXPECT_EQ(iso_date(1900, 2, 29), std::nullopt);
}

}  // namespace
