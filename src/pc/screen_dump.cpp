// Text dump of the active page.
#include "pc/screen_dump.hpp"

#include "pc/code_page.hpp"

namespace {

uint8_t byte_at(const pc_machine& pc, uint64_t address)
{
    return address < pc.memory.size() ? pc.memory[address] : 0;
}

}  // namespace

std::string dump_screen(const pc_machine& pc, uint16_t columns, uint16_t rows)
{
    const uint64_t page = active_page_address(pc);
    std::string out;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < columns; ++col)
            append_utf8(out, pc.loaded_code_page, byte_at(pc, page + (uint64_t{row} * columns + col) * 2));
        out += '\n';
    }
    out += '\n';
    constexpr char hex_digits[] = "0123456789ABCDEF";
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < columns; ++col) {
            const uint8_t attribute = byte_at(pc, page + (uint64_t{row} * columns + col) * 2 + 1);
            out += hex_digits[attribute >> 4];
            out += hex_digits[attribute & 0x0F];
        }
        out += '\n';
    }
    return out;
}
