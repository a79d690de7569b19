// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "fat/directory_entries.hpp"

std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables)
{
    const uint8_t* arena = scan.tree_buffer.data();
    const uint32_t list_end = static_cast<uint32_t>(scan.tree_buffer.size());
    std::vector<table_group> groups;
    // Each table's base name (its 8 bytes as one number) and group, sorted
    // by base name; a base name two tables share (LEDGER.DB and LEDGER.DBF)
    // gives its companions to both.
    std::vector<std::pair<uint64_t, uint32_t>> by_base;
    const auto base_of = [arena](uint32_t record) {
        uint64_t base;
        std::memcpy(&base, arena + record + entry_field::name, sizeof base);
        return base;
    };
    size_t records = 0;
    for (uint32_t record = list_start; record + entry_size <= list_end && arena[record] != ' ';
         record += static_cast<uint32_t>(entry_size))
        ++records;
    groups.reserve(records);
    by_base.reserve(records);
    uint32_t first_other = list_end;
    for (uint32_t record = list_start; record + entry_size <= list_end && arena[record] != ' ';
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_table(entry, tables)) {
            first_other = std::min(first_other, record);
            continue;
        }
        by_base.emplace_back(base_of(record), static_cast<uint32_t>(groups.size()));
        groups.push_back({record, {}});
    }
    if (by_base.empty())
        return groups;
    std::ranges::sort(by_base);
    for (uint32_t record = first_other; record + entry_size <= list_end && arena[record] != ' ';
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]) || is_table(entry, tables))
            continue;
        const uint64_t base = base_of(record);
        for (auto group = std::ranges::lower_bound(by_base, std::pair<uint64_t, uint32_t>{base, 0});
             group != by_base.end() && group->first == base; ++group)
            groups[group->second].companions.push_back(record);
    }
    return groups;
}
