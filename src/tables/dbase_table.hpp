// dBASE and its kin (FoxBase, FoxPro, Visual FoxPro, Clipper): the 32-byte
// file header, then a 32-byte descriptor per field up to a 0x0D byte. dBASE 7
// tables have a 68-byte header and 48-byte descriptors instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tables/table_facts.hpp"

namespace dbase_field {
constexpr size_t version = 0;        // u8: the writer and whether a memo file belongs to it
constexpr size_t last_update = 1;    // u8 year, u8 month, u8 day
constexpr size_t records = 4;        // u32
constexpr size_t header_length = 8;  // u16: the records start here
constexpr size_t record_length = 10;     // u16: the deletion flag byte and the fields
constexpr size_t encryption_flag = 15;   // u8: 1 when dBASE IV encrypted the table
constexpr size_t table_flags = 28;       // u8: bit 0, a structural index (.MDX, .CDX) belongs to it
constexpr size_t language_driver = 29;   // u8: the code page of the text
constexpr size_t descriptors = 32;
}  // namespace dbase_field

namespace dbase_descriptor {
constexpr size_t size = 32;
constexpr size_t name = 0;  // 11 bytes, zero-filled
constexpr size_t name_bytes = 11;
constexpr size_t type = 11;  // a letter: C, N, D, L, M, F...
constexpr size_t length = 16;
constexpr size_t decimals = 17;
}  // namespace dbase_descriptor

// dBASE 7 (version bytes 0x04 and 0x8C): the first 32 bytes as above, then
// the language driver's name; its descriptors hold names of up to 32 bytes.
namespace dbase7_field {
constexpr size_t language_driver_name = 32;  // 32 bytes, zero-filled ("DBWINUS0")
constexpr size_t descriptors = 68;
}  // namespace dbase7_field

namespace dbase7_descriptor {
constexpr size_t size = 48;
constexpr size_t name = 0;  // 32 bytes, zero-filled
constexpr size_t name_bytes = 32;
constexpr size_t type = 32;
constexpr size_t length = 33;
constexpr size_t decimals = 34;
}  // namespace dbase7_descriptor

constexpr uint8_t dbase_descriptors_end = 0x0D;

// The DOS or Windows code page a language driver byte names; empty for 0 and unknown ones.
[[nodiscard]] std::optional<uint16_t> language_driver_code_page(uint8_t driver);

// A version byte some writer uses and a date that could be one.
[[nodiscard]] bool looks_like_dbase_table(std::span<const uint8_t> bytes);
[[nodiscard]] uint32_t dbase_header_bytes(std::span<const uint8_t> bytes);
[[nodiscard]] table_facts read_dbase_table(std::span<const uint8_t> bytes, uint64_t file_size);
