// Rows of cells as aligned columns, the way the drive table and the catalog
// print them: two spaces between columns, no spaces at a line's end.
#pragma once

#include <string>
#include <vector>

// Columns are as wide as their widest cell in characters (UTF-8 code points).
void append_aligned_rows(const std::vector<std::vector<std::string>>& rows, std::string& out);
