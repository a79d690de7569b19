// Keyboard and speaker over the PC model's BIOS and ports.
#include "console/keyboard_speaker.hpp"

std::optional<uint16_t> read_key(pc_machine& pc)
{
    return bios_read_key(pc);
}

bool stop_requested(pc_machine& pc)
{
    return pc.front_end && pc.front_end->stop_requested();
}

void beep(pc_machine& pc)
{
    for (int16_t divisor = 1000; divisor > 10; divisor = static_cast<int16_t>(divisor - 20)) {
        speaker_on(pc, static_cast<uint16_t>(divisor));
        delay(100, 5);
    }
    speaker_off(pc);
}

void delay(int16_t outer_count, int16_t inner_count)
{
    for (int16_t outer = 0; outer < outer_count; ++outer) {
        for (int16_t inner = 0; inner < inner_count; ++inner) {
            // Empty on purpose; the barrier keeps the compiler from deleting the loop.
            asm volatile("" ::: "memory");
        }
    }
}

void speaker_on(pc_machine& pc, uint16_t divisor)
{
    port_out(pc, 0x43, 0xB6);  // channel 2, low then high byte, mode 3, binary
    port_out(pc, 0x42, static_cast<uint8_t>(divisor & 0xFF));
    port_out(pc, 0x42, static_cast<uint8_t>(divisor >> 8));
    port_out(pc, 0x61, static_cast<uint8_t>(port_in(pc, 0x61) | 0x03));
}

void speaker_off(pc_machine& pc)
{
    port_out(pc, 0x61, static_cast<uint8_t>(port_in(pc, 0x61) & ~0x03));
}
