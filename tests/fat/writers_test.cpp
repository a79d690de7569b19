// The format's writers against its readers, width by width: what the image
// builder stores is what the scan reads back, at the offsets the disk has.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fat/boot_sector.hpp"
#include "fat/directory_entries.hpp"
#include "fat/fat_entries.hpp"
#include "fat/little_endian.hpp"

namespace {

// Writes boot sectors, an FSInfo sector, a directory entry and FAT chains into memory, then checks
// them through the format's readers and, for much of it, at raw byte offsets too. The raw offsets
// are needed because a writer and a reader that shared one wrong offset would still agree with
// each other. The field builders stack, FAT16 on the floppy's and FAT32 on FAT16's, so a value
// changed in an earlier one reaches the later ones that don't set it again.
std::array<uint8_t, 11> label_of(const char (&text)[12])
{
    std::array<uint8_t, 11> label{};
    std::memcpy(label.data(), text, label.size());
    return label;
}

struct boot_case {
    const char* what;
    boot_parameters fields;
    uint8_t fat_bits;  // what the layout makes of them
    // Where the disk keeps the label and the 32-bit sector count, and what the layout says.
    size_t label_offset;
    uint32_t first_data_sector, cluster_count;
};

boot_parameters floppy_fields()
{
    boot_parameters f;
    f.jump = 0xEB;
    f.bytes_per_sector = 512;
    f.sectors_per_cluster = 1;
    f.reserved_sectors = 1;
    f.fat_count = 2;
    f.root_entries = 224;
    f.total_sectors_16 = 2880;
    f.media = 0xF0;
    f.sectors_per_fat_16 = 9;
    f.sectors_per_track = 18;
    f.heads = 2;
    return f;
}

// 100,000 sectors don't fit 16 bits, so the 16-bit count is 0 and the 32-bit one holds the size.
boot_parameters fat16_fields()
{
    boot_parameters f = floppy_fields();
    f.sectors_per_cluster = 4;
    f.reserved_sectors = 4;
    f.root_entries = 512;
    f.total_sectors_16 = 0;
    f.total_sectors_32 = 100000;
    f.media = 0xF8;
    f.sectors_per_fat_16 = 100;
    f.sectors_per_track = 63;
    f.heads = 255;
    f.hidden_sectors = 2048;
    return f;
}

// A FAT32 root directory is a cluster chain, here from cluster 2, so root_entries is 0; the 16-bit
// FAT size is 0 too, and the 32-bit field beside it counts.
boot_parameters fat32_fields()
{
    boot_parameters f = fat16_fields();
    f.sectors_per_cluster = 8;
    f.reserved_sectors = 32;
    f.root_entries = 0;
    f.total_sectors_32 = 2000000;
    f.sectors_per_fat_16 = 0;
    f.sectors_per_fat_32 = 1950;
    f.fat32_flags = 0x81;  // mirroring off, FAT 1 active
    f.root_cluster = 2;
    f.fsinfo_sector = 1;
    f.backup_boot_sector = 6;
    return f;
}

TEST(FatWriters, BootSectorOfEachWidthReadsBackAtItsOffsets)
{
    // The data area follows the reserved sectors, the FATs and the root. Floppy: 1 + 2 * 9 + 224 *
    // 32 / 512 = 33, leaving 2880 - 33 = 2847 clusters. FAT16: 4 + 200 + 32 = 236, and 99,764 / 4
    // = 24,941. FAT32: 32 + 3900 = 3932, and 1,996,068 / 8 = 249,508.5, whose half cluster is
    // dropped.
    const boot_case cases[] = {
        {"FAT12 floppy", floppy_fields(), 12, 0x2B, 33, 2847},
        {"FAT16, 32-bit count", fat16_fields(), 16, 0x2B, 236, 24941},
        {"FAT32", fat32_fields(), 32, 0x47, 3932, 249508},
    };
    for (const boot_case& c : cases) {
        SCOPED_TRACE(c.what);
        boot_record record;
        record.drive_number = 0x80;
        record.volume_serial = 0x12345678;
        record.volume_label = label_of("TEST VOLUME");
        std::memcpy(record.file_system_type.data(), "FAT     ", 8);
        std::array<uint8_t, 512> sector{};
        write_boot_sector(sector, c.fields);
        // Needs the fields as well as the record, because the record's place depends on the FAT
        // width: its label is at 0x2B, or at 0x47 on FAT32.
        write_boot_record(sector, c.fields, record);

        EXPECT_EQ(read_boot_parameters(sector), c.fields);
        EXPECT_EQ(read_boot_record(sector), record);
        EXPECT_EQ(boot_sector_label(sector), "TEST VOLUME");
        EXPECT_TRUE(has_sound_bpb(sector));
        // The bytes where every other reader of the disk looks for them.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.data() + c.label_offset), 11), "TEST VOLUME");
        // The extended boot signature, followed by the four bytes of the serial and then the
        // label: 0x26 before 0x2B, 0x42 before 0x47.
        EXPECT_EQ(sector[c.label_offset - 5], 0x29);
        EXPECT_EQ(load_le32(sector.data(), 0x20), c.fields.total_sectors_32);
        EXPECT_EQ(sector[0x1FE], 0x55);
        EXPECT_EQ(sector[0x1FF], 0xAA);

        // Worked out from the sector's bytes rather than from c.fields, so the layout depends on
        // what was really stored.
        const volume_layout layout = layout_of_volume(read_boot_parameters(sector));
        EXPECT_EQ(layout.fat_bits, c.fat_bits);
        EXPECT_EQ(layout.first_data_sector, c.first_data_sector);
        EXPECT_EQ(layout.cluster_count, c.cluster_count);
    }
    // FAT32's own fields, and its active FAT (the second) placed behind the first.
    std::array<uint8_t, 512> sector{};
    write_boot_sector(sector, fat32_fields());
    EXPECT_EQ(load_le32(sector.data(), 0x24), 1950u);
    EXPECT_EQ(load_le32(sector.data(), 0x2C), 2u);
    // FAT 1 is active, so the start is one FAT past the reserved sectors: 1982, not 32.
    EXPECT_EQ(layout_of_volume(fat32_fields()).fat_start, 32u + 1950u);
}

TEST(FatWriters, FsInfoHoldsItsSignaturesAndCounts)
{
    std::array<uint8_t, 512> sector{};
    write_fsinfo(sector, 1000, 77);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.data()), 4), "RRaA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.data() + 484), 4), "rrAa");
    EXPECT_EQ(load_le32(sector.data(), 488), 1000u);
    EXPECT_EQ(load_le32(sector.data(), 492), 77u);
    // Stored low byte first, this puts 0x55 at 510 and 0xAA at 511, the same ending as a boot
    // sector's.
    EXPECT_EQ(load_le32(sector.data(), 508), 0xAA550000u);
}

