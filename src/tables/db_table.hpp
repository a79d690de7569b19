// The .DB table format (tables, primary and secondary indexes): the fixed
// header at the start of the file, the field list, the field names.
#pragma once

#include <cstdint>
#include <span>

#include "tables/table_facts.hpp"

// The header's fields, little-endian.
namespace db_field {
constexpr size_t record_size = 0x00;  // u16
constexpr size_t header_size = 0x02;  // u16: the blocks start here
constexpr size_t file_type = 0x04;    // u8
constexpr size_t block_kib = 0x05;    // u8: data block size in KiB
constexpr size_t records = 0x06;      // u32
constexpr size_t used_blocks = 0x0C;  // u16
constexpr size_t field_count = 0x21;  // u16
constexpr size_t key_fields = 0x23;   // u16
constexpr size_t old_encryption = 0x25;  // u32: before version 0x05; later always 0xFF00FF00
constexpr size_t file_version = 0x39;    // u8
// From version 0x05 on, tables carry an extended header.
constexpr size_t encryption = 0x5C;   // u32: a password checksum, 0 when not encrypted
constexpr size_t update_time = 0x60;  // u32: seconds since 1970
constexpr size_t code_page = 0x6A;    // u16: the DOS code page of the text
// The field list: a type byte and a size byte per field.
constexpr size_t index_fields = 0x58;
constexpr size_t table_fields = 0x78;
}  // namespace db_field

namespace db_file_type {
constexpr uint8_t keyed_table = 0;
constexpr uint8_t primary_index = 1;
constexpr uint8_t unkeyed_table = 2;
constexpr uint8_t last_secondary_index = 8;
}  // namespace db_file_type

// The version byte, the file type and the block size all hold values the format has.
[[nodiscard]] bool looks_like_db_table(std::span<const uint8_t> bytes);
// The header's own size, which holds the field names.
[[nodiscard]] uint32_t db_header_bytes(std::span<const uint8_t> bytes);
[[nodiscard]] table_facts read_db_table(std::span<const uint8_t> bytes, uint64_t file_size);
