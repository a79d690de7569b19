// Text dump of the active page.
#include "pc/screen_dump.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fat/utf8.hpp"
#include "pc/code_page.hpp"

namespace {

// Each code's UTF-8 bytes, for the dump at hand's code page.
struct utf8_table {
    std::array<std::array<char, 4>, 256> bytes;
    std::array<uint8_t, 256> length;
};

utf8_table utf8_table_of(const code_page& page)
{
    utf8_table table;
    for (uint32_t code = 0; code < 256; ++code) {
        table.bytes[code] = {};
        char* start = table.bytes[code].data();
        table.length[code] = static_cast<uint8_t>(put_utf8(start, page.unicode[code]) - start);
    }
    return table;
}

// Each attribute's two upper-case hex digits.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    constexpr char hex_digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (uint32_t value = 0; value < 256; ++value)
        pairs[value] = {hex_digits[value >> 4], hex_digits[value & 0x0F]};
    return pairs;
}();

}  // namespace

std::string dump_screen(const pc_machine& pc, uint16_t columns, uint16_t rows)
{
    const uint64_t page = active_page_address(pc);
    const utf8_table table = utf8_table_of(pc.loaded_code_page);
    // The cells the model's memory holds, two bytes each; those past its end
    // are zeros, as the page read there would be.
    const uint64_t cells = uint64_t{rows} * columns;
    const uint64_t memory_cells = page < pc.memory.size() ? (pc.memory.size() - page) / 2 : 0;
    const uint64_t held_cells = std::min(cells, memory_cells);
    const uint8_t* const cell_bytes = pc.memory.data() + (held_cells != 0 ? page : 0);
    // A row's cells as the page holds them, or zeros in place of those past its end.
    std::vector<uint8_t> zero_row;
    const auto row_cells = [&](uint32_t row) -> const uint8_t* {
        const uint64_t first = uint64_t{row} * columns;
        if (first + columns <= held_cells)
            return cell_bytes + first * 2;
        zero_row.assign(size_t{columns} * 2, 0);
        if (first < held_cells)
            std::memcpy(zero_row.data(), cell_bytes + first * 2, (held_cells - first) * 2);
        return zero_row.data();
    };

    // A row at a time through room of its own: at most 4 bytes a character,
    // 2 an attribute, and the newline.
    std::string out;
    out.reserve(cells * 3 + uint64_t{rows} * 2 + 1);
    std::vector<char> row_room(size_t{columns} * 4 + 4);
    char* const row_start = row_room.data();
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* cell = row_cells(row);
        char* at = row_start;
        for (uint32_t col = 0; col < columns; ++col, cell += 2) {
            std::memcpy(at, table.bytes[cell[0]].data(), 4);
            at += table.length[cell[0]];
        }
        *at++ = '\n';
        out.append(row_start, at);
    }
    out += '\n';
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* cell = row_cells(row);
        char* at = row_start;
        for (uint32_t col = 0; col < columns; ++col, cell += 2, at += 2)
            std::memcpy(at, hex_pairs[cell[1]].data(), 2);
        *at++ = '\n';
        out.append(row_start, at);
    }
    return out;
}
