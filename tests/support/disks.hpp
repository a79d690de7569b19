// Partitioned disks for tests, written sector by sector in memory.
#pragma once

#include <cstdint>
#include <vector>

struct table_entry {
    uint8_t type;
    uint32_t first_sector;  // as the table stores it: from the disk's start, or relative in an EBR
    uint32_t sector_count;
    uint8_t boot_flag = 0x00;
};

// A zeroed disk of sectors of 512 bytes.
std::vector<uint8_t> blank_disk(uint64_t sectors);
// Writes up to four entries at 0x1BE of the sector and the 55 AA signature.
void put_table(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<table_entry>& entries);
// An extended chain from extended_start: one record per logical drive, the
// drive first_gap sectors after its record, the records spaced by stride.
// Returns the first sector of each logical drive.
std::vector<uint64_t> put_extended_chain(std::vector<uint8_t>& disk, uint32_t extended_start, unsigned drives,
                                         uint32_t stride, uint8_t type = 0x06, uint32_t first_gap = 63);
// Copies a volume's bytes to the disk from a sector on.
void put_volume(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<uint8_t>& volume);
