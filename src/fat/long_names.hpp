// Long names (VFAT): the slots before a short entry that spell its long
// name in UTF-16, thirteen characters a slot, the last part first. A chain
// counts only when it is whole: its first slot marked last, the sequence
// numbers falling by one to 1, each slot carrying the checksum of the short
// entry right after it. Anything else (an orphaned slot, a gap, a deleted
// or changed short entry) is no long name at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A slot's fields. Its 13 UTF-16 units lie in three parts, around the
// attribute (0x0F, entry_attr::long_name, where a short entry keeps its
// own) and a first cluster that is always 0.
namespace long_name_field {
constexpr size_t sequence = 0;     // 1 to 20; 0x40 on the slot that holds the name's last part
constexpr size_t units_first = 1;  // units 1 to 5
constexpr size_t attr = 11;        // entry_field::attr
constexpr size_t kind = 12;        // 0 for a name slot
constexpr size_t checksum = 13;
constexpr size_t units_second = 14;  // units 6 to 11
constexpr size_t first_cluster = 26;
constexpr size_t units_third = 28;  // units 12 and 13
}  // namespace long_name_field
constexpr size_t long_name_slot_units = 13;
// Where a slot keeps each of its units, in name order.
constexpr size_t long_name_unit_offsets[long_name_slot_units] = {
    long_name_field::units_first,      long_name_field::units_first + 2,   long_name_field::units_first + 4,
    long_name_field::units_first + 6,  long_name_field::units_first + 8,   long_name_field::units_second,
    long_name_field::units_second + 2, long_name_field::units_second + 4,  long_name_field::units_second + 6,
    long_name_field::units_second + 8, long_name_field::units_second + 10, long_name_field::units_third,
    long_name_field::units_third + 2,
};

constexpr uint8_t long_name_last_mark = 0x40;
constexpr uint8_t long_name_max_slots = 20;  // 260 characters, more than the 255 a name may have

// The checksum a long-name slot keeps of its short entry's 11 name bytes.
uint8_t short_name_checksum(const uint8_t* entry);

struct found_long_name {
    uint32_t slot;     // the short entry's slot, counted from the first one given
    std::string name;  // UTF-8
};

// The long names of the short entries among slots: whole 32-byte slots read
// up to, not including, the first free slot (first byte 0). Names in slot
// order. Unpaired surrogates become U+FFFD; control characters become the
// pictures the code page shows for them (pc/cp437's), as 8.3 names show,
// so none reaches an output raw.
using code_pictures = std::array<char32_t, 256>;
std::vector<found_long_name> find_long_names(std::span<const uint8_t> slots, const code_pictures& pictures);

// The long-name slots of name for the short entry, as VFAT writes them:
// the slot with the name's last part first, units past the name 0 and then
// 0xFFFF. In directory order: they go right before the entry itself.
std::vector<std::array<uint8_t, 32>> long_name_slots(std::u16string_view name, const std::array<uint8_t, 32>& entry);

// What the slots of a deleted entry's long name still tell. Deleting marks
// each slot as it marks the short entry, over its sequence number, but the
// slots keep their place (the name's first part right before the short
// entry), their characters and the checksum of the short name as it was.
struct deleted_long_name {
    uint8_t first_byte = 0;  // the short name's lost first byte, the one its checksum allows
    std::string name;        // UTF-8, as find_long_names gives names; empty when the slots don't hold it whole
};

// The long name of the deleted short entry at slot entry_slot: the deleted
// long-name slots right before it, each carrying one checksum, the short
// name matching that checksum with one first byte, and that byte the long
// name's first letter as a short name spells it (leading dots and spaces
// dropped, upper case; a letter past ASCII stands for a byte past 0x7F or
// for '_'). Empty when any of that fails.
std::optional<deleted_long_name> find_deleted_long_name(std::span<const uint8_t> slots, uint32_t entry_slot,
                                                      const code_pictures& pictures);
