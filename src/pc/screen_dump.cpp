// Text dump of the active page.
#include "pc/screen_dump.hpp"

#include <array>
#include <cstring>

#include "pc/code_page.hpp"

namespace {

uint8_t byte_at(const pc_machine& pc, uint64_t address)
{
    return address < pc.memory.size() ? pc.memory[address] : 0;
}

// Each code's UTF-8 bytes, for the dump at hand's code page.
struct utf8_table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> length{};
};

utf8_table utf8_table_of(const code_page& page)
{
    utf8_table table;
    std::string one;
    for (uint32_t code = 0; code < 256; ++code) {
        one.clear();
        append_utf8(one, page, static_cast<uint8_t>(code));
        std::memcpy(table.bytes[code].data(), one.data(), one.size());
        table.length[code] = static_cast<uint8_t>(one.size());
    }
    return table;
}

}  // namespace

std::string dump_screen(const pc_machine& pc, uint16_t columns, uint16_t rows)
{
    const uint64_t page = active_page_address(pc);
    const utf8_table table = utf8_table_of(pc.loaded_code_page);
    const uint64_t cells = uint64_t{rows} * columns;
    // At most 4 bytes a character and 2 an attribute, a newline for every
    // row in each half and one between the halves; the text is cut to its size.
    std::string out(cells * 6 + uint64_t{rows} * 2 + 1, '\0');
    char* at = out.data();
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < columns; ++col) {
            const uint8_t code = byte_at(pc, page + (uint64_t{row} * columns + col) * 2);
            std::memcpy(at, table.bytes[code].data(), 4);
            at += table.length[code];
        }
        *at++ = '\n';
    }
    *at++ = '\n';
    constexpr char hex_digits[] = "0123456789ABCDEF";
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < columns; ++col) {
            const uint8_t attribute = byte_at(pc, page + (uint64_t{row} * columns + col) * 2 + 1);
            *at++ = hex_digits[attribute >> 4];
            *at++ = hex_digits[attribute & 0x0F];
        }
        *at++ = '\n';
    }
    out.resize(static_cast<size_t>(at - out.data()));
    return out;
}
