// Rows of cells as aligned columns, the way the drive table and the catalog
// print them: two spaces between columns, no spaces at a line's end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cells row by row, column_count to a row; each column as wide as its widest
// cell in characters (UTF-8 code points).
struct text_columns {
    size_t column_count;
    std::vector<std::string> cells;

    void add(std::string cell) { cells.push_back(std::move(cell)); }
    void append_to(std::string& out) const;
};
