// The drive table and the DOS services: sector sizes, absolute reads and
// their error values, drive selection, and change directory over small
// volumes built here byte by byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dos/dos_services.hpp"
#include "fat/fat_entries.hpp"
#include "fat/little_endian.hpp"
#include "fatimage/fat_image.hpp"
#include "support/drives.hpp"
#include "support/real_tools.hpp"
#include "support/volumes.hpp"

namespace {

// A source whose every host read fails, as a bad block would.
struct failing_source final : sector_source {
    uint64_t size_bytes() const override { return 4096; }
    [[nodiscard]] bool read_at(uint64_t, std::span<uint8_t>) const override { return false; }
};

std::vector<uint8_t> bytes_with_sector_size(size_t size, size_t field_at, uint16_t value)
{
    std::vector<uint8_t> bytes(size);
    store_le16(bytes.data(), field_at + 11, value);
    return bytes;
}

TEST(MapDrive, SectorSizeComesFromTheBootSectorWhenDosKnowsIt)
{
    struct size_case {
        uint16_t stored;
        uint16_t expected;
    };
    constexpr size_case cases[] = {
        {128, 128},   {256, 256}, {512, 512}, {1024, 1024}, {2048, 2048},
        {4096, 4096}, {0, 512},   {100, 512}, {513, 512},   {8192, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        dos_state dos;
        map_bytes(dos, 'A', bytes_with_sector_size(512, 0, c.stored));
        ASSERT_TRUE(dos.drives[0].has_value());
        EXPECT_EQ(dos.drives[0]->sector_size, c.expected);
        EXPECT_EQ(dos.drives[0]->current_directory, "\\");
    }
}

TEST(MapDrive, SectorSizeIsReadAtTheVolumeOffset)
{
    dos_state dos;
    // 2048 at the start of the file, 1024 in the boot sector of the volume at 4096.
    std::vector<uint8_t> bytes = bytes_with_sector_size(8192, 0, 2048);
    bytes[4096 + 11] = 0x00;
    bytes[4096 + 12] = 0x04;
    map_drive(dos, 3, std::make_shared<memory_source>(bytes), 4096);
    ASSERT_TRUE(dos.drives[3].has_value());
    EXPECT_EQ(dos.drives[3]->sector_size, 1024);
    EXPECT_EQ(dos.drives[3]->volume_offset, 4096u);
}

TEST(MapDrive, SourceTooShortForTheFieldGives512)
{
    dos_state dos;
    std::vector<uint8_t> bytes(12);
    bytes[11] = 0x00;  // the low byte of 1024 is there, the high byte isn't
    map_bytes(dos, 'A', bytes);
    EXPECT_EQ(dos.drives[0]->sector_size, 512);
    map_drive(dos, 1, std::make_shared<memory_source>(bytes_with_sector_size(512, 0, 1024)), 600);
    EXPECT_EQ(dos.drives[1]->sector_size, 512);
}

// Four 512-byte sectors; every byte of sector n is 0x10 + n, after a
// leading 512-byte sector of 0xEE that lies before the volume.
std::shared_ptr<memory_source> four_sector_volume(size_t extra_bytes = 0)
{
    std::vector<uint8_t> bytes(512, 0xEE);
    for (uint8_t sector = 0; sector < 4; ++sector)
        bytes.insert(bytes.end(), 512, static_cast<uint8_t>(0x10 + sector));
    bytes.insert(bytes.end(), extra_bytes, 0x77);
    return std::make_shared<memory_source>(bytes);
}

TEST(AbsoluteRead, ReadsWholeSectorsOrFailsWithTheRightValue)
{
    struct read_case {
        const char* name;
        uint16_t count, first_sector;
        size_t destination_size;
        bool ok;
        uint16_t error_value;
        uint8_t first_byte, last_byte;  // of the bytes read, when ok
    };
    constexpr read_case cases[] = {
        {"first sector", 1, 0, 512, true, 0, 0x10, 0x10},
        {"last two sectors", 2, 2, 1024, true, 0, 0x12, 0x13},
        {"larger destination", 1, 3, 2000, true, 0, 0x13, 0x13},
        {"wholly past the end", 1, 4, 512, false, 0x0408, 0, 0},
        {"partly past the end", 2, 3, 1024, false, 0x0408, 0, 0},
        {"far past the end", 16, 60000, 8192, false, 0x0408, 0, 0},
        {"sector number plus count wraps 16 bits", 1, 0xFFFF, 512, false, 0x0408, 0, 0},
        {"destination one byte short", 2, 0, 1023, false, 0x200C, 0, 0},
        {"most sectors, little destination", 0xFFFF, 0xFFFF, 512, false, 0x200C, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dos_state dos;
        map_drive(dos, 2, four_sector_volume(100), 512);  // 100 bytes of a fifth sector: not a sector
        std::vector<uint8_t> destination(c.destination_size, 0xAA);
        const disk_result result = absolute_read(dos, 2, c.count, c.first_sector, destination);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error_value, c.error_value);
        if (c.ok) {
            const size_t read_bytes = size_t{c.count} * 512;
            EXPECT_EQ(destination[0], c.first_byte);
            EXPECT_EQ(destination[read_bytes - 1], c.last_byte);
            for (size_t index = read_bytes; index < destination.size(); ++index)
                ASSERT_EQ(destination[index], 0xAA) << "byte " << index;
        }
        if (c.error_value == error_general_failure) {
            EXPECT_EQ(destination, std::vector<uint8_t>(c.destination_size, 0xAA));
        }
    }
}

TEST(AbsoluteRead, UsesTheDrivesSectorSize)
{
    dos_state dos;
    std::vector<uint8_t> bytes = bytes_with_sector_size(1024, 0, 128);
    for (size_t index = 128; index < bytes.size(); ++index)
        bytes[index] = static_cast<uint8_t>(index / 128);  // each 128-byte sector holds its number
    map_bytes(dos, 'C', bytes);
    std::vector<uint8_t> destination(256);
    ASSERT_TRUE(absolute_read(dos, 2, 2, 5, destination).ok);
    EXPECT_EQ(destination[0], 5);
    EXPECT_EQ(destination[127], 5);
    EXPECT_EQ(destination[128], 6);
    EXPECT_EQ(destination[255], 6);
    EXPECT_EQ(absolute_read(dos, 2, 1, 8, destination).error_value, error_sector_not_found);
}

TEST(AbsoluteRead, UnmappedDriveAndFailingHostReadAreGeneralFailures)
{
    dos_state dos;
    dos.drives[0] = dos_drive{.source = std::make_shared<failing_source>()};
    std::vector<uint8_t> destination(512, 0xAA);
    const disk_result host_failure = absolute_read(dos, 0, 1, 0, destination);
    EXPECT_FALSE(host_failure.ok);
    EXPECT_EQ(host_failure.error_value, 0x200C);
    for (const uint8_t drive : {uint8_t{1}, uint8_t{25}, uint8_t{26}, uint8_t{255}}) {
        SCOPED_TRACE(testing::Message() << "drive " << int{drive});
        const disk_result result = absolute_read(dos, drive, 1, 0, destination);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_value, 0x200C);
    }
    EXPECT_EQ(destination, std::vector<uint8_t>(512, 0xAA));
}

TEST(AbsoluteRead, CountOfZeroSucceedsAndTouchesNothing)
{
    dos_state dos;
    map_drive(dos, 2, four_sector_volume(), 512);
    std::vector<uint8_t> destination(4, 0xAA);
    const disk_result result = absolute_read(dos, 2, 0, 9000, destination);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error_value, 0);
    EXPECT_EQ(destination, std::vector<uint8_t>(4, 0xAA));
}

