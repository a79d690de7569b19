// Seeds for the volume fuzzer. "fuzz_seeds write DIR" writes volumes from the
// image builder, sound and damaged; "fuzz_seeds trim FILE..." shortens images
// made elsewhere (mkfs.fat) in place. Every seed ends at the last cluster
// that holds a byte other than 0, and carries eight key bytes behind it: less
// than a sector, so the volume never reads them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dos/partitions.hpp"
#include "fat/little_endian.hpp"
#include "fatimage/fat_image.hpp"

namespace {

// Down, Down, End, d, Home, PgDn, Up, Enter in the fuzz target's key table.
constexpr std::array<uint8_t, 8> seed_keys = {1, 1, 5, 6, 4, 3, 0, 8};

uint16_t le16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Cuts the sectors of zeros at the end, keeping whole clusters of the data
// area (a directory run read past the end would fail as a whole) and
// everything before it.
void trim(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 512)
        return;
    const uint32_t sector = le16(bytes, 11) != 0 ? le16(bytes, 11) : 512;
    const uint32_t cluster = sector * (bytes[13] != 0 ? bytes[13] : 1);
    // FAT32 keeps a 16-bit FAT size of 0 and the real one at 36.
    const uint32_t fat_sectors =
        le16(bytes, 22) != 0 ? le16(bytes, 22) : uint32_t{le16(bytes, 36)} | uint32_t{le16(bytes, 38)} << 16;
    const uint64_t data_start =
        (uint64_t{le16(bytes, 14)} + uint64_t{bytes[16]} * fat_sectors) * sector + uint32_t{le16(bytes, 17)} * 32;
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    if (end <= data_start) {
        end = data_start;
    } else {
        end = data_start + (end - data_start + cluster - 1) / cluster * cluster;
    }
    if (end < bytes.size())
        bytes.resize(end);
}

