// Long-name chains: checked slot by slot, decoded only when whole, and
// written as VFAT writes them.
#include "fat/long_names.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"
#include "fat/utf8.hpp"

namespace {

constexpr size_t slot_bytes = directory_entry_size;

bool is_long_name_slot(const uint8_t* slot)
{
    return slot[0] != slot_deleted && (slot[long_name_field::attr] & 0x3F) == entry_attr::long_name;
}

// A C0 control or DEL as the code page's picture of it; the C1 and the
// bidirectional controls as U+FFFD.
char32_t shown_point(char32_t point, const code_pictures& pictures)
{
    if (point < 0x20 || point == 0x7F)
        return pictures[point];
    if (is_control_point(point))
        return U'\uFFFD';
    return point;
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf8_of(const std::vector<uint16_t>& units, const code_pictures& pictures)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            append_utf8(out, U'\uFFFD');
        } else {
            append_utf8(out, shown_point(unit, pictures));
        }
    }
    return out;
}

// The units of a whole chain, the slot holding the name's first part last
// in the directory; empty when the name is empty. The name ends at a 0 unit
// (or the padding that follows one) or at the end of the last slot.
std::vector<uint16_t> units_of(std::span<const uint8_t> slots, size_t first, size_t count)
{
    std::vector<uint16_t> units;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* slot = slots.data() + (first + count - 1 - k) * slot_bytes;
        for (const size_t offset : long_name_unit_offsets) {
            const uint16_t unit = load_le16(slot, offset);
            if (unit == 0 || unit == 0xFFFF)  // the end, or the padding behind it
                return units;
            units.push_back(unit);
        }
    }
    return units;
}

}  // namespace

uint8_t short_name_checksum(const uint8_t* entry)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
    return sum;
}

std::vector<found_long_name> find_long_names(std::span<const uint8_t> slots, const code_pictures& pictures)
{
    std::vector<found_long_name> found;
    const size_t count = slots.size() / slot_bytes;
    size_t chain_start = 0;  // the slot marked last, while a chain is open
    size_t chain_slots = 0;  // its length, from that slot's sequence number
    size_t expected = 0;     // the sequence number the next slot must carry; 0: no chain open
    uint8_t checksum = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* slot = slots.data() + i * slot_bytes;
        if (slot[0] == slot_free_from_here)
            break;
        if (is_long_name_slot(slot)) {
            const uint8_t sequence = slot[long_name_field::sequence];
            const auto number = static_cast<uint8_t>(sequence & ~long_name_last_mark);
            const bool starts = (sequence & long_name_last_mark) != 0;
            if (starts && number >= 1 && number <= long_name_max_slots && slot[long_name_field::kind] == 0) {
                chain_start = i;
                chain_slots = number;
                expected = number - 1;
                checksum = slot[long_name_field::checksum];
            } else if (!starts && expected != 0 && number == expected && slot[long_name_field::kind] == 0 &&
                       slot[long_name_field::checksum] == checksum) {
                --expected;
            } else {
                expected = 0;
                chain_slots = 0;
            }
            continue;
        }
        // A short entry: it has a long name when a whole chain ends right before it.
        const bool whole = chain_slots != 0 && expected == 0 && chain_start + chain_slots == i;
        if (whole && slot[0] != slot_deleted && !is_label_or_long_name(slot[entry_field::attr]) &&
            short_name_checksum(slot) == checksum) {
            std::vector<uint16_t> units = units_of(slots, chain_start, chain_slots);
            if (!units.empty())
                found.push_back({static_cast<uint32_t>(i), utf8_of(units, pictures)});
        }
        chain_slots = 0;
        expected = 0;
    }
    return found;
}

std::vector<std::array<uint8_t, 32>> long_name_slots(std::u16string_view name, const std::array<uint8_t, 32>& entry)
{
    const size_t count = std::max<size_t>(1, (name.size() + long_name_slot_units - 1) / long_name_slot_units);
    std::vector<std::array<uint8_t, 32>> slots(count);
    for (size_t k = 0; k < count; ++k) {
        std::array<uint8_t, 32>& slot = slots[count - 1 - k];
        slot.fill(0);
        slot[long_name_field::sequence] = static_cast<uint8_t>((k + 1) | (k + 1 == count ? long_name_last_mark : 0));
        slot[long_name_field::attr] = entry_attr::long_name;
        slot[long_name_field::checksum] = short_name_checksum(entry.data());
        for (size_t u = 0; u < long_name_slot_units; ++u) {
            const size_t at = k * long_name_slot_units + u;
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            store_le16(slot.data(), long_name_unit_offsets[u], unit);
        }
    }
    return slots;
}

