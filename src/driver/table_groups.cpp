// Grouping a list's files by their 8.3 base name.
#include "driver/table_groups.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "fat/directory_entries.hpp"
#include "tables/table_facts.hpp"

namespace {

constexpr uint32_t deleted_mark_bit = 1u << 31;


}  // namespace

std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables)
{
    table_grouping flat;
    group_tables(scan, list_start, tables, flat);
    std::vector<table_group> groups(flat.size());
    for (size_t group = 0; group < flat.size(); ++group) {
        groups[group].table = flat.tables[group];
        const std::span<const uint32_t> companions = flat.companions_of(group);
        groups[group].companions.assign(companions.begin(), companions.end());
    }
    return groups;
}

void group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables, table_grouping& into)
{
    const uint8_t* arena = scan.tree_buffer.data();
    const uint32_t list_end = static_cast<uint32_t>(scan.tree_buffer.size());
    std::vector<uint32_t>& groups = into.tables;
    groups.clear();
    into.companions.clear();
    into.companion_starts.clear();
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
    std::vector<uint32_t>& others = into.others;
    others.clear();
    size_t by_extension = 0;
    // Whether a table's extension can be a companion's at all: not when
    // each extension tables names is none.
    const bool tables_may_be_companions =
        tables.every_file || std::any_of(tables.extensions.begin(), tables.extensions.begin() + tables.count,
                                         [](const std::array<uint8_t, 3>& extension) {
                                             return is_companion_extension(std::string_view(
                                                 reinterpret_cast<const char*>(extension.data()), extension.size()));
                                         });
    const table_matcher is_listed_table(tables);
    uint32_t record = list_start;
    for (; record + entry_size <= list_end && arena[record + entry_field::attr] == directory_attr;
         record += static_cast<uint32_t>(entry_size))
        ;
    for (; record + entry_size <= list_end && !ends_list(arena + record); record += static_cast<uint32_t>(entry_size)) {
        const uint8_t* entry = arena + record;
        if (is_directory_attr(entry[entry_field::attr]))
            continue;
        if (!is_listed_table(entry)) {
            others.push_back(record);
            continue;
        }
        by_extension += tables_may_be_companions && companion_extension(record) ? 1 : 0;
        groups.push_back(record);
    }
    // Each table's key, sorted; a base name two tables share (LEDGER.DB and
    // LEDGER.DBF) gives its companions to both.
    std::vector<base_key>& by_base = into.by_base;
    const auto sort_by_base = [&] {
        by_base.clear();
        for (uint32_t index = 0; index < groups.size(); ++index)
            by_base.push_back(key_of(groups[index], index));
        std::sort(by_base.begin(), by_base.end());
    };
    // The entries of by_base of the base name of key, in order: their groups' (or others') numbers.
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
        for (const uint32_t group : groups) {
            if (!companion_extension(group))
                continue;
            bool beside_a_table = false;
            groups_of(key_of(group, 0), [&](uint32_t index) {
                const uint32_t table = groups[index];
                beside_a_table = beside_a_table || (!companion_extension(table) && first_letters_agree(table, group));
            });
            if (beside_a_table)
                taken_as_companions.push_back(group);
        }
        if (!taken_as_companions.empty()) {
            std::erase_if(groups,
                          [&](uint32_t group) { return std::ranges::binary_search(taken_as_companions, group); });
            // They are files beside the tables like the others, in the list's order.
            std::vector<uint32_t> merged(others.size() + taken_as_companions.size());
            std::ranges::merge(others, taken_as_companions, merged.begin());
            others = std::move(merged);
        }
    }
    into.companion_starts.assign(groups.size() + 1, 0);
    if (others.empty() || groups.empty())
        return;
    // Each companion with its group, by group and in the list's order
    // within each: the other files' keys go into a small open hash table,
    // each slot the first file of its key with the rest chained behind it
    // in the list's order, and each table looks its key up once.
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = into.pairs;
    pairs.clear();
    by_base.clear();
    for (uint32_t index = 0; index < others.size(); ++index)
        by_base.push_back(key_of(others[index], index));
    size_t slot_count = 16;
    while (slot_count < others.size() * 2)
        slot_count *= 2;
    const size_t slot_mask = slot_count - 1;
    std::vector<uint32_t>& slots = into.slots;  // an index of by_base plus 1, or 0 for none
    slots.assign(slot_count, 0);
    std::vector<uint32_t>& next = into.next;  // the same key's next file, plus 1
    next.resize(others.size());
    // The slot of key's files, or the empty one where they would go.
    const auto slot_of = [&](const base_key& key) {
        const uint64_t mixed = (key.base ^ (key.group_and_mark & deleted_mark_bit)) * 0x9E3779B97F4A7C15ull;
        size_t slot = static_cast<size_t>(mixed >> 40) & slot_mask;
        while (slots[slot] != 0 && !by_base[slots[slot] - 1].same_base(key))
            slot = (slot + 1) & slot_mask;
        return slot;
    };
    for (auto index = static_cast<uint32_t>(others.size()); index-- > 0;) {
        const size_t slot = slot_of(by_base[index]);
        next[index] = slots[slot];
        slots[slot] = index + 1;
    }
    for (uint32_t group = 0; group < groups.size(); ++group) {
        for (uint32_t index = slots[slot_of(key_of(groups[group], 0))]; index != 0; index = next[index - 1])
            if (first_letters_agree(groups[group], others[index - 1]))
                pairs.emplace_back(group, others[index - 1]);
    }
    if (pairs.empty())
        return;
    for (const auto& [group, companion] : pairs) {
        ++into.companion_starts[group + 1];
        into.companions.push_back(companion);
    }
    for (size_t group = 1; group < into.companion_starts.size(); ++group)
        into.companion_starts[group] += into.companion_starts[group - 1];
}
