// Keyboard input and the refusal sweep, at the level of the BIOS and the ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/keyboard_speaker.hpp"
#include "pc/scripted_front_end.hpp"

namespace {

// Checks beep and read_key against a simulated PC, with no real hardware. The beep tests compare
// the logged port traffic with this table, then the bits left in port 61h and the calls a front
// end receives. The key test follows one machine from typed-ahead keys through a script to the end
// of input.
constexpr uint16_t sweep_divisors[50] = {
    1000, 980, 960, 940, 920, 900, 880, 860, 840, 820, 800, 780, 760, 740, 720, 700, 680,
    660,  640, 620, 600, 580, 560, 540, 520, 500, 480, 460, 440, 420, 400, 380, 360, 340,
    320,  300, 280, 260, 240, 220, 200, 180, 160, 140, 120, 100, 80,  60,  40,  20,
};

TEST(Beep, FiftyTonesAtPortLevel)
{
    pc_machine pc;
    pc.port_61 = 0xB1;  // gate on, speaker off, and other bits set
    beep(pc);
    // Five accesses per tone and a closing read and write make 252; ASSERT stops here on a shorter
    // log, which the iterators and indices 250 and 251 below would overrun.
    ASSERT_EQ(pc.port_log.size(), 50u * 5 + 2);
    for (size_t tone = 0; tone < 50; ++tone) {
        SCOPED_TRACE(testing::Message() << "tone " << tone);
        const uint16_t divisor = sweep_divisors[tone];
        // The first tone sets bits 0 and 1, 0xB1 becoming 0xB3, so later tones read them already
        // set.
        const uint8_t read = tone == 0 ? 0xB1 : 0xB3;
        const std::vector<port_access> expected = {
            {true, 0x43, 0xB6},
            {true, 0x42, static_cast<uint8_t>(divisor & 0xFF)},
            {true, 0x42, static_cast<uint8_t>(divisor >> 8)},
            {false, 0x61, read},
            {true, 0x61, 0xB3},
        };
        const std::vector<port_access> got(pc.port_log.begin() + tone * 5, pc.port_log.begin() + tone * 5 + 5);
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(pc.port_log[250], (port_access{false, 0x61, 0xB3}));
    // Both low bits are cleared, not restored: the gate bit set in 0xB1 ends off.
    EXPECT_EQ(pc.port_log[251], (port_access{true, 0x61, 0xB0}));
    EXPECT_EQ(pc.speaker_divisors, std::vector<uint16_t>(std::begin(sweep_divisors), std::end(sweep_divisors)));
}

TEST(Beep, SpeakerBitsClearAndOthersKept)
{
    constexpr uint8_t before[] = {0x00, 0x03, 0xFC, 0xFF, 0x30, 0x02};
    // Each value is the one before with its low two bits cleared, as 0xFF gives 0xFC.
    constexpr uint8_t after[] = {0x00, 0x00, 0xFC, 0xFC, 0x30, 0x00};
    for (size_t i = 0; i < std::size(before); ++i) {
        SCOPED_TRACE(testing::Message() << "port 61h held 0x" << std::hex << int{before[i]});
        pc_machine pc;
        pc.port_61 = before[i];
        beep(pc);
        EXPECT_EQ(pc.port_61, after[i]);
    }
}

struct sweep_counter final : pc_front_end {
    int sweeps = 0;
    std::optional<uint16_t> wait_key(pc_machine&) override { return std::nullopt; }
    void speaker_connected(pc_machine&) override { ++sweeps; }
};

TEST(Beep, FrontEndHearsOneSweepPerBeep)
{
    pc_machine pc;
    sweep_counter counter;
    pc.front_end = &counter;
    beep(pc);
    // The first beep left both bits clear, so this one connects the speaker anew.
    beep(pc);
    EXPECT_EQ(counter.sweeps, 2);
}

TEST(ReadKey, TypedAheadFirstThenTheFrontEndUntilItEnds)
{
    pc_machine pc;
    scripted_front_end script({0x5000, 0x2E63});
    pc.front_end = &script;
    pc.typed_keys = {0x011B};
    EXPECT_EQ(read_key(pc), 0x011B);
    EXPECT_EQ(script.keys_used(), 0u);
    EXPECT_EQ(read_key(pc), 0x5000);
    EXPECT_EQ(read_key(pc), 0x2E63);
    // Taking the last key doesn't end the input; the next read, which finds none, does.
    EXPECT_FALSE(script.input_ended());
    EXPECT_EQ(read_key(pc), std::nullopt);
    EXPECT_EQ(read_key(pc), std::nullopt);
    EXPECT_TRUE(script.input_ended());
    EXPECT_EQ(script.keys_used(), 2u);

    pc_machine alone;  // no front end at all: input has ended
    EXPECT_EQ(read_key(alone), std::nullopt);
}

}  // namespace
