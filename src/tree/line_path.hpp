// The absolute path of a tree line: "\" for the root, otherwise "\NAME" for
// each directory from the topmost down, with extensions, no drive letter and
// no trailing backslash.
#pragma once

#include <string>

#include "fat/directory_entries.hpp"
#include "tree/tree_lines.hpp"

// Each directory's name as entry_name spells it.
std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index n);
