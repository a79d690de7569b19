#include "driver/text_columns.hpp"

#include <algorithm>
#include <cstring>

// Every byte but the continuation bytes (10xxxxxx) begins a character;
// a cell of ASCII alone, the most, is seen to be one eight bytes at a time.
uint32_t utf8_characters(std::string_view cell)
{
    const char* const text = cell.data();
    const size_t size = cell.size();
    uint64_t high = 0;
    size_t index = 0;
    for (; index + 8 <= size; index += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, text + index, sizeof bytes);
        high |= bytes;
    }
    for (; index < size; ++index)
        high |= static_cast<uint8_t>(text[index]);
    if ((high & 0x8080808080808080u) == 0)
        return static_cast<uint32_t>(size);
    uint32_t count = 0;
    for (index = 0; index < size; ++index)
        count += (text[index] & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

text_columns::text_columns(size_t column_count, std::initializer_list<std::string_view> header)
    : column_count_(column_count),
      widths_(column_count)
{
    for (const std::string_view cell : header)
        add(cell);
}

void text_columns::end_cell()
{
    const uint32_t start = cell_start();
    end_cell_of(utf8_characters(std::string_view(text_).substr(start)));
}

void text_columns::reserve(size_t rows, size_t row_bytes)
{
    ends_.reserve(ends_.size() + rows * column_count_);
    text_.reserve(text_.size() + rows * row_bytes);
}

void text_columns::append_to(std::string& out) const
{
    // Each line is first spaces as wide as every column and the spaces
    // between them, and the cells are copied over them; a cell goes behind
    // the bytes past the characters of the cells before it.
    size_t line_width = (column_count_ - 1) * 2;
    for (const uint32_t width : widths_)
        line_width += width;
    // Bytes past the characters come from the cells that aren't ASCII: few.
    out.reserve(out.size() + (ends_.size() / column_count_ + 1) * (line_width + 1));
    uint32_t start = 0;
    for (size_t row = 0; row < ends_.size(); row += column_count_) {
        const size_t line_start = out.size();
        size_t cursor = line_start;
        size_t content_end = line_start;
        out.append(line_width, ' ');
        const size_t row_end = std::min(ends_.size(), row + column_count_);
        for (size_t cell = row; cell < row_end; ++cell) {
            const size_t bytes = ends_[cell].end - start;
            if (bytes > 0) {
                if (cursor + bytes > out.size())
                    out.resize(cursor + bytes, ' ');
                std::memcpy(out.data() + cursor, text_.data() + start, bytes);
                content_end = cursor + bytes;
            }
            cursor += bytes + widths_[cell - row] - ends_[cell].characters + 2;
            start = ends_[cell].end;
        }
        // A cell that ends in spaces at the end of the line loses them too.
        while (content_end > line_start && out[content_end - 1] == ' ')
            --content_end;
        out.resize(content_end);
        out += '\n';
    }
}
