#include "driver/text_columns.hpp"

#include <algorithm>

namespace {

size_t characters(const std::string& text)
{
    return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void append_aligned_rows(const std::vector<std::vector<std::string>>& rows, std::string& out)
{
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t k = 0; k < row.size(); ++k)
            widths[k] = std::max(widths[k], characters(row[k]));
    }
    for (const auto& row : rows) {
        std::string text;
        for (size_t k = 0; k < row.size(); ++k) {
            text += row[k];
            if (k + 1 < row.size())
                text += std::string(widths[k] - characters(row[k]) + 2, ' ');
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + '\n';
    }
}