bool write_seed(const std::string& path, std::vector<uint8_t> bytes)
{
    trim(bytes);
    bytes.insert(bytes.end(), seed_keys.begin(), seed_keys.end());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::array<uint8_t, 32> raw_directory(std::string_view name, uint32_t first_cluster)
{
    std::array<uint8_t, 32> entry{};
    entry.fill(0);
    std::fill(entry.begin(), entry.begin() + 11, ' ');
    std::copy(name.begin(), name.end(), entry.begin());
    entry[11] = 0x10;
    entry[26] = static_cast<uint8_t>(first_cluster);
    entry[27] = static_cast<uint8_t>(first_cluster >> 8);
    entry[20] = static_cast<uint8_t>(first_cluster >> 16);
    entry[21] = static_cast<uint8_t>(first_cluster >> 24);
    return entry;
}

fat_image worked_example()
{
    fat_image image = make_fat12();
    add_directory(image, "\\ACCOUNTS\\OLD");
    add_directory(image, "\\STOCK\\NORTH");
    add_directory(image, "\\STOCK\\SOUTH");
    add_file(image, "\\MAIN.DB", 100);
    add_file(image, "\\STOCK\\ITEMS.DB", 100);
    add_file(image, "\\STOCK\\NORTH\\PARTS.DB", 100);
    return image;
}

// A FAT12 entry of the first FAT copy, patched over the built image.
void patch_fat12(fat_image& image, const std::vector<uint8_t>& built, uint16_t cluster, uint16_t value)
{
    const uint32_t at = fat_offset(image) + cluster * 3u / 2;
    uint16_t word = le16(built, at);
    word = cluster & 1 ? static_cast<uint16_t>((word & 0x000F) | value << 4)
                       : static_cast<uint16_t>((word & 0xF000) | value);
    patch_bytes(image, at, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

struct seed {
    const char* name;
    fat_image image;
};

std::vector<seed> builder_seeds()
{
    std::vector<seed> seeds;
    seeds.push_back({"worked_example", worked_example()});

    {
        fat_image image = worked_example();
        image.geometry.bytes_per_sector = 128;
        image.geometry.total_sectors = 4000;
        image.geometry.root_entries = 64;
        seeds.push_back({"sectors_128", image});
        image.geometry.bytes_per_sector = 256;
        seeds.push_back({"sectors_256", image});
    }
    {
        fat_image image = make_fat16(8192);
        image.geometry.sectors_per_cluster = 1;
        add_directory(image, "\\DATA\\2024\\Q1");
        add_directory(image, "\\DATA\\2024\\Q2");
        add_file(image, "\\DATA\\2024\\Q1\\SALES.DB", 10);
        add_file(image, "\\DATA\\MAIN.DB", 10);
        seeds.push_back({"fat16_small", image});
    }
    {
        fat_image image = make_fat12();
        std::string path;
        for (int level = 1; level <= 40; ++level)
            path += "\\L" + std::to_string(level);
        add_directory(image, path);
        seeds.push_back({"deep_40", image});
    }
    {
        // Chains that loop, and entries that point back up the tree.
        fat_image image = make_fat12();
        add_directory(image, "\\LOOP");
        add_directory(image, "\\A\\B");
        add_file(image, "\\LOOP\\KEEP.DB");
        place_chain(image, "\\LOOP", {7, 8});
        add_raw_entry(image, "\\", raw_directory("ZERO", 0));
        add_raw_entry(image, "\\", raw_directory("ONE", 1));
        add_raw_entry(image, "\\", raw_directory("FAR", 5000));
        add_raw_entry(image, "\\A\\B", raw_directory("PARENT", 3));
        add_raw_entry(image, "\\A\\B", raw_directory("ROOT", 0));
        const built_image built = build_image(image);
        if (built.error.empty())
            patch_fat12(image, built.bytes, 8, 7);
        seeds.push_back({"damaged_chains", image});
    }
    {
        // Names with control bytes, high bytes and a long-name slot.
        fat_image image = make_fat12();
        add_directory(image, "\\PLAIN");
        std::array<uint8_t, 32> escape = raw_directory("", 0);
        const uint8_t name[8] = {0x1B, ']', '0', ';', 'X', 0x07, 0x9B, 0x0A};
        std::copy(std::begin(name), std::end(name), escape.begin());
        add_raw_entry(image, "\\", escape);
        std::array<uint8_t, 32> high = raw_directory("", 0);
        high[0] = 0x05;
        high[1] = 0x80;
        high[2] = 0xE5;
        high[3] = 0xFF;
        add_raw_entry(image, "\\PLAIN", high);
        std::array<uint8_t, 32> long_name{};
        long_name[0] = 0x41;
        long_name[8] = 'D';
        long_name[9] = 'B';
        long_name[10] = ' ';
        long_name[11] = 0x0F;
        add_raw_entry(image, "\\PLAIN", long_name);
        seeds.push_back({"odd_names", image});
    }
    {
        // FAT32 by its fields, of 20,000 one-sector clusters: a FAT of 157
        // sectors, more than one 64 KiB window. The root and LATE have chains
        // from the first window into the second, whose clusters lie past the
        // end of the cut seed; damage in both windows.
        fat_image image = make_fat32(20400);
        add_directory(image, "\\STOCK\\NORTH");
        add_file(image, "\\STOCK\\ITEMS.DB", 10);
        add_file(image, "\\MAIN.DB", 10);
        for (int i = 0; i < 20; ++i)
            add_file(image, "\\LATE\\T" + std::to_string(100 + i) + ".DB");
        place_chain(image, "\\", {2, 16390});
        place_chain(image, "\\LATE", {3, 4, 16400});
        add_raw_entry(image, "\\", raw_directory("HIGH", 0x00014000));  // past the data area
        add_raw_entry(image, "\\", raw_directory("LOOP", 16383));
        patch_fat_entry(image, 16383, 16383);
        seeds.push_back({"fat32_windows", image});
        image.geometry.fat32_flags = 0x81;  // mirroring off, FAT 1 active
        seeds.push_back({"fat32_second_fat", image});
    }
    {
        fat_image image = make_fat32(4000, 8);
        image.geometry.fat_count = 1;
        add_directory(image, "\\A\\B\\C");
        add_file(image, "\\A\\B\\C\\T.DB", 10);
        seeds.push_back({"fat32_one_fat", image});
    }
    {
        // A directory whose every slot is taken: no 0x00 slot ends it.
        fat_image image = make_fat12();
        add_directory(image, "\\FULL");
        for (int i = 0; i < 14; ++i)
            add_file(image, "\\FULL\\T" + std::to_string(100 + i) + ".DB");
        seeds.push_back({"full_directory", image});
    }
    return seeds;
}

// A partition table entry at slot of the table in sector.
void put_entry(std::vector<uint8_t>& disk, uint32_t sector, unsigned slot, uint8_t type, uint32_t first, uint32_t count)
{
    uint8_t* entry = disk.data() + size_t{sector} * 512 + 0x1BE + slot * 16;
    entry[4] = type;
    store_le32(entry, 8, first);
    store_le32(entry, 12, count);
    disk[size_t{sector} * 512 + 510] = 0x55;
    disk[size_t{sector} * 512 + 511] = 0xAA;
}

void put_volume(std::vector<uint8_t>& disk, uint32_t sector, const fat_image& image)
{
    const built_image built = build_image(image);
    std::copy(built.bytes.begin(), built.bytes.end(), disk.begin() + size_t{sector} * 512);
}

fat_image small_volume(const char* directory)
{
    fat_image image = make_fat12(200);
    image.geometry.root_entries = 16;
    add_directory(image, std::string("\\") + directory + "\\SUB");
    add_file(image, std::string("\\") + directory + "\\T.DB", 10);
    return image;
}

// Partitioned disks of small volumes, whole (the trim is for volumes): an MBR
// with a primary and an extended partition of two logical drives, and a GPT
// disk of two partitions.
std::vector<std::pair<std::string, std::vector<uint8_t>>> disk_seeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> disks;
    {
        std::vector<uint8_t> disk(1024 * 512);
        put_entry(disk, 0, 0, 0x01, 1, 200);
        put_entry(disk, 0, 1, 0x05, 300, 700);
        put_entry(disk, 300, 0, 0x01, 1, 200);
        put_entry(disk, 300, 1, 0x05, 300, 300);
        put_entry(disk, 600, 0, 0x04, 1, 200);
        put_volume(disk, 1, small_volume("PRIME"));
        put_volume(disk, 301, small_volume("LOGIC1"));
        put_volume(disk, 601, small_volume("LOGIC2"));
        disks.emplace_back("disk_mbr_logical", std::move(disk));
    }
    {
        std::vector<uint8_t> disk(512 * 512);
        put_entry(disk, 0, 0, 0xEE, 1, 511);
        uint8_t* entries = disk.data() + 2 * 512;
        const uint32_t starts[] = {34, 300};
        for (unsigned k = 0; k < 2; ++k) {
            entries[k * 128] = 0xA2;
            store_le32(entries + k * 128, 32, starts[k]);
            store_le32(entries + k * 128, 40, starts[k] + 199);
            put_volume(disk, starts[k], small_volume(k == 0 ? "GPTONE" : "GPTTWO"));
        }
        uint8_t* header = disk.data() + 512;
        std::copy_n("EFI PART", 8, header);
        store_le32(header, 12, 92);
        store_le32(header, 72, 2);
        store_le32(header, 80, 4);
        store_le32(header, 84, 128);
        store_le32(header, 88, gpt_crc32({entries, 4 * 128}));
        store_le32(header, 16, gpt_crc32({header, 92}));
        disks.emplace_back("disk_gpt", std::move(disk));
    }
    return disks;
}

int write_all(const std::string& directory)
{
    int failures = 0;
    for (const seed& s : builder_seeds()) {
        const built_image built = build_image(s.image);
        if (!built.error.empty() || !write_seed(directory + "/" + s.name, built.bytes)) {
            std::fprintf(stderr, "fuzz_seeds: %s: %s\n", s.name,
                         built.error.empty() ? "can't write" : built.error.c_str());
            ++failures;
        }
    }
    for (auto& [name, bytes] : disk_seeds()) {
        bytes.insert(bytes.end(), seed_keys.begin(), seed_keys.end());
        std::FILE* file = std::fopen((directory + "/" + name).c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "fuzz_seeds: %s: can't write\n", name.c_str());
            ++failures;
        }
    }
    if (!write_seed(directory + "/sample_volume", build_sample_volume())) {
        std::fprintf(stderr, "fuzz_seeds: sample_volume: can't write\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

int trim_files(int count, char** paths)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes;
        if (std::FILE* file = std::fopen(paths[i], "rb")) {
            std::array<uint8_t, 65536> block;
            size_t got;
            while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
                bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
            std::fclose(file);
        }
        if (bytes.empty() || !write_seed(paths[i], std::move(bytes))) {
            std::fprintf(stderr, "fuzz_seeds: %s: can't trim\n", paths[i]);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 3)
        return write_all(argv[2]);
    if (mode == "trim")
        return trim_files(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: fuzz_seeds write DIR | fuzz_seeds trim FILE...\n");
    return 2;
}
