// Decoding and storing FAT entries of 12, 16 and 32 bits.
#include "fat/fat_entries.hpp"

#include "fat/little_endian.hpp"

namespace {

// Locates, decodes and stores single FAT entries, and builds chains and the reserved entries out
// of such stores. fat_entry_place turns a width and a cluster into the byte position that decoding
// and storing both work from. The chain and reserved-entry writers go through set_fat_entry and so
// share its bounds check. A width other than 32 or 16 is treated as 12.
constexpr uint32_t fat32_entry_mask = 0x0FFFFFFF;

}  // namespace

// Widening to 64 bits before multiplying keeps a large cluster number from wrapping. At 12 bits,
// clusters 2 and 3 start at bytes 3 and 4 and share byte 4.
fat_entry_bytes fat_entry_place(uint8_t fat_bits, uint32_t cluster)
{
    if (fat_bits == 32)
        return {uint64_t{cluster} * 4, 4};
    if (fat_bits == 16)
        return {uint64_t{cluster} * 2, 2};
    // Two 12-bit entries share three bytes.
    return {uint64_t{cluster} * 3 / 2, 2};
}

uint32_t decode_fat_entry(uint8_t fat_bits, uint32_t cluster, const uint8_t* bytes)
{
    if (fat_bits == 32)
        return load_le32(bytes, 0) & fat32_entry_mask;
    const uint16_t word = load_le16(bytes, 0);
    if (fat_bits == 16)
        return word;
    // An odd cluster takes the high 12 bits of its word, an even one the low 12.
    return (cluster & 1) != 0 ? uint32_t{word} >> 4 : uint32_t{word} & 0x0FFF;
}

uint32_t end_of_chain_mark(uint8_t fat_bits)
{
    return fat_bits == 32 ? fat32_entry_mask : fat_bits == 16 ? 0xFFFF : 0xFFF;
}

uint32_t chain_successor(uint8_t fat_bits, uint32_t entry)
{
    return entry > bad_cluster_mark(fat_bits) ? 0 : entry;
}

void set_fat_entry(std::span<uint8_t> fat, uint8_t fat_bits, uint32_t cluster, uint32_t value)
{
    const fat_entry_bytes place = fat_entry_place(fat_bits, cluster);
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (place.offset > fat.size() || place.size > fat.size() - place.offset)
        return;
    uint8_t* bytes = fat.data() + place.offset;
    if (fat_bits == 32) {
        store_le32(bytes, 0, value);
        return;
    }
    if (fat_bits == 16) {
        store_le16(bytes, 0, static_cast<uint16_t>(value));
        return;
    }
    const uint16_t word = load_le16(bytes, 0);
    const uint16_t entry = static_cast<uint16_t>(value & 0x0FFF);
    // Storing 0xABC over word 0x1234 gives 0xABC4 for an odd cluster and 0x1ABC for an even one;
    // the digit kept is the neighbour's.
    store_le16(bytes, 0,
               (cluster & 1) != 0 ? static_cast<uint16_t>((word & 0x000F) | entry << 4)
                                  : static_cast<uint16_t>((word & 0xF000) | entry));
}

void write_reserved_fat_entries(std::span<uint8_t> fat, uint8_t fat_bits, uint8_t media)
{
    const uint32_t all_ones = end_of_chain_mark(fat_bits);
    // Media byte 0xF8 gives 0xFF8, 0xFFF8 or 0x0FFFFFF8, by width.
    set_fat_entry(fat, fat_bits, 0, (all_ones & ~uint32_t{0xFF}) | media);
    set_fat_entry(fat, fat_bits, 1, all_ones);
}

void write_fat_chain(std::span<uint8_t> fat, uint8_t fat_bits, std::span<const uint32_t> clusters)
{
    // Clusters 5, 6, 9 store 6 at 5, 9 at 6 and the end mark at 9. An empty list writes nothing.
    for (size_t i = 0; i < clusters.size(); ++i)
        set_fat_entry(fat, fat_bits, clusters[i],
                      i + 1 < clusters.size() ? clusters[i + 1] : end_of_chain_mark(fat_bits));
}
