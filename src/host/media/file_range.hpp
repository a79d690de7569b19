// Whether a stretch a container's tables name lies inside its file, asked
// without the sum offset + length, which a hostile table can make wrap.
#pragma once

#include <cstdint>

inline bool lies_inside(uint64_t offset, uint64_t length, uint64_t file_size)
{
    return offset <= file_size && file_size - offset >= length;
}
