// Long names (VFAT): the slots before a short entry that spell its long
// name in UTF-16, thirteen characters a slot, the last part first. A chain
// counts only when it is whole: its first slot marked last, the sequence
// numbers falling by one to 1, each slot carrying the checksum of the short
// entry right after it. Anything else (an orphaned slot, a gap, a deleted
// or changed short entry) is no long name at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace long_name_field {
constexpr size_t sequence = 0;  // 1 to 20; 0x40 on the slot that holds the name's last part
constexpr size_t checksum = 13;
constexpr size_t kind = 12;  // 0 for a name slot
}  // namespace long_name_field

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
// PC's pictures of them, as 8.3 names show, so none reaches an output raw.
std::vector<found_long_name> find_long_names(std::span<const uint8_t> slots);

// What the slots of a deleted entry's long name still tell. Deleting marks
// each slot as it marks the short entry, over its sequence number, but the
// slots keep their place (the name's first part right before the short
// entry), their characters and the checksum of the short name as it was.
struct deleted_long_name {
    uint8_t first_byte = 0;  // the short name's lost first byte, the one its checksum allows
    std::string name;        // UTF-8, as find_long_names gives names
};

// The long name of the deleted short entry at slot entry_slot: the deleted
// long-name slots right before it, each carrying one checksum, the short
// name matching that checksum with one first byte, and that byte the long
// name's first letter as a short name spells it (leading dots and spaces
// dropped, upper case; a letter past ASCII stands for a byte past 0x7F or
// for '_'). Empty when any of that fails.
std::optional<deleted_long_name> find_deleted_long_name(std::span<const uint8_t> slots, uint32_t entry_slot);