TEST(AbsoluteRead, LogsEveryCallAsAskedWithItsForm)
{
    dos_state dos;
    map_drive(dos, 2, four_sector_volume(), 512);
    std::vector<uint8_t> destination(1024);
    (void)absolute_read(dos, 2, 1, 0, destination);
    (void)absolute_read(dos, 2, 2, 7, destination);  // past the end
    (void)absolute_read(dos, 5, 1, 3, destination);  // unmapped
    (void)absolute_read(dos, 2, 3, 1, destination);  // destination too small
    (void)absolute_read(dos, 2, 0, 2, destination);
    (void)absolute_read_large(dos, 2, {0x12345, 2, destination});
    constexpr read_form old_form = read_form::old_16bit;
    const std::vector<read_call> expected = {{2, 0, 1, old_form}, {2, 7, 2, old_form},
                                             {5, 3, 1, old_form}, {2, 1, 3, old_form},
                                             {2, 2, 0, old_form}, {2, 0x12345, 2, read_form::large_packet}};
    EXPECT_EQ(dos.read_log, expected);
}

// A volume of any size without its bytes in memory: a boot sector that
// counts total_sectors, and every other sector filled with the low byte of
// its number, then the next byte of it.
struct numbered_source final : sector_source {
    uint32_t total_sectors;
    explicit numbered_source(uint32_t total) : total_sectors(total) {}
    uint64_t size_bytes() const override { return uint64_t{total_sectors} * 512; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        for (size_t index = 0; index < into.size(); ++index) {
            const uint64_t at = offset + index;
            const uint64_t sector = at / 512;
            into[index] = static_cast<uint8_t>(sector >> (at % 2 == 0 ? 0 : 8));
            if (sector == 0)
                into[index] = boot_byte(at);
        }
        return true;
    }
    uint8_t boot_byte(uint64_t at) const
    {
        if (at == 11 || at == 12)
            return at == 11 ? 0x00 : 0x02;  // 512-byte sectors
        if (at == 19 || at == 20)
            return total_sectors > 0xFFFF ? 0 : static_cast<uint8_t>(total_sectors >> (at == 19 ? 0 : 8));
        if (at >= 32 && at < 36)
            return total_sectors > 0xFFFF ? static_cast<uint8_t>(total_sectors >> (8 * (at - 32))) : 0;
        return 0;
    }
};

