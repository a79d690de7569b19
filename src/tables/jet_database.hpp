// Access databases (.MDB, .ACCDB): the engine's signature and version in the
// first page. The file is a run of pages of one size.
#pragma once

#include <cstdint>
#include <span>

#include "tables/table_facts.hpp"

namespace jet_field {
constexpr size_t signature = 0x04;  // "Standard Jet DB" or "Standard ACE DB", then a zero byte
constexpr size_t version = 0x14;    // u8: 0 Jet 3, 1 Jet 4, 2 and up ACE
}  // namespace jet_field

[[nodiscard]] bool looks_like_jet_database(std::span<const uint8_t> bytes);
[[nodiscard]] table_facts read_jet_database(std::span<const uint8_t> bytes, uint64_t file_size);
