// A directory's tables and the files that belong to each: what the catalog
// describes and the extraction copies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fat/directory_entries.hpp"
#include "volume/entry_lists.hpp"
#include "volume/tree_loader.hpp"

// A table and the files that belong to it: the other files of its directory
// with the same 8.3 base name (.PX, .MB, .Xnn, .Ynn, .VAL, .DBT, .FPT, .MDX,
// .CDX...). Records are arena offsets of 32-byte entries in tree_scan::tree_buffer.
struct table_group {
    uint32_t table = 0;
    std::vector<uint32_t> companions;  // in the list's order
};

// The groups of the entry list at list_start, in the list's order. The scan
// must have kept every file (scan_options.tables.every_file); tables decides
// which files are tables. A file that is itself a table is a companion only
// when its extension is a companion's (.PX, .MB, .DBT...: tables/table_facts.hpp)
// and a table of its base name whose extension is none lies beside it: with
// every file a table, CUSTOMER.PX still belongs to CUSTOMER.DB, while a .DBT
// with no table beside it stays a table of its own.
// A deleted table (the scan kept deleted entries) has only deleted files for
// companions, and a live one only live files; where a deletion took a first
// letter, the rest of the base name decides.
std::vector<table_group> group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables);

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

// The same groups laid flat, in room that one list after another reuses:
// group g is tables[g] with companions[companion_starts[g]] up to
// companions[companion_starts[g + 1]], in the list's order.
struct table_grouping {
    std::vector<uint32_t> tables;
    std::vector<uint32_t> companion_starts;  // one more than tables
    std::vector<uint32_t> companions;
    // Room of the grouping's own.
    std::vector<uint32_t> others;
    std::vector<base_key> by_base;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // group and companion
    std::vector<uint32_t> slots;                       // the other files' keys, hashed
    std::vector<uint32_t> next;

    size_t size() const { return tables.size(); }
    std::span<const uint32_t> companions_of(size_t group) const
    {
        return std::span(companions).subspan(companion_starts[group], companion_starts[group + 1] - companion_starts[group]);
    }
};
void group_tables(const tree_scan& scan, uint32_t list_start, const table_types& tables, table_grouping& into);
