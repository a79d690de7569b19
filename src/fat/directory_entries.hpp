// The 32-byte directory entry: its fields, its attribute bits, the marks in
// its first byte, its first cluster, and the 8.3 name rules DOS applies to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fat/little_endian.hpp"

namespace entry_field {
constexpr size_t name = 0;  // 8 bytes, space-filled
constexpr size_t ext = 8;   // 3 bytes, space-filled
constexpr size_t attr = 11;
constexpr size_t case_flags = 12;          // Windows NT's lower-case marks; reserved before it
constexpr size_t create_time_tenths = 13;  // 10 ms units, 0 to 199
constexpr size_t create_time = 14;
constexpr size_t create_date = 16;
constexpr size_t access_date = 18;
constexpr size_t first_cluster_high = 20;  // FAT32 only
constexpr size_t write_time = 22;
constexpr size_t write_date = 24;
constexpr size_t first_cluster = 26;
constexpr size_t file_size = 28;
}  // namespace entry_field

constexpr size_t directory_entry_size = 32;
constexpr size_t entry_name_size = 8;
constexpr size_t entry_ext_size = 3;

namespace entry_attr {
constexpr uint8_t read_only = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t volume_label = 0x08;  // also set in every long-name slot
constexpr uint8_t directory = 0x10;
constexpr uint8_t archive = 0x20;
constexpr uint8_t long_name = 0x0F;
}  // namespace entry_attr

// The marks of case_flags: an 8.3 name stored in upper case that Windows NT
// (and mtools) wrote for a name all in lower case ("readme.txt"), with no
// long-name slots, and shows in lower case again.
namespace case_flag {
constexpr uint8_t lower_base = 0x08;
constexpr uint8_t lower_ext = 0x10;
}  // namespace case_flag

// First bytes with a meaning of their own.
constexpr uint8_t slot_free_from_here = 0x00;  // this slot and all after it are unused
constexpr uint8_t slot_deleted = 0xE5;
constexpr uint8_t slot_e5_stand_in = 0x05;  // a name whose first byte really is 0xE5
constexpr uint8_t slot_dot = 0x2E;          // "." and ".."

// A directory has the directory bit and at most the read-only, hidden,
// system and archive bits besides; tools and restore programs set those on
// directories. A volume label or long-name slot never is one.
bool is_directory_attr(uint8_t attr);
// Volume labels and long-name slots: entries that name no file or directory.
bool is_label_or_long_name(uint8_t attr);

// The first cluster of a file or directory. FAT32 adds a high word at 0x14.
inline uint32_t entry_first_cluster(const uint8_t* entry, uint8_t fat_bits)
{
    // Below FAT32 the high word's bytes are reserved, and some systems keep other things there.
    const uint32_t high = fat_bits == 32 ? load_le16(entry, entry_field::first_cluster_high) : 0;
    return high << 16 | load_le16(entry, entry_field::first_cluster);
}
// The size of a file in bytes; 0 for a directory.
uint32_t entry_file_size(const uint8_t* entry);

// The fields a writer of a directory entry fills in; the rest stay 0.
struct entry_fields {
    std::array<uint8_t, entry_name_size + entry_ext_size> name_ext{};  // as stored, space-filled
    uint8_t attr = 0;
    uint16_t write_time = 0;  // DOS time and date, as dos_time reads them
    uint16_t write_date = 0;
    uint32_t first_cluster = 0;  // the high word goes to 0x14, as FAT32 keeps it (0 below FAT32)
    uint32_t file_size = 0;
};
// Writes the 32 bytes of entry from fields.
void write_entry(std::span<uint8_t, directory_entry_size> entry, const entry_fields& fields);

// The name as a path spells it: the name's bytes as stored, trailing spaces
// dropped, then a dot and the extension when there is one: "SOUTH",
// "ITEMS.DB". A stored 0x05 stays 0x05.
std::string entry_name(const uint8_t* entry);
// The same name written at name, which has room for 12; returns its length.
size_t put_entry_name(const uint8_t* entry, char* name);
// entry_name with the parts that flags (case_flag bits) mark in lower case:
// "readme.txt" for README.TXT with both. Only A to Z change; the other bytes
// of a code page are left as stored.
std::string entry_name_in_case(const uint8_t* entry, uint8_t flags);
// The short entries among slots whose case_flags mark a part lower case:
// whole 32-byte slots read up to the first free slot; long-name slots,
// labels, deleted entries and "." and ".." are passed over.
struct flagged_short_name {
    uint32_t slot;  // counted from the first one given
    uint8_t flags;  // the case_flag bits it has
};
std::vector<flagged_short_name> find_case_flags(std::span<const uint8_t> slots);

// What some slot up to the first free one may hold, at a glance: an
// attribute with the volume-label bit (which every long-name slot has) and
// case flags. When neither is there, no slot holds a long name or case flags.
struct slot_glance {
    bool label_bit = false;
    bool case_flags = false;
};
slot_glance glance_at_slots(std::span<const uint8_t> slots);
// The name as DOS reports it back, with a first byte 0x05 shown as the 0xE5 it stands for.
std::string reported_name(const uint8_t* entry);
// How well a path component names an entry, as DOS looks names up: a first
// byte 0xE5 or 0x05 in the component matches the 0x05 that stands for 0xE5,
// and letters match as DOS reads them (the component upper-cased against the
// bytes on disk) or, failing that, without regard to case at all. Any name a
// directory entry holds, dots and lower-case bytes included, is found
// exactly by the text entry_name gives for it, so that where a damaged
// volume holds both ABC and abc each of them can be reached.
enum class name_match : uint8_t { none, ignoring_case, as_dos_reads, as_written };
name_match component_match(std::string_view component, const uint8_t* entry);
