// The absolute path of a tree line: "\" for the root, otherwise "\NAME" for
// each directory from the topmost down, with extensions, no drive letter and
// no trailing backslash.
#pragma once

#include <string>

#include "tree/tree_lines.hpp"

std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index n);

// A directory entry's exact name: the name field without trailing spaces, then
// "." and the extension when it isn't blank.
std::string entry_name(const uint8_t* entry);
