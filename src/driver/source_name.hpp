// The name of a drive's source on the command line: "IMAGE" or "IMAGE@@OFFSET".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct source_name {
    std::string path;
    uint64_t offset = 0;  // bytes into the file where the volume starts
};

// OFFSET is in bytes (decimal, 0x hex or 0 octal), or with a K, M, G or S
// (512-byte sector) suffix, as mtools reads it. error is empty when the text parses.
struct source_name_result {
    source_name name;
    std::string error;
};
source_name_result parse_source_name(std::string_view text);