TEST(AbsoluteRead, LargeFormReadsPast65535SectorsWhereTheOldOneFails)
{
    struct size_case {
        uint32_t total_sectors;
        bool old_form_reads;
    };
    constexpr size_case cases[] = {{65535, true}, {65536, false}, {4194304, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total_sectors << " sectors");
        dos_state dos;
        map_drive(dos, 2, std::make_shared<numbered_source>(c.total_sectors));
        EXPECT_EQ(dos.drives[2]->total_sectors, c.total_sectors);
        std::vector<uint8_t> destination(1024, 0xAA);

        const disk_result old_form = absolute_read(dos, 2, 1, 0x1234, destination);
        EXPECT_EQ(old_form.ok, c.old_form_reads);
        EXPECT_EQ(old_form.error_value, c.old_form_reads ? 0 : 0x0207);
        if (!c.old_form_reads) {
            EXPECT_EQ(destination[0], 0xAA);  // nothing was read
        }

        // The last two sectors, wherever they lie, and one past the end.
        const uint32_t last = c.total_sectors - 1;
        ASSERT_TRUE(absolute_read_large(dos, 2, {last - 1, 2, destination}).ok);
        EXPECT_EQ(destination[0], static_cast<uint8_t>(last - 1));
        EXPECT_EQ(destination[1], static_cast<uint8_t>((last - 1) >> 8));
        EXPECT_EQ(destination[512], static_cast<uint8_t>(last));
        EXPECT_EQ(destination[513], static_cast<uint8_t>(last >> 8));
        const disk_result past = absolute_read_large(dos, 2, {last, 2, destination});
        EXPECT_EQ(past.error_value, error_sector_not_found);
        const disk_result short_buffer = absolute_read_large(dos, 2, {0, 3, destination});
        EXPECT_EQ(short_buffer.error_value, error_general_failure);
    }
}

