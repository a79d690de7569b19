// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "fat/directory_entries.hpp"

std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables)
{
    const uint8_t* arena = scan.tree_buffer.data();
    const uint32_t list_end = static_cast<uint32_t>(scan.tree_buffer.size());
    std::vector<table_group> groups;
    // The groups by the 8 bytes of their table's base name; a base name two
    // tables share (LEDGER.DB and LEDGER.DBF) gives its companions to both.
    std::multimap<std::array<uint8_t, 8>, size_t> by_base;
    std::vector<uint32_t> others;
    for (uint32_t record = list_start; record + entry_size <= list_end && arena[record] != ' ';
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_table(entry, tables)) {
            others.push_back(record);
            continue;
        }
        std::array<uint8_t, 8> base;
        std::memcpy(base.data(), entry + entry_field::name, base.size());
        by_base.emplace(base, groups.size());
        groups.push_back({record, {}});
    }
    for (const uint32_t record : others) {
        std::array<uint8_t, 8> base;
        std::memcpy(base.data(), arena + record + entry_field::name, base.size());
        const auto [first, last] = by_base.equal_range(base);
        for (auto group = first; group != last; ++group)
            groups[group->second].companions.push_back(record);
    }
    return groups;
}
