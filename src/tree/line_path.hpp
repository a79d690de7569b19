// The absolute path of a tree line: "\" for the root, otherwise "\NAME" for
// each directory from the topmost down, with extensions, no drive letter and
// no trailing backslash.
#pragma once

#include <string>

#include "fat/directory_entries.hpp"
#include "tree/tree_lines.hpp"

// Each directory's name as entry_name spells it.
std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index line);
// False when a name on the path holds a backslash or a NUL byte, which no DOS
// path can spell: line_path would name another directory, or none.
bool line_path_spells_dos_path(const tree_lines& lines, const tree_scan& scan, line_index line);
