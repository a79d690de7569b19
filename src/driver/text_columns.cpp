#include "driver/text_columns.hpp"

#include <algorithm>

namespace {

size_t characters(const std::string& text)
{
    return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void text_columns::append_to(std::string& out) const
{
    std::vector<size_t> lengths(cells.size());
    std::vector<size_t> widths(column_count);
    for (size_t index = 0; index < cells.size(); ++index) {
        lengths[index] = characters(cells[index]);
        widths[index % column_count] = std::max(widths[index % column_count], lengths[index]);
    }
    for (size_t row = 0; row < cells.size(); row += column_count) {
        const size_t line_start = out.size();
        for (size_t column = 0; column < column_count && row + column < cells.size(); ++column) {
            out += cells[row + column];
            if (column + 1 < column_count)
                out.append(widths[column] - lengths[row + column] + 2, ' ');
        }
        const size_t last = out.find_last_not_of(' ');
        out.resize(last == std::string::npos || last < line_start ? line_start : last + 1);
        out += '\n';
    }
}
