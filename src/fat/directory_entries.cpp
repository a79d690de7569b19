// Directory entries: attribute rules, first clusters and the 8.3 names.
#include "fat/directory_entries.hpp"

#include <algorithm>
#include <cstring>

#include "fat/little_endian.hpp"

namespace {

// Reads, builds and matches raw 32-byte directory entries held in memory. put_entry_name strips
// the padding from a stored 8.3 name and entry_name makes a string of it; the functions that
// change case, report a name or match a path component all start from that string. Two scans walk
// a run of slots and stop at the first free one. Nothing is kept between calls. A function given a
// bare entry pointer checks no bounds, so the caller must supply the whole entry.
uint8_t upper_case(uint8_t byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

std::string trimmed(const uint8_t* field, size_t length)
{
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

bool is_directory_attr(uint8_t attr)
{
    constexpr uint8_t allowed_besides =
        entry_attr::read_only | entry_attr::hidden | entry_attr::system | entry_attr::archive;
    // With the allowed bits cleared, exactly the directory bit must remain: 0x12 leaves 0x10 and
    // passes, 0x18 keeps the label bit and fails, 0x20 leaves 0 and fails. Bits 0x40 and 0x80
    // aren't allowed either.
    return (attr & ~allowed_besides) == entry_attr::directory;
}

bool is_label_or_long_name(uint8_t attr)
{
    return (attr & entry_attr::volume_label) != 0;
}

size_t put_entry_name(const uint8_t* entry, char* name)
{
    size_t length = entry_name_size;
    // Only trailing spaces go; one inside the name stays. A field of nothing but spaces gives
    // length 0.
    while (length > 0 && entry[entry_field::name + length - 1] == ' ')
        --length;
    std::memcpy(name, entry + entry_field::name, length);
    size_t ext_length = entry_ext_size;
    while (ext_length > 0 && entry[entry_field::ext + ext_length - 1] == ' ')
        --ext_length;
    if (ext_length > 0) {
        // The dot goes in only before a real extension, so at most 8 + 1 + 3 = 12 bytes are
        // written. No zero follows them: the returned length is the only end mark.
        name[length++] = '.';
        std::memcpy(name + length, entry + entry_field::ext, ext_length);
        length += ext_length;
    }
    return length;
}

uint32_t entry_file_size(const uint8_t* entry)
{
    return load_le32(entry, entry_field::file_size);
}

void write_entry(std::span<uint8_t, directory_entry_size> entry, const entry_fields& fields)
{
    uint8_t* bytes = entry.data();
    // Clearing first leaves 0 in the bytes that entry_fields doesn't cover, such as the creation
    // time and case flags, whatever the buffer held before.
    std::fill(entry.begin(), entry.end(), uint8_t{0});
    std::copy(fields.name_ext.begin(), fields.name_ext.end(), bytes + entry_field::name);
    bytes[entry_field::attr] = fields.attr;
    // Cluster 0x00012345 is split into 0x0001 here and 0x2345 in the low field.
    store_le16(bytes, entry_field::first_cluster_high, static_cast<uint16_t>(fields.first_cluster >> 16));
    store_le16(bytes, entry_field::write_time, fields.write_time);
    store_le16(bytes, entry_field::write_date, fields.write_date);
    store_le16(bytes, entry_field::first_cluster, static_cast<uint16_t>(fields.first_cluster));
    store_le32(bytes, entry_field::file_size, fields.file_size);
}

std::string entry_name(const uint8_t* entry)
{
    // At most 12 characters, which a string holds without the heap.
    char name[12];
    return std::string(name, put_entry_name(entry, name));
}

std::string entry_name_in_case(const uint8_t* entry, uint8_t flags)
{
    std::string name = entry_name(entry);
    // The split comes from the base field's own length, not from a search for '.', so a dot byte
    // stored inside the base can't move it. README.TXT gives 6: indexes 0 to 5 follow lower_base,
    // the rest lower_ext.
    const size_t dot = std::min(name.size(), trimmed(entry + entry_field::name, entry_name_size).size());
    for (size_t index = 0; index < name.size(); ++index) {
        const bool lower = index < dot ? (flags & case_flag::lower_base) != 0 : (flags & case_flag::lower_ext) != 0;
        if (lower && name[index] >= 'A' && name[index] <= 'Z')
            name[index] = static_cast<char>(name[index] - 'A' + 'a');
    }
    return name;
}

std::vector<flagged_short_name> find_case_flags(std::span<const uint8_t> slots)
{
    std::vector<flagged_short_name> found;
    constexpr uint8_t both = case_flag::lower_base | case_flag::lower_ext;
    for (size_t i = 0; i < slots.size() / directory_entry_size; ++i) {
        const uint8_t* slot = slots.data() + i * directory_entry_size;
        if (slot[0] == slot_free_from_here)
            break;
        // The dot test sees the first byte alone, so any entry that begins with a dot is passed
        // over.
        if (slot[0] == slot_deleted || slot[0] == slot_dot || is_label_or_long_name(slot[entry_field::attr]))
            continue;
        if (const auto flags = static_cast<uint8_t>(slot[entry_field::case_flags] & both); flags != 0)
            found.push_back({static_cast<uint32_t>(i), flags});
    }
    return found;
}

std::string reported_name(const uint8_t* entry)
{
    std::string name = entry_name(entry);
    // An entry stored as all spaces has an empty name, hence the check before name[0].
    if (!name.empty() && static_cast<uint8_t>(name[0]) == slot_e5_stand_in)
        name[0] = static_cast<char>(slot_deleted);
    return name;
}

name_match component_match(std::string_view component, const uint8_t* entry)
{
    const std::string name = entry_name(entry);
    // Equal sizes let one index walk both strings. An empty component matches nothing, not even an
    // entry with an empty name.
    if (component.empty() || component.size() != name.size())
        return name_match::none;
    bool written = true;
    bool dos_reads = true;
    for (size_t index = 0; index < name.size(); ++index) {
        auto wanted = static_cast<uint8_t>(component[index]);
        // After this swap wanted is never 0xE5 at index 0, so a deleted entry can't match.
        if (index == 0 && wanted == slot_deleted)
            wanted = slot_e5_stand_in;
        const auto held = static_cast<uint8_t>(name[index]);
        if (upper_case(wanted) != upper_case(held))
            return name_match::none;
        written = written && wanted == held;
        dos_reads = dos_reads && upper_case(wanted) == held;
    }
    // The strictest match is tested first, as an exact one may satisfy dos_reads too. Component
    // "abc" against stored "ABC" is as_dos_reads; "ABC" against stored "abc" is only
    // ignoring_case.
    return written ? name_match::as_written : dos_reads ? name_match::as_dos_reads : name_match::ignoring_case;
}

slot_glance glance_at_slots(std::span<const uint8_t> slots)
{
    uint8_t attrs = 0, flags = 0;
    for (size_t at = 0; at + directory_entry_size <= slots.size(); at += directory_entry_size) {
        const uint8_t* slot = slots.data() + at;
        if (slot[0] == slot_free_from_here)
            break;
        // Deleted slots and plain labels are counted in as well, so a true result means only that
        // a closer scan may find something.
        attrs |= slot[entry_field::attr];
        flags |= slot[entry_field::case_flags];
    }
    return {(attrs & entry_attr::volume_label) != 0, (flags & (case_flag::lower_base | case_flag::lower_ext)) != 0};
}
