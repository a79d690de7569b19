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
    std::multimap<std::array<uint8_t, 9>, size_t> by_base;
    std::vector<uint32_t> others;
    // The base name with a mark for deleted files, whose first byte is left
    // out of the key: it may be lost on either side.
    const auto base_of = [&](uint32_t record) {
        std::array<uint8_t, 9> base{};
        std::memcpy(base.data(), arena + record + entry_field::name, 8);
        if (deleted_record_of(scan, record)) {
            base[0] = 0;
            base[8] = 1;
        }
        return base;
    };
    // Deleted first letters agree unless both are known and differ.
    const auto first_letters_agree = [&](uint32_t table, uint32_t companion) {
        const uint8_t one = arena[table], other = arena[companion];
        return one == other || one == slot_deleted || other == slot_deleted;
    };
    for (uint32_t record = list_start; record + entry_size <= list_end && arena[record] != ' ';
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_table(entry, tables)) {
            others.push_back(record);
            continue;
        }
        by_base.emplace(base_of(record), groups.size());
        groups.push_back({record, {}});
    }
    for (const uint32_t record : others) {
        const auto [first, last] = by_base.equal_range(base_of(record));
        for (auto group = first; group != last; ++group)
            if (first_letters_agree(groups[group->second].table, record))
                groups[group->second].companions.push_back(record);
    }
    return groups;
}
