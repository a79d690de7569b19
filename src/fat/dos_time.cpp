// DOS dates and times, and seconds since 1970, as ISO 8601 text.
#include "fat/dos_time.hpp"

#include <array>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"

namespace {

bool leap_year(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::string two_digits(uint32_t value)
{
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

uint32_t days_in_month(uint32_t year, uint32_t month)
{
    constexpr uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29u : days[month - 1];
}

}  // namespace

std::optional<std::string> iso_date(uint32_t year, uint32_t month, uint32_t day)
{
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return std::nullopt;
    return two_digits(year / 100) + two_digits(year) + '-' + two_digits(month) + '-' + two_digits(day);
}

std::optional<dos_stamp> dos_stamp_of(uint16_t date, uint16_t time)
{
    const uint32_t year = 1980u + (date >> 9), month = date >> 5 & 0x0F, day = date & 0x1F;
    const uint32_t hours = time >> 11, minutes = time >> 5 & 0x3F, seconds = (time & 0x1F) * 2u;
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
    // "YYYY-MM-DDThh:mm:ss": each number in its place, two digits at a time.
    const auto put = [&](size_t at, uint32_t value) {
        text[at] = static_cast<char>('0' + value / 10 % 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    put(0, stamp->year / 100u);
    put(2, stamp->year);
    put(5, stamp->month);
    put(8, stamp->day);
    put(11, stamp->hour);
    put(14, stamp->minute);
    put(17, stamp->second);
    text[4] = text[7] = '-';
    text[10] = 'T';
    text[13] = text[16] = ':';
    return true;
}

std::optional<std::string> dos_timestamp(uint16_t date, uint16_t time)
{
    std::array<char, dos_timestamp_length> text;
    if (!write_dos_timestamp(date, time, text))
        return std::nullopt;
    return std::string(text.data(), text.size());
}

std::string iso_time_from_unix(uint32_t seconds)
{
    uint32_t days = seconds / 86400;
    const uint32_t in_day = seconds % 86400;
    uint32_t year = 1970;
    while (days >= (leap_year(year) ? 366u : 365u))
        days -= leap_year(year++) ? 366 : 365;
    uint32_t month = 1;
    while (days >= days_in_month(year, month))
        days -= days_in_month(year, month++);
    return *iso_date(year, month, days + 1) + 'T' + two_digits(in_day / 3600) + ':' + two_digits(in_day / 60 % 60) +
        ':' + two_digits(in_day % 60) + 'Z';
}
