// The date and time a directory entry was last written, as DOS packs them:
// the date as years since 1980, month and day; the time as hours, minutes
// and two-second steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct dos_stamp {
    uint16_t year = 1980;
    uint8_t month = 1;   // 1 to 12
    uint8_t day = 1;     // 1 to the month's last
    uint8_t hour = 0;    // 0 to 23
    uint8_t minute = 0;  // 0 to 59
    uint8_t second = 0;  // 0 to 58, even
};

// The moment a date and a time field name, or empty when the date is 0 or
// either half is impossible (month 13, 30 February, hour 24, 60 seconds).
[[nodiscard]] std::optional<dos_stamp> dos_stamp_of(uint16_t date, uint16_t time);
// The last-write stamp of a 32-byte directory entry.
[[nodiscard]] std::optional<dos_stamp> entry_write_stamp(const uint8_t* entry);

// "1994-03-01"; empty when there is no such day.
[[nodiscard]] std::optional<std::string> iso_date(uint32_t year, uint32_t month, uint32_t day);
// "1994-03-01T12:30:06", as DOS stored it (local time, no zone); empty when
// the date is 0 or either half is impossible.
[[nodiscard]] std::optional<std::string> dos_timestamp(uint16_t date, uint16_t time);
// The same text appended to out; false, and nothing appended, where there is none.
bool append_dos_timestamp(std::string& out, uint16_t date, uint16_t time);

// A directory entry's last write, kept as DOS packs it until it is shown.
struct dos_date_time {
    uint16_t date = 0;
    uint16_t time = 0;
};
// The same text in place, for output written without a string per entry;
// false, with text untouched, where dos_timestamp is empty.
constexpr size_t dos_timestamp_length = 19;
[[nodiscard]] bool write_dos_timestamp(uint16_t date, uint16_t time, std::span<char, dos_timestamp_length> text);
// "2026-12-30T19:12:23Z" for a count of seconds since 1970 (UTC), as some
// table headers stamp their last update.
[[nodiscard]] std::string iso_time_from_unix(uint32_t seconds);
