// A VHDX file's regions and block table checked against the file before
// libvhdi reads it: the block allocation table, the metadata and every block
// the table says is stored lie inside the file.
#pragma once

#include <optional>
#include <string>

#include "dos/dos_services.hpp"

// What is wrong, in words that follow "FILE: "; empty when the file is
// sound, no VHDX (it doesn't begin "vhdxfile"), or of a shape left to the
// library to judge.
[[nodiscard]] std::optional<std::string> vhdx_table_fault(const sector_source& file);
