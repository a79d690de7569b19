// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "fat/directory_entries.hpp"
#include "tables/table_facts.hpp"

namespace {

// A file's base name as the grouping compares it: its 8 bytes as one
// number, and a mark for deleted files, whose first byte is left out of the
// number: it may be lost on either side. Sorted by base name and then by
// group, as one compare of the number and one of the rest.
struct base_key {
    uint64_t base;
    uint32_t group_and_mark;  // the group, with the deleted mark above it
    bool operator<(const base_key& other) const
    {
        return base != other.base ? base < other.base : group_and_mark < other.group_and_mark;
    }
    bool same_base(const base_key& other) const
    {
        return base == other.base && (group_and_mark ^ other.group_and_mark) >> 31 == 0;
    }
};
constexpr uint32_t deleted_mark_bit = 1u << 31;

}  // namespace

std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables)
{
    const uint8_t* arena = scan.tree_buffer.data();
    const uint32_t list_end = static_cast<uint32_t>(scan.tree_buffer.size());
    std::vector<table_group> groups;
    const bool any_deleted = !scan.deleted_records.empty();
    // The key of a record, with group for its group's number.
    const auto key_of = [&](uint32_t record, uint32_t group) {
        uint8_t bytes[8];
        std::memcpy(bytes, arena + record + entry_field::name, sizeof bytes);
        const bool deleted = any_deleted && deleted_record_of(scan, record) != nullptr;
        if (deleted)
            bytes[0] = 0;
        uint64_t number;
        std::memcpy(&number, bytes, sizeof number);
        return base_key{number, group | (deleted ? deleted_mark_bit : 0)};
    };
    // Deleted first letters agree unless both are known and differ.
    const auto first_letters_agree = [&](uint32_t table, uint32_t companion) {
        const uint8_t one = arena[table], other = arena[companion];
        return one == other || one == slot_deleted || other == slot_deleted;
    };
    const auto companion_extension = [&](uint32_t record) {
        return is_companion_extension(
            std::string_view(reinterpret_cast<const char*>(arena + record + entry_field::ext), 3));
    };
    // The files of the list that are no tables, in the list's order.
    std::vector<uint32_t> others;
    size_t by_extension = 0;
    uint32_t record = list_start;
    for (; record + entry_size <= list_end && arena[record + entry_field::attr] == directory_attr;
         record += static_cast<uint32_t>(entry_size))
        ;
    const uint32_t first_file = record;
    size_t records = 0;
    for (uint32_t counted = first_file; counted + entry_size <= list_end && !ends_list(arena + counted);
         counted += static_cast<uint32_t>(entry_size))
        ++records;
    groups.reserve(records);
    for (; record + entry_size <= list_end && !ends_list(arena + record); record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_table(entry, tables)) {
            others.push_back(record);
            continue;
        }
        by_extension += companion_extension(record) ? 1 : 0;
        groups.push_back({record, {}});
    }
    // Each table's key, sorted; a base name two tables share (LEDGER.DB and
    // LEDGER.DBF) gives its companions to both.
    std::vector<base_key> by_base;
    const auto sort_by_base = [&] {
        by_base.clear();
        by_base.reserve(groups.size());
        for (uint32_t index = 0; index < groups.size(); ++index)
            by_base.push_back(key_of(groups[index].table, index));
        std::sort(by_base.begin(), by_base.end());
    };
    // The groups of the base name of key, in order.
    const auto groups_of = [&](const base_key& key, auto&& visit) {
        const base_key first{key.base, key.group_and_mark & deleted_mark_bit};
        for (auto group = std::lower_bound(by_base.begin(), by_base.end(), first); group != by_base.end() && group->same_base(key);
             ++group)
            visit(group->group_and_mark & ~deleted_mark_bit);
    };
    // A table by its extension's kind (a .PX where every file is one) that
    // lies beside a table of its base name is that table's companion.
    if (by_extension > 0) {
        sort_by_base();
        std::vector<uint32_t> taken_as_companions;  // in the list's order
        for (const table_group& group : groups) {
            if (!companion_extension(group.table))
                continue;
            bool beside_a_table = false;
            groups_of(key_of(group.table, 0), [&](uint32_t index) {
                const uint32_t table = groups[index].table;
                beside_a_table = beside_a_table || (!companion_extension(table) && first_letters_agree(table, group.table));
            });
            if (beside_a_table)
                taken_as_companions.push_back(group.table);
        }
        if (!taken_as_companions.empty()) {
            std::erase_if(groups, [&](const table_group& group) {
                return std::ranges::binary_search(taken_as_companions, group.table);
            });
            // They are files beside the tables like the others, in the list's order.
            std::vector<uint32_t> merged(others.size() + taken_as_companions.size());
            std::ranges::merge(others, taken_as_companions, merged.begin());
            others = std::move(merged);
        }
    }
    if (others.empty() || groups.empty())
        return groups;
    sort_by_base();
    for (const uint32_t other : others)
        groups_of(key_of(other, 0), [&](uint32_t index) {
            if (first_letters_agree(groups[index].table, other))
                groups[index].companions.push_back(other);
        });
    return groups;
}
