// Big-endian loads, for the container formats that store their fields so
// (VHD, qcow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline uint32_t load_be32(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

inline uint64_t load_be64(std::span<const uint8_t> bytes, size_t at)
{
    return uint64_t{load_be32(bytes, at)} << 32 | load_be32(bytes, at + 4);
}
