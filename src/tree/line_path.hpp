// The absolute path of a tree line: "\" for the root, otherwise "\NAME" for
// each directory from the topmost down, with extensions, no drive letter and
// no trailing backslash.
#pragma once

#include <string>

#include "tree/tree_lines.hpp"

std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index n);
// False when a name on the path holds a backslash or a NUL byte, which no DOS
// path can spell: line_path would name another directory, or none.
bool line_path_spells_dos_path(const tree_lines& lines, const tree_scan& scan, line_index n);

// A directory entry's exact name: the name field without trailing spaces, then
// "." and the extension when it isn't blank.
std::string entry_name(const uint8_t* entry);