namespace {

bool is_deleted_long_name_slot(const uint8_t* slot)
{
    return slot[0] == slot_deleted && (slot[entry_field::attr] & 0x3F) == entry_attr::long_name &&
        slot[long_name_field::kind] == 0;
}

// The short name's first byte as Windows makes it from a long name's first
// letter: the letters a short name can't hold become '_'.
bool spells_first_letter(uint16_t letter, uint8_t first_byte)
{
    if (letter >= 0x80)
        return first_byte >= 0x80 || first_byte == '_';
    const auto upper = static_cast<uint8_t>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    if (std::string_view("+,;=[]").find(static_cast<char>(upper)) != std::string_view::npos)
        return first_byte == '_';
    return upper == first_byte;
}

// Whether the short entry's extension is the one its long name's last dot
// gives (its first three letters, spaces dropped, upper case, any other
// letter '_'), or both have none.
bool extension_agrees(const std::vector<uint16_t>& units, const uint8_t* entry)
{
    std::string from_long;
    const auto dot = std::find(units.rbegin(), units.rend(), uint16_t{'.'});
    if (dot != units.rend())
        for (auto unit = dot.base(); unit != units.end() && from_long.size() < 3; ++unit) {
            if (*unit == ' ')
                continue;
            const char letter = *unit < 0x80 ? static_cast<char>(*unit) : '\0';
            const bool punctuation =
                letter != '\0' && std::string_view("!#$%&'()-@^_`{}~").find(letter) != std::string_view::npos;
            const bool plain = (letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z') ||
                (letter >= 'a' && letter <= 'z') || punctuation;
            from_long += !plain ? '_' : letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
        }
    std::string_view extension(reinterpret_cast<const char*>(entry) + 8, 3);
    while (!extension.empty() && extension.back() == ' ')
        extension.remove_suffix(1);
    return extension == from_long;
}

}  // namespace

std::optional<deleted_long_name> find_deleted_long_name(std::span<const uint8_t> slots, uint32_t entry_slot,
                                                      const code_pictures& pictures)
{
    const size_t count = slots.size() / slot_bytes;
    if (entry_slot >= count || entry_slot == 0)
        return std::nullopt;
    const uint8_t* entry = slots.data() + size_t{entry_slot} * slot_bytes;
    // The chain runs back from the slot before the entry: its first part first.
    size_t chain_slots = 0;
    uint8_t checksum = 0;
    while (chain_slots < long_name_max_slots && chain_slots < entry_slot) {
        const uint8_t* slot = entry - (chain_slots + 1) * slot_bytes;
        if (!is_deleted_long_name_slot(slot) || (chain_slots > 0 && slot[long_name_field::checksum] != checksum))
            break;
        checksum = slot[long_name_field::checksum];
        ++chain_slots;
    }
    if (chain_slots == 0)
        return std::nullopt;
    // Each step of the checksum is a one-to-one map of the sum so far, so one
    // first byte, and only one, gives the checksum the slots carry.
    std::array<uint8_t, 11> name{};
    std::copy(entry, entry + 11, name.begin());
    std::optional<uint8_t> first_byte;
    for (unsigned byte = 0; byte < 256 && !first_byte; ++byte) {
        name[0] = static_cast<uint8_t>(byte);
        if (short_name_checksum(name.data()) == checksum)
            first_byte = static_cast<uint8_t>(byte);
    }
    // units_of reads the chain with its last part first in the directory.
    const std::vector<uint16_t> units = units_of(slots, entry_slot - chain_slots, chain_slots);
    size_t letter = 0;
    while (letter < units.size() && (units[letter] == '.' || units[letter] == ' '))
        ++letter;
    if (!first_byte || letter == units.size() || *first_byte <= ' ' || *first_byte == slot_deleted ||
        *first_byte == '.' || !spells_first_letter(units[letter], *first_byte))
        return std::nullopt;
    // The slots lost their sequence numbers, so only the name's end shows it
    // whole: its 0 in the slot farthest from the entry, or, where the name
    // fills that slot, an extension the short name agrees with. A new entry
    // written over the slots that held the name's end leaves a name that
    // would pass for whole but isn't; its first letter still holds.
    const size_t full = chain_slots * long_name_slot_units;
    const bool ends_in_last_slot = units.size() > full - long_name_slot_units && units.size() < full;
    if (!ends_in_last_slot && !(units.size() == full && extension_agrees(units, entry)))
        return deleted_long_name{*first_byte, {}};
    return deleted_long_name{*first_byte, utf8_of(units, pictures)};
}
