// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "fat/directory_entries.hpp"
#include "tables/table_facts.hpp"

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
    const auto companion_extension = [&](uint32_t record) {
        return is_companion_extension(
            std::string_view(reinterpret_cast<const char*>(arena + record + entry_field::ext), 3));
    };
    uint32_t first_other = list_end;
    size_t by_extension = 0;
    for (uint32_t record = list_start; record + entry_size <= list_end && !ends_list(arena + record);
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_table(entry, tables)) {
            first_other = std::min(first_other, record);
            continue;
        }
        by_extension += companion_extension(record) ? 1 : 0;
        by_base.emplace_back(base_of(record), static_cast<uint32_t>(groups.size()));
        groups.push_back({record, {}});
    }
    if (by_base.empty())
        return groups;
    std::ranges::sort(by_base);
    // A table by its extension's kind (a .PX where every file is one) that
    // lies beside a table of its base name is that table's companion.
    std::vector<uint32_t> taken_as_companions;  // in the list's order
    if (by_extension > 0) {
        const auto beside_a_table = [&](uint32_t record) {
            const base_name base = base_of(record);
            for (auto group = std::ranges::lower_bound(by_base, std::pair<base_name, uint32_t>{base, 0});
                 group != by_base.end() && group->first == base; ++group) {
                const uint32_t table = groups[group->second].table;
                if (!companion_extension(table) && first_letters_agree(table, record))
                    return true;
            }
            return false;
        };
        for (const table_group& group : groups)
            if (companion_extension(group.table) && beside_a_table(group.table))
                taken_as_companions.push_back(group.table);
    }
    if (!taken_as_companions.empty()) {
        std::erase_if(groups, [&](const table_group& group) {
            return std::ranges::binary_search(taken_as_companions, group.table);
        });
        by_base.clear();
        for (uint32_t index = 0; index < groups.size(); ++index)
            by_base.emplace_back(base_of(groups[index].table), index);
        std::ranges::sort(by_base);
        first_other = std::min(first_other, taken_as_companions.front());
    }
    for (uint32_t record = first_other; record + entry_size <= list_end && !ends_list(arena + record);
         record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]) ||
            (is_table(entry, tables) && !std::ranges::binary_search(taken_as_companions, record)))
            continue;
        const base_name base = base_of(record);
        for (auto group = std::ranges::lower_bound(by_base, std::pair<base_name, uint32_t>{base, 0});
             group != by_base.end() && group->first == base; ++group)
            if (first_letters_agree(groups[group->second].table, record))
                groups[group->second].companions.push_back(record);
    }
    return groups;
}
