// The PC model: memory, BIOS services, mouse driver and ports.
#include "pc/pc_machine.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool in_text_memory(uint32_t address)
{
    return (address >= mono_text_base && address < mono_text_base + text_memory_bytes) ||
        (address >= colour_text_base && address < colour_text_base + text_memory_bytes);
}

}  // namespace

void store_byte(pc_machine& pc, uint16_t segment, uint16_t offset, uint8_t value)
{
    const uint32_t address = uint32_t{segment} * 16 + offset;  // at most 0x10FFEF
    pc.memory[address] = value;
    if (pc.mouse_level >= 0 && in_text_memory(address))
        ++pc.stores_while_pointer_shown;
}

namespace {

// What a run of cells gets for its character bytes: one byte each from a
// text, one byte for all, or none (the characters stay).
enum class cell_chars { from_text, filled, kept };

#if defined(__SSE2__)
// Eight cells as one 16-byte store: the characters interleaved with the
// attribute, as the PC's memory holds them.
template <cell_chars mode>
void store_eight(uint8_t* cell, const uint8_t* text, uint32_t first, __m128i chars, __m128i attrs)
{
    if constexpr (mode == cell_chars::from_text)
        chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * first), _mm_unpacklo_epi8(chars, attrs));
}
#endif

template <cell_chars mode>
void store_stretch(uint8_t* cell, const uint8_t* text, uint8_t fill_char, uint32_t count, uint8_t attr)
{
#if defined(__SSE2__)
    if constexpr (mode != cell_chars::kept) {
        if (count >= 8) {
            const __m128i chars = _mm_set1_epi8(static_cast<char>(fill_char));
            const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
            uint32_t i = 0;
            for (; i + 8 <= count; i += 8)
                store_eight<mode>(cell, text, i, chars, attrs);
            // The last eight cells again, overlapping what is done with the same bytes.
            if (i < count)
                store_eight<mode>(cell, text, count - 8, chars, attrs);
            return;
        }
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
        if constexpr (mode == cell_chars::from_text)
            cell[2 * i] = text[i];
        else if constexpr (mode == cell_chars::filled)
            cell[2 * i] = fill_char;
        cell[2 * i + 1] = attr;
    }
}

template <cell_chars mode>
void store_run(pc_machine& pc, uint16_t segment, uint16_t offset, const uint8_t* text, uint8_t fill_char,
               uint32_t count, uint8_t attr)
{
    if (pc.mouse_level >= 0 || (offset & 1) != 0) {
        // Byte by byte: the pointer may see these stores, or a cell straddles the segment's end.
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (mode != cell_chars::kept)
                store_byte(pc, segment, offset, mode == cell_chars::from_text ? text[i] : fill_char);
            store_byte(pc, segment, static_cast<uint16_t>(offset + 1), attr);
            offset = static_cast<uint16_t>(offset + 2);
        }
        return;
    }
    // Two stretches at most: up to the segment's end, then on from its start.
    uint32_t done = 0;
    while (done < count) {
        const uint32_t run = std::min<uint32_t>(count - done, (0x10000 - uint32_t{offset}) / 2);
        store_stretch<mode>(pc.memory.data() + uint32_t{segment} * 16 + offset, text ? text + done : nullptr, fill_char,
                            run, attr);
        done += run;
        offset = static_cast<uint16_t>(offset + run * 2);
    }
}

}  // namespace

void store_cells(pc_machine& pc, uint16_t segment, uint16_t offset, std::span<const uint8_t> chars, uint8_t attr)
{
    store_run<cell_chars::from_text>(pc, segment, offset, chars.data(), 0, static_cast<uint32_t>(chars.size()), attr);
}

void fill_cells(pc_machine& pc, uint16_t segment, uint16_t offset, uint32_t count, uint8_t ch, uint8_t attr)
{
    store_run<cell_chars::filled>(pc, segment, offset, nullptr, ch, count, attr);
}

void store_attrs(pc_machine& pc, uint16_t segment, uint16_t offset, uint32_t count, uint8_t attr)
{
    store_run<cell_chars::kept>(pc, segment, offset, nullptr, 0, count, attr);
}

uint8_t load_byte(const pc_machine& pc, uint16_t segment, uint16_t offset)
{
    return pc.memory[uint32_t{segment} * 16 + offset];
}

video_state bios_video_state(const pc_machine& pc)
{
    return {pc.video_mode, pc.video_columns, pc.video_page};
}

uint32_t active_page_address(const pc_machine& pc)
{
    if (pc.video_mode == 7)
        return mono_text_base;
    // Worked out as a 16-bit segment, as the screen writers do, so that a page
    // number past the adapter's memory still names the place they write to.
    const uint32_t page_paragraphs = pc.video_columns == 132 ? 0x400 : 0x100;
    const auto segment = static_cast<uint16_t>((colour_text_base >> 4) + pc.video_page * page_paragraphs);
    return uint32_t{segment} * 16;
}

uint32_t page_capacity_rows(const pc_machine& pc)
{
    const uint32_t base = active_page_address(pc);
    const uint32_t start = pc.video_mode == 7 ? mono_text_base : colour_text_base;
    const uint32_t end = start + text_memory_bytes;
    if (pc.video_columns == 0 || base < start || base >= end)
        return 0;
    return (end - base) / (uint32_t{pc.video_columns} * 2);
}

void mouse_hide_pointer(pc_machine& pc)
{
    ++pc.mouse_hides;
    --pc.mouse_level;
}

void mouse_show_pointer(pc_machine& pc)
{
    ++pc.mouse_shows;
    if (pc.mouse_level < 0)
        ++pc.mouse_level;
}

std::optional<uint16_t> bios_read_key(pc_machine& pc)
{
    if (!pc.typed_keys.empty()) {
        const uint16_t code = pc.typed_keys.front();
        pc.typed_keys.pop_front();
        return code;
    }
    if (pc.front_end)
        return pc.front_end->wait_key(pc);
    return std::nullopt;
}

void port_out(pc_machine& pc, uint16_t port, uint8_t value)
{
    if (pc.record_ports)
        pc.port_log.push_back({true, port, value});
    switch (port) {
    case 0x43:
        // A control word starts the divisor over at its low byte; the one
        // control word the program writes is in the port log.
        pc.timer_high_byte_next = false;
        break;
    case 0x42:
        if (!pc.timer_high_byte_next) {
            pc.timer_latch = value;
            pc.timer_high_byte_next = true;
        } else {
            pc.timer_latch = static_cast<uint16_t>(pc.timer_latch | (value << 8));
            pc.timer_high_byte_next = false;
            pc.speaker_divisors.push_back(pc.timer_latch);
        }
        break;
    case 0x61: {
        const bool was_connected = (pc.port_61 & 0x03) == 0x03;
        pc.port_61 = value;
        if (!was_connected && (value & 0x03) == 0x03 && pc.front_end)
            pc.front_end->speaker_connected(pc);
        break;
    }
    default:
        break;
    }
}

uint8_t port_in(pc_machine& pc, uint16_t port)
{
    const uint8_t value = port == 0x61 ? pc.port_61 : 0xFF;
    if (pc.record_ports)
        pc.port_log.push_back({false, port, value});
    return value;
}