TEST(FatWriters, DirectoryEntryReadsBack)
{
    entry_fields fields;
    std::memcpy(fields.name_ext.data(), "SALES   DB ", 11);
    fields.attr = entry_attr::archive;
    fields.write_time = 0x4BC0;
    fields.write_date = 0x1ACE;
    fields.first_cluster = 0x00123456;
    fields.file_size = 6144;
    std::array<uint8_t, directory_entry_size> entry{};
    entry.fill(0xEE);  // every byte the writer doesn't name becomes 0
    write_entry(entry, fields);
    EXPECT_EQ(entry_name(entry.data()), "SALES.DB");
    EXPECT_EQ(entry[11], entry_attr::archive);
    EXPECT_EQ(entry_file_size(entry.data()), 6144u);
    EXPECT_EQ(load_le16(entry.data(), 22), 0x4BC0);
    EXPECT_EQ(load_le16(entry.data(), 24), 0x1ACE);
    // The high word at 20 counts on FAT32 alone.
    EXPECT_EQ(entry_first_cluster(entry.data(), 32), 0x00123456u);
    // The same entry read as FAT16 gives the low word at 26 alone, so the 0x0012 at 20 is dropped.
    EXPECT_EQ(entry_first_cluster(entry.data(), 16), 0x3456u);
    // Neither this byte nor 18 has a field set above, so a 0 shows that the writer cleared the
    // 0xEE.
    EXPECT_EQ(entry[12], 0);
    EXPECT_EQ(entry[18], 0);
}

struct chain_case {
    uint8_t fat_bits;
    uint32_t cluster_count;
    uint32_t entry_zero;  // the media byte F8 and every other bit set
};

TEST(FatWriters, ChainsOfEachWidthWalkBackAsWritten)
{
    constexpr chain_case cases[] = {{12, 4000, 0xFF8}, {16, 60000, 0xFFF8}, {32, 100000, 0x0FFFFFF8}};
    for (const chain_case& c : cases) {
        SCOPED_TRACE(int{c.fat_bits});
        volume_layout layout;
        layout.fat_bits = c.fat_bits;
        layout.cluster_count = c.cluster_count;
        // Far shorter than the cluster counts call for: 4,096 bytes hold 2,730 entries of 12 bits,
        // 2,048 of 16 or 1,024 of 32. Cluster 5000 is therefore past the end at every width, and
        // reading it must give an end mark.
        std::vector<uint8_t> fat(4096, 0);
        write_reserved_fat_entries(fat, c.fat_bits, 0xF8);
        // Jumps ahead to 7 and back to 4, so a writer that merely linked neighbours would fail.
        // Cluster 5 is left out and must stay free.
        const std::vector<uint32_t> chain = {2, 3, 7, 4};
        write_fat_chain(fat, c.fat_bits, chain);
        set_fat_entry(fat, c.fat_bits, 9, bad_cluster_mark(c.fat_bits));
        // Clusters are numbered from 2, so the last of 4,000 is 4,001 and this entry holds 4,002.
        set_fat_entry(fat, c.fat_bits, 10, c.cluster_count + 2);  // one past the data area

        EXPECT_EQ(fat_entry(fat, c.fat_bits, 0), c.entry_zero);
        const struct {
            uint32_t cluster;
            chain_link link;
        } links[] = {
            {2, {3, chain_end::none}},          {3, {7, chain_end::none}},         {7, {4, chain_end::none}},
            {4, {0, chain_end::end_mark}},      {5, {0, chain_end::free_cluster}}, {9, {0, chain_end::bad_cluster}},
            {10, {0, chain_end::out_of_range}}, {5000, {0, chain_end::end_mark}},  // past the FAT's 4,096 bytes
        };
        for (const auto& l : links) {
            SCOPED_TRACE(l.cluster);
            // Two steps: the raw value is taken from the FAT's bytes at the given width, then
            // judged against the layout's cluster count. next is 0 whenever the chain ends,
            // whatever the reason.
            const chain_link link = link_of_entry(layout, fat_entry(fat, c.fat_bits, l.cluster));
            EXPECT_EQ(link.next, l.link.next);
            EXPECT_EQ(link.end, l.link.end);
        }
    }
}

}  // namespace
