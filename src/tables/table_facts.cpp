// Names and checks shared by every table format.
#include "tables/table_facts.hpp"

#include <algorithm>

std::string_view table_format_name(table_format format)
{
    switch (format) {
    case table_format::db:
        return "db";
    case table_format::dbase:
        return "dbase";
    case table_format::jet:
        return "jet";
    case table_format::unknown:
        break;
    }
    return "unknown";
}

std::string_view note_kind_words(note_kind kind)
{
    switch (kind) {
    case note_kind::truncated:
        return "truncated";
    case note_kind::companion_missing:
        return "companion missing";
    case note_kind::encrypted:
        return "encrypted";
    case note_kind::header_unreadable:
        break;
    }
    return "header unreadable";
}

std::string note_text(const table_note& note)
{
    std::string text(note_kind_words(note.kind));
    if (!note.detail.empty())
        text += ": " + note.detail;
    return text;
}

void check_companions(table_facts& facts, std::span<const std::string> companion_extensions)
{
    for (const companion_need& need : facts.needs) {
        const bool met = std::ranges::any_of(need.extensions, [&](const std::string& wanted) {
            return std::ranges::find(companion_extensions, wanted) != companion_extensions.end();
        });
        if (met)
            continue;
        std::string names;
        for (const std::string& extension : need.extensions)
            names += (names.empty() ? "." : " or .") + extension;
        facts.note(note_kind::companion_missing, need.what + " " + names);
    }
}

namespace {

bool leap_year(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(uint32_t year, uint32_t month)
{
    constexpr uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

std::string two_digits(uint32_t value)
{
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::optional<std::string> iso_date(uint32_t year, uint32_t month, uint32_t day)
{
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return std::nullopt;
    return std::to_string(year / 1000) + std::to_string(year / 100 % 10) + two_digits(year) + '-' + two_digits(month) +
        '-' + two_digits(day);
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
