// Rows of cells as aligned columns, the way the drive table and the catalog
// print them: two spaces between columns, no spaces at a line's end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// How many characters (UTF-8 code points) a cell's bytes hold.
uint32_t utf8_characters(std::string_view cell);

// Cells row by row, column_count to a row, kept end to end in one string;
// each column as wide as its widest cell in characters (UTF-8 code points).
class text_columns {
public:
    text_columns(size_t column_count, std::initializer_list<std::string_view> header);

    // A cell is made by appending its bytes to the string cell() returns,
    // then calling end_cell(); add does both.
    std::string& cell() { return text_; }
    void end_cell();
    // end_cell for a cell known to be ASCII (digits, dates, fixed words).
    void end_ascii_cell() { end_cell_of(static_cast<uint32_t>(text_.size() - cell_start())); }
    void add(std::string_view cell)
    {
        text_ += cell;
        end_cell();
    }
    void append_to(std::string& out) const;
    // Room for rows more rows of about row_bytes bytes of cells each.
    void reserve(size_t rows, size_t row_bytes);

private:
    uint32_t cell_start() const { return ends_.empty() ? 0 : ends_.back().end; }
    void end_cell_of(uint32_t characters)
    {
        uint32_t& width = widths_[column_];
        width = characters > width ? characters : width;
        column_ = column_ + 1 == column_count_ ? 0 : column_ + 1;
        ends_.push_back({static_cast<uint32_t>(text_.size()), characters});
    }

    size_t column_count_;
    size_t column_ = 0;  // of the next cell
    std::string text_;   // every cell's bytes, one after another
    struct cell_end {
        uint32_t end;         // where the cell's bytes end in text_
        uint32_t characters;  // how many characters they hold
    };
    std::vector<cell_end> ends_;
    std::vector<uint32_t> widths_;  // each column's widest cell
};
