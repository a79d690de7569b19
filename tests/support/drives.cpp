/*
 * Maps a byte vector as a drive numbered from 'A' as 0, so 'C' becomes 2.
 */
#include "support/drives.hpp"

#include <memory>

void map_bytes(dos_state& dos, char letter, std::vector<uint8_t> bytes)
{
    map_drive(dos, static_cast<uint8_t>(letter - 'A'), std::make_shared<memory_source>(std::move(bytes)));
}
