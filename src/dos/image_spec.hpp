// The name of a drive's source on the command line: "IMAGE" or "IMAGE@@OFFSET".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct image_spec {
    std::string path;
    uint64_t offset = 0;  // bytes into the file where the volume starts
};

// OFFSET is in bytes, or with a K, M or S (512-byte sector) suffix, as mtools
// reads it. error is empty when the text parses.
struct image_spec_result {
    image_spec spec;
    std::string error;
};
image_spec_result parse_image_spec(std::string_view text);
