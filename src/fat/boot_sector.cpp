// Boot-sector fields, the tests of a FAT boot sector, DOS 1.x's fixed
// floppy formats, and the layout of a volume.
#include "fat/boot_sector.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"

namespace {

// An offset at or past the end gives 0, so a short or empty span can be read field by field
// without leaving its bounds.
uint8_t field8(std::span<const uint8_t> sector, size_t offset)
{
    return offset < sector.size() ? sector[offset] : 0;
}

uint16_t field16(std::span<const uint8_t> sector, size_t offset)
{
    // Both bytes must lie inside, or the field counts as absent: in a 12-byte sector the field at
    // 0x0B needs bytes 11 and 12, so it reads as 0 and not as half a number.
    return offset + 2 <= sector.size() ? load_le16(sector.data(), offset) : 0;
}

uint32_t field32(std::span<const uint8_t> sector, size_t offset)
{
    return offset + 4 <= sector.size() ? load_le32(sector.data(), offset) : 0;
}

// Where the extended boot record lies: FAT32 keeps it behind its own fields.
struct record_place {
    // Offsets from the start of the sector. The reader and the writers both take them from
    // record_place_of, which keeps them in agreement.
    size_t drive_number, extended_signature, volume_serial, volume_label, file_system_type;
};

record_place record_place_of(bool fat32)
{
    if (fat32)
        return {fat32_field::drive_number, fat32_field::extended_signature, fat32_field::volume_serial,
                fat32_field::volume_label, fat32_field::file_system_type};
    return {boot_field::drive_number, boot_field::extended_signature, boot_field::volume_serial,
            boot_field::volume_label, boot_field::file_system_type};
}

bool is_media_byte(uint8_t media)
{
    // F1 to F7 are refused, as is everything below F0.
    return media == 0xF0 || media >= 0xF8;
}

// What differs from one format to the next; recognise_dos1_floppy fills in the values they share.
struct dos1_format {
    uint8_t media;
    uint16_t total_sectors;
    uint8_t sectors_per_cluster;
    uint16_t root_entries;
    uint16_t sectors_per_fat;
};

// 160K and 180K single-sided, 320K and 360K double-sided 5.25-inch floppies.
constexpr dos1_format dos1_formats[] = {
    {0xFE, 320, 1, 64, 1},
    {0xFC, 360, 1, 64, 2},
    {0xFF, 640, 2, 112, 1},
    {0xFD, 720, 2, 112, 2},
};

}  // namespace

// Copies the fields without judging them; has_fat_geometry and has_sound_bpb do that. An empty
// sector gives zeros throughout, and so counts as FAT32.
boot_parameters read_boot_parameters(std::span<const uint8_t> sector)
{
    boot_parameters boot;
    // The first byte of the jump is enough: has_sound_bpb tests the opcode and not the target.
    boot.jump = field8(sector, boot_field::jump);
    boot.bytes_per_sector = field16(sector, boot_field::bytes_per_sector);
    boot.sectors_per_cluster = field8(sector, boot_field::sectors_per_cluster);
    boot.reserved_sectors = field16(sector, boot_field::reserved_sectors);
    boot.fat_count = field8(sector, boot_field::fat_count);
    boot.root_entries = field16(sector, boot_field::root_entries);
    boot.total_sectors_16 = field16(sector, boot_field::total_sectors_16);
    boot.total_sectors_32 = field32(sector, boot_field::total_sectors_32);
    boot.media = field8(sector, boot_field::media);
    boot.sectors_per_fat_16 = field16(sector, boot_field::sectors_per_fat_16);
    boot.sectors_per_track = field16(sector, boot_field::sectors_per_track);
    boot.heads = field16(sector, boot_field::heads);
    boot.hidden_sectors = field32(sector, boot_field::hidden_sectors);
    // fat32() looks at sectors_per_fat_16, so that field must be read before this test. On FAT12
    // and FAT16 the bytes from 0x24 on are the drive number, serial and label, which would turn
    // into meaningless FAT32 values.
    if (boot.fat32()) {
        boot.sectors_per_fat_32 = field32(sector, fat32_field::sectors_per_fat);
        boot.fat32_flags = field16(sector, fat32_field::flags);
        boot.fs_version = field16(sector, fat32_field::version);
        boot.root_cluster = field32(sector, fat32_field::root_cluster);
        boot.fsinfo_sector = field16(sector, fat32_field::fsinfo_sector);
        boot.backup_boot_sector = field16(sector, fat32_field::backup_boot_sector);
    }
    return boot;
}

