// A VHDX file's regions and block table checked against the file before
// libvhdi reads it: the block allocation table, the metadata and every block
// the table says is stored lie inside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/dos_services.hpp"

// What is wrong, in words that follow "FILE: "; empty when the file is
// sound, no VHDX (it doesn't begin "vhdxfile"), or of a shape left to the
// library to judge.
[[nodiscard]] std::optional<std::string> vhdx_table_fault(const sector_source& file);

// Where a VHDX file keeps its disk: the shape its metadata gives and the
// place of its block allocation table.
struct vhdx_layout {
    uint64_t block_bytes = 0;
    uint64_t disk_bytes = 0;
    uint64_t chunk = 0;  // payload entries before each sector bitmap's entry
    uint64_t bat_offset = 0;
    uint64_t bat_bytes = 0;
    bool has_parent = false;
    bool log_pending = false;  // a header names a log that may still be replayed
};

// The layout of a VHDX file whose regions, metadata and table lie inside it;
// empty for any other file.
[[nodiscard]] std::optional<vhdx_layout> read_vhdx_layout(const sector_source& file);
