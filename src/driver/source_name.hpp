// The name of a drive's source on the command line: "IMAGE" or "IMAGE@@OFFSET".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct source_name {
    std::string path;
    uint64_t offset = 0;  // bytes into the file where the volume starts
};

// Why a source's name doesn't parse.
enum class source_name_problem : uint8_t {
    none,
    no_image,             // nothing before @@
    offset_not_a_number,  // @@ followed by no number
    offset_suffix,        // more than one of S, K, M or G after the number
    offset_too_large,     // past what 64 bits of bytes hold
};

// OFFSET is in bytes (decimal, 0x hex or 0 octal), or with a K, M, G or S
// (512-byte sector) suffix, as mtools reads it.
struct source_name_result {
    source_name name;
    source_name_problem problem = source_name_problem::none;
    std::string words;  // the problem for a message: "offset "5x" has "x" after its number; ..."
    bool parsed() const { return problem == source_name_problem::none; }
};
[[nodiscard]] source_name_result parse_source_name(std::string_view text);
