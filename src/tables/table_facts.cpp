// Names and checks shared by every table format.
#include "tables/table_facts.hpp"

#include <algorithm>
#include <iterator>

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
    // An empty detail leaves the kind's words alone, without a dangling colon.
    if (!note.detail.empty())
        text += ": " + note.detail;
    return text;
}

bool is_companion_extension(std::string_view extension)
{
    // A directory entry pads short extensions with spaces, so "PX " must become "PX" before the
    // exact, case-sensitive compares below.
    while (!extension.empty() && extension.back() == ' ')
        extension.remove_suffix(1);
    constexpr std::string_view named[] = {"PX", "MB", "VAL", "DBT", "FPT", "MDX", "CDX", "NDX", "NTX"};
    if (std::ranges::find(named, extension) != std::end(named))
        return true;
    const auto hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    // The length test guards the three index reads. "X0F" and "YG3" pass; "XGG" fails because G is
    // accepted only in the middle.
    return extension.size() == 3 && (extension[0] == 'X' || extension[0] == 'Y') &&
        (extension[1] == 'G' || hex_digit(extension[1])) && hex_digit(extension[2]);
}

void check_companions(table_facts& facts, std::span<const std::string> companion_extensions)
{
    for (const companion_need& need : facts.needs) {
        // One matching extension meets the whole need, so a table that accepts .DBT or .FPT gets
        // no note when either is present.
        const bool met = std::ranges::any_of(need.extensions, [&](const std::string& wanted) {
            return std::ranges::find(companion_extensions, wanted) != companion_extensions.end();
        });
        if (met)
            continue;
        // Extensions DBT and FPT become ".DBT or .FPT", which follows need.what in the note's
        // detail.
        std::string names;
        for (const std::string& extension : need.extensions)
            names += (names.empty() ? "." : " or .") + extension;
        // The note goes into facts.notes, not into the needs being walked, so the loop's
        // references stay valid. A second call would add the same notes again.
        facts.note(note_kind::companion_missing, need.what + " " + names);
    }
}