std::optional<boot_record> read_boot_record(std::span<const uint8_t> sector)
{
    const record_place place = record_place_of(read_boot_parameters(sector).fat32());
    // The file-system type is the record's last field, so if it fits, the fields before it fit
    // too, and the reads below need no bounds checks of their own. That takes 0x36 + 8 = 62 bytes
    // on FAT12 and FAT16, and 0x52 + 8 = 90 on FAT32.
    if (field8(sector, place.extended_signature) != extended_boot_signature ||
        place.file_system_type + file_system_type_size > sector.size())
        return std::nullopt;
    boot_record record;
    record.drive_number = sector[place.drive_number];
    record.volume_serial = load_le32(sector.data(), place.volume_serial);
    std::copy_n(sector.begin() + place.volume_label, volume_label_size, record.volume_label.begin());
    std::copy_n(sector.begin() + place.file_system_type, file_system_type_size, record.file_system_type.begin());
    return record;
}

std::string boot_sector_label(std::span<const uint8_t> sector)
{
    const std::optional<boot_record> record = read_boot_record(sector);
    if (!record)
        return {};
    std::string text(record->volume_label.begin(), record->volume_label.end());
    // For a label of nothing but spaces the search returns npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Bytes that belong to no field written here keep what the caller had in them, the extended boot
// record and the boot code included. The record's fields don't overlap these, so write_boot_record
// may run before or after, given the same fields.
void write_boot_sector(std::span<uint8_t> sector, const boot_parameters& fields)
{
    const bool fat32 = fields.fat32();
    uint8_t* boot = sector.data();
    // The boot code starts behind the extended boot record.
    const size_t code = record_place_of(fat32).file_system_type + file_system_type_size;
    boot[boot_field::jump] = 0xEB;
    // A short jump counts from the byte after its own two. Code at 0x3E on FAT12 and FAT16 gives
    // 0x3C, and code at 0x5A on FAT32 gives 0x58.
    boot[boot_field::jump + 1] = static_cast<uint8_t>(code - 2);
    boot[boot_field::jump + 2] = 0x90;
    // Exactly 8 bytes, without the terminating zero, which would land on bytes_per_sector at 0x0B.
    std::memcpy(boot + boot_field::oem_name, fat32 ? "MSWIN4.1" : "MSDOS5.0", 8);
    store_le16(boot, boot_field::bytes_per_sector, fields.bytes_per_sector);
    boot[boot_field::sectors_per_cluster] = fields.sectors_per_cluster;
    store_le16(boot, boot_field::reserved_sectors, fields.reserved_sectors);
    boot[boot_field::fat_count] = fields.fat_count;
    store_le16(boot, boot_field::root_entries, fields.root_entries);
    // Both sector counts go out as given. Readers take the 32-bit one when this one is 0, so the
    // caller decides which counts by what it leaves 0.
    store_le16(boot, boot_field::total_sectors_16, fields.total_sectors_16);
    boot[boot_field::media] = fields.media;
    store_le16(boot, boot_field::sectors_per_fat_16, fields.sectors_per_fat_16);
    store_le16(boot, boot_field::sectors_per_track, fields.sectors_per_track);
    store_le16(boot, boot_field::heads, fields.heads);
    store_le32(boot, boot_field::hidden_sectors, fields.hidden_sectors);
    store_le32(boot, boot_field::total_sectors_32, fields.total_sectors_32);
    // On FAT12 and FAT16 these offsets lie inside the extended boot record, and writing them would
    // overwrite its serial and label.
    if (fat32) {
        store_le32(boot, fat32_field::sectors_per_fat, fields.sectors_per_fat_32);
        store_le16(boot, fat32_field::flags, fields.fat32_flags);
        store_le16(boot, fat32_field::version, fields.fs_version);
        store_le32(boot, fat32_field::root_cluster, fields.root_cluster);
        store_le16(boot, fat32_field::fsinfo_sector, fields.fsinfo_sector);
        store_le16(boot, fat32_field::backup_boot_sector, fields.backup_boot_sector);
    }
    // A sector of 128 or 256 bytes can't hold the signature at 510.
    if (fields.bytes_per_sector >= 512 && sector.size() >= 512) {
        boot[boot_field::signature] = boot_signature_low;
        boot[boot_field::signature + 1] = boot_signature_high;
    }
}

// The sector must reach the end of the file-system type, 62 bytes or 90 on FAT32. The fields serve
// just to choose the place, so they must be those the boot sector was written with: the serial
// goes to 0x27 or to 0x43.
void write_boot_record(std::span<uint8_t> sector, const boot_parameters& fields, const boot_record& record)
{
    const record_place place = record_place_of(fields.fat32());
    uint8_t* boot = sector.data();
    boot[place.drive_number] = record.drive_number;
    boot[place.extended_signature] = extended_boot_signature;
    store_le32(boot, place.volume_serial, record.volume_serial);
    std::copy(record.volume_label.begin(), record.volume_label.end(), boot + place.volume_label);
    std::copy(record.file_system_type.begin(), record.file_system_type.end(), boot + place.file_system_type);
}

// Bytes between the signatures and counts are left as they were, so a caller that wants them zero
// clears the sector first.
void write_fsinfo(std::span<uint8_t> sector, uint32_t free_count, uint32_t next_free)
{
    uint8_t* info = sector.data();
    store_le32(info, fsinfo_field::lead_signature, fsinfo_lead_signature);
    store_le32(info, fsinfo_field::struct_signature, fsinfo_struct_signature);
    store_le32(info, fsinfo_field::free_count, free_count);
    store_le32(info, fsinfo_field::next_free, next_free);
    // Stored low byte first, this puts 55 AA at 510, where a boot sector has its signature too.
    store_le32(info, fsinfo_field::trail_signature, fsinfo_trail_signature);
}

bool has_fat_geometry(const boot_parameters& boot)
{
    // has_single_bit is false for 0, so zero sectors per cluster fail here as well as 3 or 6. The
    // FAT size and the sector total aren't looked at.
    return boot.bytes_per_sector >= 128 && boot.bytes_per_sector <= 4096 &&
        std::has_single_bit(boot.bytes_per_sector) && std::has_single_bit(boot.sectors_per_cluster) &&
        boot.reserved_sectors != 0 && boot.fat_count != 0;
}

bool has_sound_bpb(std::span<const uint8_t> sector)
{
    // The 55 AA signature plays no part, so a sector of 128 bytes, too small to hold it, can still
    // pass.
    const boot_parameters boot = read_boot_parameters(sector);
    return (boot.jump == 0xEB || boot.jump == 0xE9) && has_fat_geometry(boot) && boot.fat_count <= 2 &&
        is_media_byte(boot.media);
}

std::optional<boot_parameters> recognise_dos1_floppy(std::span<const uint8_t> boot, std::span<const uint8_t> sector_one)
{
    // A sound parameter block comes first, so such a volume is described by its own fields. The
    // size test must stand before the bytes are indexed.
    if (has_sound_bpb(boot) || sector_one.size() < 3 || sector_one[1] != 0xFF || sector_one[2] != 0xFF)
        return std::nullopt;
    for (const dos1_format& format : dos1_formats) {
        if (format.media != sector_one[0])
            continue;
        // Fields not set below stay 0. The 16-bit FAT size is set, which keeps fat32() false. For
        // FD, layout_of_volume then finds 1 + 2 x 2 + 7 = 12 sectors before the data and (720 -
        // 12) / 2 = 354 clusters.
        boot_parameters fields;
        fields.bytes_per_sector = 512;
        fields.sectors_per_cluster = format.sectors_per_cluster;
        fields.reserved_sectors = 1;
        fields.fat_count = 2;
        fields.root_entries = format.root_entries;
        fields.total_sectors_16 = format.total_sectors;
        fields.media = format.media;
        fields.sectors_per_fat_16 = format.sectors_per_fat;
        return fields;
    }
    return std::nullopt;
}

uint8_t standard_fat_bits(uint32_t cluster_count)
{
    // The limits belong to the wider FAT: 4084 clusters give 12 bits and 4085 give 16, 65,524 give
    // 16 and 65,525 give 32.
    return cluster_count < fat16_min_clusters ? 12 : cluster_count < fat32_min_clusters ? 16 : 32;
}

volume_layout layout_of_volume(const boot_parameters& boot)
{
    volume_layout layout;
    const uint32_t sector = boot.bytes_per_sector;
    // Widened before the multiplications below, which could overflow 32 bits.
    const uint64_t fat_size = boot.sectors_per_fat();
    layout.bytes_per_sector = boot.bytes_per_sector;
    layout.sectors_per_cluster = boot.sectors_per_cluster;
    layout.fat_sectors = boot.sectors_per_fat();
    layout.fat_start = boot.reserved_sectors + uint64_t{boot.active_fat()} * fat_size;
    // At most 65,535 + 255 x (2^32 - 1) + 16,383 sectors: inside 64 bits.
    layout.root_start = boot.reserved_sectors + uint64_t{boot.fat_count} * fat_size;
    // Rounded up to whole sectors: 112 entries of 32 bytes are 3584 bytes, 7 sectors of 512, and a
    // single entry still takes one. With no entries the result is 0. The test for 0 guards the
    // division.
    layout.root_sectors =
        sector == 0 ? 0 : (uint32_t{boot.root_entries} * uint32_t{directory_entry_size} + sector - 1) / sector;
    layout.root_entries = boot.root_entries;
    layout.first_data_sector = layout.root_start + layout.root_sectors;
    const uint32_t total = boot.total_sectors();
    // The subtraction is unsigned, so without this comparison a volume smaller than its own FATs
    // and root would wrap to a huge count; it keeps 0 clusters instead. Sectors left over that
    // don't fill a cluster are dropped.
    if (boot.sectors_per_cluster != 0 && total > layout.first_data_sector)
        layout.cluster_count = static_cast<uint32_t>((total - layout.first_data_sector) / boot.sectors_per_cluster);
    // FAT32 is told by its fields; below it the count decides, and a count
    // too large for FAT16 is refused before it is read.
    layout.fat_bits = boot.fat32() ? 32 : std::min<uint8_t>(standard_fat_bits(layout.cluster_count), 16);
    layout.root_cluster = boot.root_cluster;
    return layout;
}
