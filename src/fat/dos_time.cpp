// DOS dates and times, and seconds since 1970, as ISO 8601 text.
#include "fat/dos_time.hpp"

#include <array>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"

namespace {

// Turns packed DOS fields, separate year, month and day numbers, and Unix seconds into ISO 8601
// text. The DOS routes go through dos_stamp_of, and only a valid stamp reaches put_date and
// put_time. Those two fill fixed positions in a buffer the caller has sized, with no bounds check
// and no closing zero. iso_time_from_unix does its own calendar arithmetic and has no failure
// result.
bool leap_year(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "00" to "99", two characters each.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (size_t value = 0; value < 100; ++value) {
        // Value 42 puts '4' at index 84 and '2' at index 85.
        pairs[value * 2] = static_cast<char>('0' + value / 10);
        pairs[value * 2 + 1] = static_cast<char>('0' + value % 10);
    }
    return pairs;
}();

// Writes the value's last two digits at text.
void put_two_digits(char* text, uint32_t value)
{
    const size_t pair = value % 100 * 2;
    text[0] = digit_pairs[pair];
    text[1] = digit_pairs[pair + 1];
}

// "YYYY-MM-DD" into text[0..9].
void put_date(char* text, uint32_t year, uint32_t month, uint32_t day)
{
    // For 1994 this writes 19, and the next call's remainder by 100 writes 94. A year above 9999
    // would lose its leading digits.
    put_two_digits(text, year / 100);
    put_two_digits(text + 2, year);
    text[4] = '-';
    put_two_digits(text + 5, month);
    text[7] = '-';
    put_two_digits(text + 8, day);
}

// "THH:MM:SS" into text[0..8].
void put_time(char* text, uint32_t hours, uint32_t minutes, uint32_t seconds)
{
    text[0] = 'T';
    put_two_digits(text + 1, hours);
    text[3] = ':';
    put_two_digits(text + 4, minutes);
    text[6] = ':';
    put_two_digits(text + 7, seconds);
}

uint32_t days_in_month(uint32_t year, uint32_t month)
{
    constexpr uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29u : days[month - 1];
}

bool possible_date(uint32_t year, uint32_t month, uint32_t day)
{
    // The month tests stand before days_in_month so that months 0 and 13 never index its table.
    return year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

}  // namespace

std::optional<std::string> iso_date(uint32_t year, uint32_t month, uint32_t day)
{
    if (!possible_date(year, month, day))
        return std::nullopt;
    char text[10];
    put_date(text, year, month, day);
    return std::string(text, sizeof text);
}

bool append_dos_timestamp(std::string& out, uint16_t date, uint16_t time)
{
    const std::optional<dos_stamp> stamp = dos_stamp_of(date, time);
    if (!stamp)
        return false;
    char text[19];
    put_date(text, stamp->year, stamp->month, stamp->day);
    put_time(text + 10, stamp->hour, stamp->minute, stamp->second);
    out.append(text, sizeof text);
    return true;
}

std::optional<dos_stamp> dos_stamp_of(uint16_t date, uint16_t time)
{
    // Date 0x1C61 is 14, 3 and 1, so 1994-03-01; time 0x63C3 is 12, 30 and 3, so 12:30:06.
    const uint32_t year = 1980u + (date >> 9), month = date >> 5 & 0x0F, day = date & 0x1F;
    const uint32_t hours = time >> 11, minutes = time >> 5 & 0x3F, seconds = (time & 0x1F) * 2u;
    // Five bits of half-seconds reach 31, so stored 30 and 31 would mean 60 and 62 and are
    // refused.
    if (date == 0 || hours > 23 || minutes > 59 || seconds > 59 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month))
        return std::nullopt;
    return dos_stamp{static_cast<uint16_t>(year), static_cast<uint8_t>(month),   static_cast<uint8_t>(day),
                     static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds)};
}

std::optional<dos_stamp> entry_write_stamp(const uint8_t* entry)
{
    return dos_stamp_of(load_le16(entry, entry_field::write_date), load_le16(entry, entry_field::write_time));
}

bool write_dos_timestamp(uint16_t date, uint16_t time, std::span<char, dos_timestamp_length> text)
{
    const std::optional<dos_stamp> stamp = dos_stamp_of(date, time);
    if (!stamp)
        return false;
    put_date(text.data(), stamp->year, stamp->month, stamp->day);
    put_time(text.data() + 10, stamp->hour, stamp->minute, stamp->second);
    return true;
}

std::optional<std::string> dos_timestamp(uint16_t date, uint16_t time)
{
    std::string text;
    if (!append_dos_timestamp(text, date, time))
        return std::nullopt;
    return text;
}

std::string iso_time_from_unix(uint32_t seconds)
{
    // The civil date of a day count, by eras of 400 years that start on
    // 1 March, so that a leap day is an era's year's last day.
    const uint32_t days = seconds / 86400 + 719468;  // days from 0000-03-01
    const uint32_t in_day = seconds % 86400;
    // 400 years hold 146097 days, and the calendar repeats after them.
    const uint32_t era = days / 146097;
    const uint32_t day_of_era = days - era * 146097;
    // Taking out the leap days passed so far makes every year 365 days long for the division.
    // 2000-02-29 is day 146096 of its era, the last: (146096 - 100 + 4 - 1) / 365 = 399. Without
    // the final term it would come to 400, a year too far.
    const uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    // Counted from 0 on 1 March. The same date gives 146096 - (145635 + 99 - 3) = 365.
    const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // From March on, each five months take 153 days, which this straight-line formula follows. Day
    // 365 gives 1827 / 153 = 11, February, and the next line gives 365 - 337 + 1 = 29.
    const uint32_t month_from_march = (5 * day_of_year + 2) / 153;
    const uint32_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const uint32_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    // January and February close a year that began the March before, so they belong to the next
    // calendar year: 399 + 1600 + 1 = 2000.
    const uint32_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[20];
    put_date(text, year, month, day);
    put_time(text + 10, in_day / 3600, in_day / 60 % 60, in_day % 60);
    text[19] = 'Z';
    return std::string(text, sizeof text);
}
