// Which files of a directory belong to which table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/scan_drive.hpp"
#include "driver/table_groups.hpp"
#include "support/drives.hpp"
#include "support/volumes.hpp"

namespace {

// Each group of the root as "TABLE.EXT: COMPANION.EXT ..."
std::vector<std::string> root_groups(const fat_image& image, std::string_view tables_text)
{
    dos_state dos;
    volume_state volume;
    tree_scan scan;
    map_bytes(dos, 'C', build_or_fail(image));
    scan_options options;
    options.tables.every_file = true;
    scan_progress quiet;
    EXPECT_EQ(scan_drive(dos, 2, options, quiet, volume, scan).outcome, open_outcome::opened);
    table_types tables;
    EXPECT_EQ(parse_table_types(tables_text, tables).words, "");
    std::vector<std::string> out;
    for (const table_group& group : group_tables(scan, 0, tables)) {
        std::string line = entry_name(scan.tree_buffer.data() + group.table) + ":";
        for (const uint32_t companion : group.companions)
            line += " " + entry_name(scan.tree_buffer.data() + companion);
        out.push_back(line);
    }
    return out;
}

TEST(TableGroups, CompanionsShareTheTablesBaseNameInItsDirectory)
{
    fat_image image = make_fat12();
    for (const char* name : {"LEDGER.DB", "LEDGER.PX", "LEDGER.MB", "LEDGER.X02", "LEDGER.Y02", "LEDGERS.PX",
                             "STOCK.DBF", "STOCK.DBT", "STOCK.MDX", "NOTES.TXT", "LONE.DB"})
        add_file(image, std::string("\\") + name, 10);
    add_directory(image, "\\LEDGER.PX");  // a directory is never a companion
    add_file(image, "\\SUB\\LEDGER.VAL", 10);
    EXPECT_EQ(root_groups(image, "DB,DBF"),
              (std::vector<std::string>{"LEDGER.DB: LEDGER.MB LEDGER.PX LEDGER.X02 LEDGER.Y02", "LONE.DB:",
                                        "STOCK.DBF: STOCK.DBT STOCK.MDX"}));
}

// A file --tables takes in is still the companion of a table beside it when
// its extension is a companion's; one with no such table, or with another
// extension, is a table of its own.
TEST(TableGroups, ACompanionByItsExtensionStaysOneWhenTablesTakeItIn)
{
    fat_image image = make_fat12();
    for (const char* name : {"LEDGER.DB", "LEDGER.DBF", "LEDGER.PX", "LEDGER.XG0", "LEDGER.TXT", "LETTERS.DBF",
                             "LETTERS.DBT", "LONE.DBT", "LONE.MB", "PLAIN.X0G"})
        add_file(image, std::string("\\") + name, 10);
    const struct {
        const char* tables;
        std::vector<std::string> groups;
    } cases[] = {
        // Two tables of one base name share its companions.
        {"DB,DBF",
         {"LEDGER.DB: LEDGER.PX LEDGER.TXT LEDGER.XG0", "LEDGER.DBF: LEDGER.PX LEDGER.TXT LEDGER.XG0",
          "LETTERS.DBF: LETTERS.DBT"}},
        {"DB,PX", {"LEDGER.DB: LEDGER.DBF LEDGER.PX LEDGER.TXT LEDGER.XG0"}},
        {"DBF,DBT",
         {"LEDGER.DBF: LEDGER.DB LEDGER.PX LEDGER.TXT LEDGER.XG0", "LETTERS.DBF: LETTERS.DBT", "LONE.DBT: LONE.MB"}},
        {"*",
         {"LEDGER.DB: LEDGER.PX LEDGER.XG0", "LEDGER.DBF: LEDGER.PX LEDGER.XG0", "LETTERS.DBF: LETTERS.DBT",
          "LONE.DBT:", "LONE.MB:", "LEDGER.TXT: LEDGER.PX LEDGER.XG0", "PLAIN.X0G:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        EXPECT_EQ(root_groups(image, c.tables), c.groups);
    }
}

// However many other files or tables lie in the directory, each table gets
// the same companions, in the list's order.
TEST(TableGroups, TheGroupsDoNotHangOnHowFullTheDirectoryIs)
{
    const struct {
        const char* what;
        int other_files, other_tables;
    } cases[] = {
        {"a few files", 0, 0},
        {"many other files", 40, 0},
        {"many tables", 0, 40},
        {"many of both", 30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fat_image image = make_fat12();
        for (const char* name : {"LEDGER.DB", "LEDGER.PX", "LEDGER.MB", "STOCK.DB", "STOCK.X01", "NOTES.TXT"})
            add_file(image, std::string("\\") + name, 10);
        for (int index = 0; index < c.other_files; ++index)
            add_file(image, "\\OTHER" + std::to_string(index) + ".TXT", 10);
        for (int index = 0; index < c.other_tables; ++index)
            add_file(image, "\\TABLE" + std::to_string(index) + ".DB", 10);
        std::vector<std::string> groups = root_groups(image, "DB");
        std::erase_if(groups, [](const std::string& group) { return group.starts_with("TABLE"); });
        EXPECT_EQ(groups, (std::vector<std::string>{"LEDGER.DB: LEDGER.MB LEDGER.PX", "STOCK.DB: STOCK.X01"}));
    }
}

}  // namespace
