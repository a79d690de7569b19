// Partitioned disks built in memory for tests and fuzz seeds: MBR and
// extended boot records, a GPT behind its protective MBR, and volumes copied
// onto them. Tables count in sectors of 512 bytes, or of the sector_bytes
// given (4,096 for a 4Kn disk); nothing is written past the end of the disk.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/partitions.hpp"

struct table_entry {
    uint8_t type;
    uint32_t first_sector;  // as the table stores it: from the disk's start, or relative in an EBR
    uint32_t sector_count;
    uint8_t boot_flag = 0x00;
};

// A zeroed disk of that many sectors.
std::vector<uint8_t> blank_disk(uint64_t sectors, uint64_t sector_bytes = table_sector_size);
// Writes up to four entries at 0x1BE of the sector and the 55 AA signature.
void put_table(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<table_entry>& entries,
               uint64_t sector_bytes = table_sector_size);
// An extended chain from extended_start: one record per logical drive, the
// drive first_gap sectors after its record, the records spaced by stride.
// Returns the first sector of each logical drive.
std::vector<uint64_t> put_extended_chain(std::vector<uint8_t>& disk, uint32_t extended_start, unsigned drives,
                                         uint32_t stride, uint8_t type = 0x06, uint32_t first_gap = 63);
// Copies a volume's bytes to the disk from a sector on, as far as the disk holds them.
void put_volume(std::vector<uint8_t>& disk, uint64_t sector, const std::vector<uint8_t>& volume,
                uint64_t sector_bytes = table_sector_size);

struct gpt_partition {
    uint64_t first_sector;
    uint64_t last_sector;  // inclusive, as GPT counts
};
// A GPT as partitioning tools write it: a protective MBR entry (EE from
// sector 1 over the rest of the disk), the header in sector 1 and entry_count
// entries of 128 bytes from sector 2, the partitions in the first ones (a
// type GUID that isn't zero, a unique GUID of their number), and both CRCs.
void put_gpt(std::vector<uint8_t>& disk, const std::vector<gpt_partition>& partitions, uint32_t entry_count = 128,
             uint64_t sector_bytes = table_sector_size);
