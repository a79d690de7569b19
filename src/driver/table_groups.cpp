// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "fat/directory_entries.hpp"

std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables)
{
    const uint8_t* arena = scan.tree_buffer.data();
    const uint32_t list_end = static_cast<uint32_t>(scan.tree_buffer.size());
    std::vector<table_group> groups;
    // A base name: its 8 bytes as one number, and a mark for deleted files,
    // whose first byte is left out of the number: it may be lost on either side.
    using base_name = std::pair<uint64_t, bool>;
    const auto base_of = [&](uint32_t record) {
        uint8_t bytes[8];
        std::memcpy(bytes, arena + record + entry_field::name, sizeof bytes);
        const bool deleted = deleted_record_of(scan, record) != nullptr;
        if (deleted)
            bytes[0] = 0;
        uint64_t number;
        std::memcpy(&number, bytes, sizeof number);
        return base_name{number, deleted};
    };
    // Deleted first letters agree unless both are known and differ.
    const auto first_letters_agree = [&](uint32_t table, uint32_t companion) {
        const uint8_t one = arena[table], other = arena[companion];
        return one == other || one == slot_deleted || other == slot_deleted;
    };
    // Each table's base name and group, sorted by base name and then group;
    // a base name two tables share (LEDGER.DB and LEDGER.DBF) gives its
    // companions to both.
    std::vector<std::pair<base_name, uint32_t>> by_base;
    size_t records = 0;
    for (uint32_t record = list_start; record + entry_size <= list_end && !ends_list(arena + record);
         record += static_cast<uint32_t>(entry_size))
        ++records;
    groups.reserve(records);
    by_base.reserve(records);
    uint32_t first_other = list_end;
    for (uint32_t record = list_start; record + entry_size <= list_end && !ends_list(arena + record);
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
    for (uint32_t record = first_other; record + entry_size <= list_end && !ends_list(arena + record);
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]) || is_table(entry, tables))
            continue;
        const base_name base = base_of(record);
        for (auto group = std::ranges::lower_bound(by_base, std::pair<base_name, uint32_t>{base, 0});
             group != by_base.end() && group->first == base; ++group)
            if (first_letters_agree(groups[group->second].table, record))
                groups[group->second].companions.push_back(record);
    }
    return groups;
}
