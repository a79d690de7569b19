// A directory's tables and the files that belong to each: what the catalog
// describes and the extraction copies.
#pragma once

#include <cstdint>
#include <vector>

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
