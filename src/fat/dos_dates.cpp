// Decoding DOS dates and times: date bits 15-9 the year since 1980, 8-5 the
// month, 4-0 the day; time bits 15-11 the hour, 10-5 the minute, 4-0 the
// seconds halved.
#include "fat/dos_dates.hpp"

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"

namespace {

// Unpacks the 16-bit date and time fields of a directory entry into a dos_stamp, or gives nothing
// when they name no real moment. entry_write_stamp loads both fields from the raw entry and passes
// them to dos_stamp_of, which splits the bits and then checks the ranges with the help of the
// calendar functions.
bool is_leap_year(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned year, unsigned month)
{
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

std::optional<dos_stamp> dos_stamp_of(uint16_t date, uint16_t time)
{
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned day = date & 0x1F;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3F;
    const unsigned second = (time & 0x1F) * 2;
    // The month must be tested before days_in_month, which uses month - 1 as an index. A date of 0
    // unpacks to month 0 and is refused here.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    return dos_stamp{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                     static_cast<uint8_t>(hour),  static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
}

std::optional<dos_stamp> entry_write_stamp(const uint8_t* entry)
{
    return dos_stamp_of(load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time));
}
