// FAT entries of every width: where a cluster's entry lies in the FAT, its
// value, what the values mean, and how the image builder stores one.
//
// A width is the number of bits per entry: 12, 16 or 32. FAT32's entries are
// 28 bits stored in 32, the top four reserved: they are dropped when read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fat/boot_sector.hpp"

// The bytes of a FAT that hold one entry: two for 12- and 16-bit entries (a
// 12-bit entry shares them with its neighbour), four for FAT32.
struct fat_entry_bytes {
    uint64_t offset;  // from the start of the FAT
    uint8_t size;
};
fat_entry_bytes fat_entry_place(uint8_t fat_bits, uint32_t cluster);

// The entry of cluster from the bytes at fat_entry_place's offset.
uint32_t decode_fat_entry(uint8_t fat_bits, uint32_t cluster, const uint8_t* bytes);

// The entry of cluster in a FAT held whole; empty when it lies outside fat.
inline std::optional<uint32_t> fat_entry(std::span<const uint8_t> fat, uint8_t fat_bits, uint32_t cluster)
{
    const fat_entry_bytes place = fat_entry_place(fat_bits, cluster);
    if (place.offset > fat.size() || place.size > fat.size() - place.offset)
        return std::nullopt;
    return decode_fat_entry(fat_bits, cluster, fat.data() + place.offset);
}

// The bad-cluster mark; every value above it ends a chain. The clusters a
// FAT can number end just below it: 0xFF6, 0xFFF6, 0x0FFFFFF6.
inline uint32_t bad_cluster_mark(uint8_t fat_bits)
{
    return fat_bits == 32 ? 0x0FFFFFF7 : fat_bits == 16 ? 0xFFF7 : 0xFF7;
}
// The end-of-chain mark writers store: every bit of the width set (FAT32's 28).
uint32_t end_of_chain_mark(uint8_t fat_bits);
// What a chain goes on to after an entry: the entry itself, or 0 for an
// end-of-chain mark. A free entry (0) ends it too; reserved and bad marks come
// back as they are, and lie outside every data area.
uint32_t chain_successor(uint8_t fat_bits, uint32_t entry);

// How a chain goes on past a cluster, as its FAT entry says.
enum class chain_end : uint8_t {
    none,          // the entry names the next cluster, one of the data area
    end_mark,      // an end-of-chain mark, or an entry past the FAT's end
    free_cluster,  // 0
    bad_cluster,   // the bad-cluster mark
    out_of_range,  // a reserved value, or a cluster past the data area
};
struct chain_link {
    uint32_t next = 0;  // the next cluster while end is none
    chain_end end = chain_end::none;
    bool goes_on() const { return end == chain_end::none; }
};
// The link a cluster's entry makes in a volume of this layout; an entry
// that could not be had (past the FAT's end) ends the chain.
inline chain_link link_of_entry(const volume_layout& layout, std::optional<uint32_t> entry)
{
    if (!entry)
        return {0, chain_end::end_mark};
    const uint32_t bad = bad_cluster_mark(layout.fat_bits);
    if (*entry == 0)
        return {0, chain_end::free_cluster};
    if (*entry == bad)
        return {0, chain_end::bad_cluster};
    if (*entry > bad)
        return {0, chain_end::end_mark};
    if (!is_data_cluster(layout, *entry))
        return {0, chain_end::out_of_range};
    return {*entry, chain_end::none};
}

// Stores value as cluster's entry; the neighbour sharing a 12-bit entry's
// bytes is kept. A FAT32 entry takes all 32 bits of value, the reserved four
// too, so that a FAT can be written as damaged as a test needs it. An entry
// that lies outside fat is not stored.
void set_fat_entry(std::span<uint8_t> fat, uint8_t fat_bits, uint32_t cluster, uint32_t value);
// Entries 0 and 1, which number no cluster: the media byte in the low byte
// of entry 0 and every other bit set, as FORMAT leaves them.
void write_reserved_fat_entries(std::span<uint8_t> fat, uint8_t fat_bits, uint8_t media);
// Links clusters into a chain in that order, the last one given the end mark.
void write_fat_chain(std::span<uint8_t> fat, uint8_t fat_bits, std::span<const uint32_t> clusters);
