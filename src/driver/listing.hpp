// Listing a volume for scripts: dbtree --list.
#pragma once

#include <cstdint>
#include <string>

#include "driver/command_line.hpp"
#include "driver/listing_output.hpp"
#include "driver/program.hpp"
#include "pc/code_page.hpp"
#include "volume/tree_loader.hpp"

constexpr int status_listed = 0;
constexpr int status_list_unreadable = 1;

struct listing_choice {
    bool long_names = false;  // tree and paths: long names where they exist
    bool all_drives = false;  // every mapped drive in letter order, not only the current one
    // Deleted tables and directories too, each marked: "?EDGER.DB  [deleted,
    // recoverable]" in a tree or paths, keys of their own in JSON.
    bool deleted = false;
};

// Reads the current drive through the scan a drive cycle uses, every level
// deep and with no screen, and writes the listing to out as it walks the
// tree, in blocks of 64 KiB (the message of a volume that can't be read
// goes to err, and in JSON {"drive", "error"} to out as well); returns the
// exit status, status_usage when out failed, which ends the walk, as for any
// output that can't be written. The browser's volume, scan and screen in p
// are left as they were.
//   tree   the tree pane's lines, each directory with its whole name and its
//          tables one level in below it
//   paths  C:\ then C:\DIR\ and C:\DIR\TABLE.DB, a directory before its tables
//   json   {"drive", "volume": {...}, "directories": [{"path", "long_name", "level",
//          "tables": [{"name", "ext", "long_name"}]}]}, the directories in tree
//          order, the root at level 0; a long_name only where there is one;
//          a deleted entry adds "deleted", "name_lost_first",
//          "first_from_long_name" and, for a table, "state" (and
//          "overwritten_by" where a live file's chain claims its run)
// With all_drives, each mapped drive in letter order, each as alone: a tree
// under a line "C:", paths as they are, and JSON as {"drives": [document,
// ...]}, a refused drive as {"drive", "error"}; the status is
// status_list_unreadable when any drive failed.
int list_volume(program& p, list_format format, text_sink& out, std::string& err, listing_choice choice = {});
// The same into a string.
int list_volume(program& p, list_format format, std::string& out, std::string& err, listing_choice choice = {});

// The name Windows shows for a record, through the code page: its long
// name, or an 8.3 name that the case flags mark lower case ("readme.txt");
// empty for a plain 8.3 name. The scan must have kept long names.
std::string windows_name(const tree_scan& scan, const code_page& page, uint32_t record);
