// DOS dates and times: the fields taken apart, and those that name no moment.
#include "fat/dos_dates.hpp"

#include <gtest/gtest.h>

namespace {

// Checks which packed DOS dates and times dos_stamp_of accepts, and the fields it gives for the
// latest one. The two packing helpers don't check their arguments, so the table can hold a month
// 13 or an hour 24 that still fits its bits.
constexpr uint16_t date_of(unsigned year, unsigned month, unsigned day)
{
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved: 10 becomes 5, and 60 becomes 30, which fits the five bits and yet
// names no moment.
constexpr uint16_t time_of(unsigned hour, unsigned minute, unsigned second)
{
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(DosDates, FieldsAndImpossibleMoments)
{
    const struct {
        const char* what;
        uint16_t date, time;
        bool possible;
    } cases[] = {
        {"1994-03-05 14:22:10", date_of(1994, 3, 5), time_of(14, 22, 10), true},
        {"the last moment: 2107-12-31 23:59:58", 0xFF9F, 0xBF7D, true},
        {"29 February of a leap year", date_of(2000, 2, 29), 0, true},
        {"29 February of 2100", date_of(2100, 2, 29), 0, false},
        {"a date of 0", 0, 0, false},
        {"month 13", date_of(1994, 13, 1), 0, false},
        {"31 April", date_of(1994, 4, 31), 0, false},
        {"hour 24", date_of(1994, 4, 1), time_of(24, 0, 0), false},
        {"minute 60", date_of(1994, 4, 1), time_of(1, 60, 0), false},
        {"second 60", date_of(1994, 4, 1), time_of(1, 1, 60), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dos_stamp_of(c.date, c.time).has_value(), c.possible);
    }
    // 0xFF9F is 127 << 9 | 12 << 5 | 31, the year being 1980 + 127; 0xBF7D is 23 << 11 | 59 << 5 |
    // 29, and 29 * 2 = 58.
    const std::optional<dos_stamp> last = dos_stamp_of(0xFF9F, 0xBF7D);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->year, 2107);
    EXPECT_EQ(last->month, 12);
    EXPECT_EQ(last->day, 31);
    EXPECT_EQ(last->hour, 23);
    EXPECT_EQ(last->minute, 59);
    EXPECT_EQ(last->second, 58);
}

}  // namespace