TEST(ExtendedRead, Fat32DrivesReadOnlyThroughIt)
{
    // Drive C is FAT32 (a 16-bit FAT size of 0 and sound geometry), D is FAT12.
    dos_state dos;
    map_drive(dos, 2, std::make_shared<memory_source>(build_image(make_fat32(20400)).bytes));
    map_drive(dos, 3, std::make_shared<memory_source>(build_image(make_fat12()).bytes));
    dos.current_drive = 3;
    EXPECT_TRUE(dos.drives[2]->fat32);
    EXPECT_FALSE(dos.drives[3]->fat32);
    std::vector<uint8_t> buffer(1024, 0xAA);
    struct read_case {
        const char* what;
        std::function<disk_result()> read;
        uint16_t error_value;  // 0: read
        uint8_t boot_byte_1;   // what the buffer starts with after it: the jump's offset byte
    };
    const read_case cases[] = {
        {"INT 25h on FAT32", [&] { return absolute_read(dos, 2, 1, 0, buffer); }, 0x0207, 0xAA},
        {"INT 25h, large form, on FAT32",
         [&] {
             return absolute_read_large(dos, 2, {0, 1, buffer});
         },
         0x0207, 0xAA},
        {"7305h, DL 3 = C",
         [&] {
             return extended_absolute_read(dos, {.dl = 3}, {0, 2, buffer});
         },
         0, 0x58},
        {"7305h, DL 0 = the current drive D",
         [&] {
             return extended_absolute_read(dos, {.dl = 0}, {0, 1, buffer});
         },
         0, 0x3C},
        {"7305h asked to write",
         [&] {
             return extended_absolute_read(dos, {.dl = 3, .si = 1}, {0, 1, buffer});
         },
         error_write_protected, 0xAA},
        {"7305h without CX = FFFFh",
         [&] {
             return extended_absolute_read(dos, {.cx = 1, .dl = 3}, {0, 1, buffer});
         },
         error_invalid_parameter, 0xAA},
        {"7305h past the end",
         [&] {
             return extended_absolute_read(dos, {.dl = 3}, {20399, 2, buffer});
         },
         error_sector_not_found, 0xAA},
        {"7305h, a buffer too small",
         [&] {
             return extended_absolute_read(dos, {.dl = 3}, {0, 3, buffer});
         },
         error_general_failure, 0xAA},
        {"7305h on an unmapped drive",
         [&] {
             return extended_absolute_read(dos, {.dl = 9}, {0, 1, buffer});
         },
         error_general_failure, 0xAA},
        {"INT 25h on FAT12", [&] { return absolute_read(dos, 3, 1, 0, buffer); }, 0, 0x3C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(buffer.begin(), buffer.end(), uint8_t{0xAA});
        const disk_result result = c.read();
        EXPECT_EQ(result.ok, c.error_value == 0);
        EXPECT_EQ(result.error_value, c.error_value);
        EXPECT_EQ(buffer[1], c.boot_byte_1);
    }
    // Every call is logged with its form and the drive counted from A = 0.
    ASSERT_EQ(dos.read_log.size(), 10u);
    EXPECT_EQ(dos.read_log[2], (read_call{2, 0, 2, read_form::fat32_extended}));
    EXPECT_EQ(dos.read_log[3], (read_call{3, 0, 1, read_form::fat32_extended}));
    EXPECT_EQ(dos.read_log[8], (read_call{8, 0, 1, read_form::fat32_extended}));
}

TEST(SelectDrive, OnlyAMappedDriveBecomesCurrent)
{
    dos_state dos;
    EXPECT_EQ(get_current_drive(dos), 2);  // C, even before anything is mapped
    map_bytes(dos, 'C', std::vector<uint8_t>(512));
    map_bytes(dos, 'E', std::vector<uint8_t>(512));
    select_drive(dos, 4);
    EXPECT_EQ(get_current_drive(dos), 4);
    for (const uint8_t drive : {uint8_t{3}, uint8_t{25}, uint8_t{26}, uint8_t{200}}) {
        SCOPED_TRACE(testing::Message() << "drive " << int{drive});
        select_drive(dos, drive);
        EXPECT_EQ(get_current_drive(dos), 4);
    }
    select_drive(dos, 2);
    EXPECT_EQ(get_current_drive(dos), 2);
}

// A FAT volume written byte by byte: one FAT, a root of 16 slots, one sector
// per cluster, cluster 2 right after the root.
struct test_volume {
    uint16_t bytes_per_sector = 512;
    uint16_t reserved_sectors = 1;
    uint16_t sectors_per_fat = 1;
    int fat_bits = 12;
    std::vector<uint8_t> bytes;
    uint32_t root_sector() const { return reserved_sectors + sectors_per_fat; }
    uint32_t cluster_sector(uint16_t cluster) const { return root_sector() + 1 + (cluster - 2u); }
};

test_volume make_volume(uint16_t bytes_per_sector, uint16_t reserved_sectors, uint16_t total_sectors,
                        uint16_t sectors_per_fat, int fat_bits)
{
    test_volume volume{bytes_per_sector, reserved_sectors, sectors_per_fat, fat_bits, {}};
    volume.bytes.assign(size_t{total_sectors} * bytes_per_sector, 0);
    auto& boot = volume.bytes;
    store_le16(boot.data(), 11, bytes_per_sector);
    boot[13] = 1;  // sectors per cluster
    store_le16(boot.data(), 14, reserved_sectors);
    boot[16] = 1;                     // FAT copies
    store_le16(boot.data(), 17, 16);  // root slots
    store_le16(boot.data(), 19, total_sectors);
    boot[21] = 0xF8;
    store_le16(boot.data(), 22, sectors_per_fat);
    const size_t fat = size_t{reserved_sectors} * bytes_per_sector;
    boot[fat] = 0xF8;  // media byte and the reserved entries 0 and 1
    boot[fat + 1] = 0xFF;
    boot[fat + 2] = 0xFF;
    if (fat_bits == 16)
        boot[fat + 3] = 0xFF;
    return volume;
}

void put_entry(test_volume& volume, uint32_t sector, size_t slot, std::string_view name_and_ext, uint8_t attr,
               uint16_t cluster)
{
    const size_t at = size_t{sector} * volume.bytes_per_sector + slot * 32;
    const std::array<uint8_t, 32> entry = make_raw_entry(name_and_ext, attr, cluster);
    std::copy(entry.begin(), entry.end(), volume.bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Every slot of the sector taken by a file, so a search has to go on.
void fill_with_files(test_volume& volume, uint32_t sector)
{
    for (size_t slot = 0; slot < volume.bytes_per_sector / 32u; ++slot) {
        std::string name = "FILE" + std::to_string(100 + slot) + " DB ";
        put_entry(volume, sector, slot, name, 0x20, 0);
    }
}

void set_fat_entry(test_volume& volume, uint16_t cluster, uint16_t value)
{
    const size_t fat = size_t{volume.reserved_sectors} * volume.bytes_per_sector;
    ::set_fat_entry(std::span(volume.bytes).subspan(fat, size_t{volume.sectors_per_fat} * volume.bytes_per_sector),
                    static_cast<uint8_t>(volume.fat_bits), cluster, value);
}

// The tree of the change-directory tests:
//   root: a deleted directory, a long-name slot, the label, STOCK (3 -> 6),
//         README.TXT, OLD.DIR (2), LOOP (5, whose chain points at itself),
//         a name that begins with the byte E5, a free slot, then HIDDEN
//         that DOS never reaches
//   STOCK: a cluster full of files, then SOUTH (4) in its second cluster
//   SOUTH: ITEMS.DB
test_volume make_stock_volume(uint16_t bytes_per_sector, uint16_t reserved_sectors)
{
    test_volume volume = make_volume(bytes_per_sector, reserved_sectors, 64, 1, 12);
    const uint32_t root = volume.root_sector();
    put_entry(volume, root, 0, "\xE5GONE      ", 0x10, 2);
    put_entry(volume, root, 1, "LFNDIR     ", 0x0F, 0);
    put_entry(volume, root, 2, "VOLUME  LBL", 0x08, 0);
    put_entry(volume, root, 3, "STOCK      ", 0x10, 3);
    put_entry(volume, root, 4, "README  TXT", 0x20, 0);
    put_entry(volume, root, 5, "OLD     DIR", 0x10, 2);
    put_entry(volume, root, 6, "LOOP       ", 0x10, 5);
    put_entry(volume, root, 7, "\x05KAPPA     ", 0x10, 2);
    put_entry(volume, root, 9, "HIDDEN     ", 0x10, 8);
    fill_with_files(volume, volume.cluster_sector(3));
    put_entry(volume, volume.cluster_sector(6), 0, "SOUTH      ", 0x10, 4);
    put_entry(volume, volume.cluster_sector(4), 0, "ITEMS   DB ", 0x20, 0);
    fill_with_files(volume, volume.cluster_sector(5));
    set_fat_entry(volume, 2, 0xFFF);
    set_fat_entry(volume, 3, 6);  // an odd cluster: the high 12 bits of its pair
    set_fat_entry(volume, 4, 0xFFF);
    set_fat_entry(volume, 5, 5);
    set_fat_entry(volume, 6, 0xFFF);
    return volume;
}

struct directory_case {
    const char* path;
    const char* expected;  // nullptr: refused
};

constexpr directory_case stock_cases[] = {
    {"\\", "\\"},
    {"\\STOCK", "\\STOCK"},
    {"\\STOCK\\SOUTH", "\\STOCK\\SOUTH"},
    {"\\stock\\South", "\\STOCK\\SOUTH"},
    {"\\old.dir", "\\OLD.DIR"},
    {"\\LOOP", "\\LOOP"},
    {"\\STOCK\\..\\OLD.DIR", "\\OLD.DIR"},
    {"\\STOCK\\.\\SOUTH", "\\STOCK\\SOUTH"},
    {"\\\xE5KAPPA", "\\\xE5KAPPA"},  // stored with 05 in place of its first byte
    {"\\\xE5GONE", nullptr},         // a deleted entry is no entry
    {"\\OLD", nullptr},              // the extension is part of the name
    {"\\STOCK\\NORTH", nullptr},     // no such directory
    {"\\NORTH\\SOUTH", nullptr},
    {"\\README.TXT", nullptr},  // a file, not a directory
    {"\\STOCK\\SOUTH\\ITEMS.DB", nullptr},
    {"\\LFNDIR", nullptr},       // a long-name slot is no entry
    {"\\VOLUME.LBL", nullptr},   // nor is the label
    {"\\HIDDEN", nullptr},       // after the free slot that ends the root
    {"\\LOOP\\SOUTH", nullptr},  // the looping chain ends the search
    {"STOCK", nullptr},          // not absolute
    {"C:\\STOCK", nullptr},
    {"\\STOCK\\", nullptr},
    {"\\\\STOCK", nullptr},
    {"\\..", nullptr},
    {"\\STOCKROOM", nullptr},  // nine letters: no 8.3 name
    {"\\OLD.DIRS", nullptr},
    {"", nullptr},
};

TEST(ChangeDirectory, FindsDirectoriesAsDosComparesNames)
{
    struct volume_case {
        uint16_t bytes_per_sector, reserved_sectors;
    };
    constexpr volume_case volumes[] = {{512, 1}, {512, 4}, {1024, 1}, {1024, 3}};
    for (const auto& v : volumes) {
        for (const auto& c : stock_cases) {
            SCOPED_TRACE(testing::Message() << v.bytes_per_sector << "-byte sectors, " << v.reserved_sectors
                                            << " reserved, path \"" << c.path << "\"");
            dos_state dos;
            map_bytes(dos, 'C', make_stock_volume(v.bytes_per_sector, v.reserved_sectors).bytes);
            dos.drives[2]->current_directory = "\\BEFORE";
            EXPECT_EQ(change_directory(dos, c.path), c.expected != nullptr);
            EXPECT_EQ(dos.drives[2]->current_directory, c.expected ? c.expected : "\\BEFORE");
            EXPECT_EQ(dos.change_directory_log, std::vector<std::string>{c.path});
            EXPECT_TRUE(dos.read_log.empty());
        }
    }
}

// Names that differ only in case, which DOS never writes but damaged or
// foreign volumes hold: each is reached by its own bytes, DOS's upper-cased
// reading comes next, and a match without regard to case is the last resort.
TEST(ChangeDirectory, NamesThatDifferOnlyInCaseEachReachTheirOwn)
{
    test_volume volume = make_volume(512, 1, 64, 1, 12);
    const uint32_t root = volume.root_sector();
    put_entry(volume, root, 0, "abc        ", 0x10, 2);
    put_entry(volume, root, 1, "ABC        ", 0x10, 3);
    put_entry(volume, root, 2, "def        ", 0x10, 2);
    put_entry(volume, root, 3, "ghi        ", 0x20, 0);
    put_entry(volume, root, 4, "GHI        ", 0x10, 2);
    put_entry(volume, volume.cluster_sector(3), 0, "INNER      ", 0x10, 4);
    set_fat_entry(volume, 2, 0xFFF);
    set_fat_entry(volume, 3, 0xFFF);
    set_fat_entry(volume, 4, 0xFFF);
    constexpr directory_case cases[] = {
        {"\\ABC", "\\ABC"},  // not the abc before it
        {"\\abc", "\\abc"},
        {"\\Abc", "\\ABC"},  // upper-cased, as DOS reads it
        {"\\ABC\\INNER", "\\ABC\\INNER"},
        {"\\DEF", "\\def"},  // only a match without regard to case
        {"\\GHI", "\\GHI"},  // the file ghi doesn't hold these bytes
        {"\\ghi", nullptr},   // it holds these
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        dos_state dos;
        map_bytes(dos, 'C', volume.bytes);
        EXPECT_EQ(change_directory(dos, c.path), c.expected != nullptr);
        EXPECT_EQ(dos.drives[2]->current_directory, c.expected ? c.expected : "\\");
    }
}

TEST(ChangeDirectory, EachDriveKeepsItsOwnCurrentDirectory)
{
    dos_state dos;
    map_bytes(dos, 'C', make_stock_volume(512, 1).bytes);
    map_bytes(dos, 'D', make_stock_volume(512, 1).bytes);
    EXPECT_EQ(dos.drives[3]->current_directory, "\\");
    EXPECT_TRUE(change_directory(dos, "\\STOCK\\SOUTH"));
    select_drive(dos, 3);
    EXPECT_EQ(dos.drives[3]->current_directory, "\\");
    EXPECT_TRUE(change_directory(dos, "\\OLD.DIR"));
    EXPECT_FALSE(change_directory(dos, "\\NORTH"));
    EXPECT_EQ(dos.drives[2]->current_directory, "\\STOCK\\SOUTH");
    EXPECT_EQ(dos.drives[3]->current_directory, "\\OLD.DIR");
    const std::vector<std::string> expected_log = {"\\STOCK\\SOUTH", "\\OLD.DIR", "\\NORTH"};
    EXPECT_EQ(dos.change_directory_log, expected_log);
}

TEST(ChangeDirectory, UnmappedCurrentDriveRefusesButLogs)
{
    dos_state dos;
    EXPECT_FALSE(change_directory(dos, "\\"));
    EXPECT_EQ(dos.change_directory_log, std::vector<std::string>{"\\"});
}

// 4,103 sectors hold 4,084 clusters (FAT12), 4,104 hold 4,085 (FAT16): root at
// sector 18, cluster 2 at 19. DEEP (2) goes on in cluster 4000, where INNER is.
TEST(ChangeDirectory, FatWidthFollowsTheClusterCount)
{
    struct width_case {
        uint16_t total_sectors;
        int fat_bits;
    };
    constexpr width_case cases[] = {{4103, 12}, {4104, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total_sectors << " sectors");
        test_volume volume = make_volume(512, 1, c.total_sectors, 17, c.fat_bits);
        ASSERT_EQ(volume.cluster_sector(2), 19u);
        put_entry(volume, 18, 0, "DEEP       ", 0x10, 2);
        fill_with_files(volume, volume.cluster_sector(2));
        put_entry(volume, volume.cluster_sector(4000), 0, "INNER      ", 0x10, 3);
        set_fat_entry(volume, 2, 4000);
        set_fat_entry(volume, 4000, c.fat_bits == 16 ? 0xFFFF : 0xFFF);
        dos_state dos;
        map_bytes(dos, 'C', volume.bytes);
        EXPECT_TRUE(change_directory(dos, "\\deep\\inner"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\DEEP\\INNER");
    }
}

TEST(ChangeDirectory, DamagedBootSectorsRefuseWithoutStrayReads)
{
    struct damage_case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const damage_case cases[] = {
        {"no sectors per cluster", 13, {0}},
        {"FAT far past the end", 14, {0xFF, 0xFF}},
        {"root slots beyond the volume", 17, {0xFF, 0xFF}},
        {"total sectors smaller than the layout", 19, {2, 0}},
        {"huge FAT", 22, {0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_volume volume = make_stock_volume(512, 1);
        std::copy(c.bytes.begin(), c.bytes.end(), volume.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        dos_state dos;
        map_bytes(dos, 'C', volume.bytes);
        EXPECT_FALSE(change_directory(dos, "\\STOCK\\SOUTH"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\");
    }
    dos_state dos;
    map_bytes(dos, 'C', std::vector<uint8_t>(20));  // not even a whole boot sector
    EXPECT_FALSE(change_directory(dos, "\\STOCK"));
    EXPECT_TRUE(change_directory(dos, "\\"));
}

// Volumes made by mkfs.fat and mtools, so that a misreading shared by the
// builder above and the reader can't hide.
TEST(ChangeDirectory, FindsDirectoriesThatMtoolsMade)
{
    DBTREE_SKIP_WITHOUT_TOOLS("mkfs.fat", "mmd");
    struct tool_case {
        const char* name;
        const char* mkfs_options;
        const char* kilobytes;
    };
    constexpr tool_case cases[] = {
        {"FAT12 floppy", "-F 12", "1440"},
        {"FAT16, four reserved sectors", "-F 16 -s 1 -R 4", "8192"},
    };
    const scratch where("mtools");
    ASSERT_FALSE(where.dir.empty()) << "no scratch folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path image = where / "mtools.img";
        const std::string quoted_image = shell_quote(image.string());
        std::string fill;  // twenty directories ahead of SOUTH, so STOCK runs to a second cluster
        for (int index = 10; index < 30; ++index)
            fill += " ::/STOCK/D" + std::to_string(index);
        const std::string command = "rm -f " + quoted_image + " && mkfs.fat -C " + c.mkfs_options + " " + quoted_image +
            " " + c.kilobytes + " >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i " + quoted_image + " ::/STOCK" + fill +
            " ::/STOCK/SOUTH ::/Reports2 ::/OLD.DIR";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        dos_state dos;
        map_bytes(dos, 'C', read_file(image).value_or(std::vector<uint8_t>{}));
        EXPECT_TRUE(change_directory(dos, "\\stock\\south"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\STOCK\\SOUTH");
        EXPECT_TRUE(change_directory(dos, "\\REPORTS2"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\REPORTS2");
        EXPECT_TRUE(change_directory(dos, "\\Old.Dir"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\OLD.DIR");
        EXPECT_FALSE(change_directory(dos, "\\STOCK\\NORTH"));
        EXPECT_EQ(dos.drives[2]->current_directory, "\\OLD.DIR");
    }
}

}  // namespace
