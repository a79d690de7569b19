// Little-endian loads and stores: every multi-byte field of a FAT volume and
// of a partition table is read and written through these, never by casting
// disk bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t load_le16(const uint8_t* bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline uint32_t load_le32(const uint8_t* bytes, size_t offset)
{
    return uint32_t{load_le16(bytes, offset)} | uint32_t{load_le16(bytes, offset + 2)} << 16;
}

inline uint64_t load_le64(const uint8_t* bytes, size_t offset)
{
    return uint64_t{load_le32(bytes, offset)} | uint64_t{load_le32(bytes, offset + 4)} << 32;
}

inline void store_le16(uint8_t* bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void store_le32(uint8_t* bytes, size_t offset, uint32_t value)
{
    store_le16(bytes, offset, static_cast<uint16_t>(value));
    store_le16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

inline void store_le64(uint8_t* bytes, size_t offset, uint64_t value)
{
    store_le32(bytes, offset, static_cast<uint32_t>(value));
    store_le32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}
