// The date and time fields of a directory entry: DOS keeps local time, the
// year from 1980 in 7 bits, the seconds in steps of two.
#pragma once

#include <cstdint>
#include <optional>

struct dos_stamp {
    uint16_t year = 1980;
    uint8_t month = 1;   // 1 to 12
    uint8_t day = 1;     // 1 to the month's last
    uint8_t hour = 0;    // 0 to 23
    uint8_t minute = 0;  // 0 to 59
    uint8_t second = 0;  // 0 to 58, even
};

// The stamp of a date and a time field, or empty when they name no moment
// (month 0 or 13, 30 February, hour 24, minute 60, second 60): a damaged
// entry, or one never dated (a date of 0).
std::optional<dos_stamp> dos_stamp_of(uint16_t date, uint16_t time);
// The last-write stamp of a 32-byte directory entry.
std::optional<dos_stamp> entry_write_stamp(const uint8_t* entry);
