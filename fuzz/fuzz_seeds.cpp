// Seeds for the volume fuzzer. "fuzz_seeds write DIR" writes volumes from the
// image builder, sound and damaged, and small partitioned disks;
// "fuzz_seeds trim FILE..." shortens images made elsewhere (mkfs.fat) in
// place. Every volume seed ends at the last cluster that holds a byte other
// than 0; every seed carries eight key bytes behind it: less than a sector,
// so the volume never reads them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fat/boot_sector.hpp"
#include "fatimage/disk_image.hpp"
#include "fatimage/fat_image.hpp"

namespace {

using seed_keys = std::array<uint8_t, 8>;
// Down, Down, End, d, Home, PgDn, Up, Enter in the fuzz target's key table.
constexpr seed_keys browse_keys = {1, 1, 5, 6, 4, 3, 0, 8};
// Down, Enter: the first directory made current through DOS's own lookup.
constexpr seed_keys enter_keys = {1, 8, 9, 9, 9, 9, 9, 9};

// Cuts the sectors of zeros at the end, keeping whole clusters of the data
// area (a directory run read past the end would fail as a whole) and
// everything before it. A volume without FAT geometry is kept whole.
void trim(std::vector<uint8_t>& bytes)
{
    const boot_parameters fields = read_boot_parameters(bytes);
    if (!has_fat_geometry(fields))
        return;
    const volume_layout layout = layout_of_volume(fields);
    const uint64_t cluster = uint64_t{fields.bytes_per_sector} * fields.sectors_per_cluster;
    const uint64_t data_start = layout.first_data_sector * fields.bytes_per_sector;
    uint64_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    if (end <= data_start) {
        end = data_start;
    } else {
        end = data_start + (end - data_start + cluster - 1) / cluster * cluster;
    }
    if (end < bytes.size())
        bytes.resize(static_cast<size_t>(end));
}

// Writes the seed with its key bytes behind it.
bool write_seed(const std::string& path, std::vector<uint8_t> bytes, const seed_keys& keys = browse_keys)
{
    bytes.insert(bytes.end(), keys.begin(), keys.end());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool write_volume_seed(const std::string& path, std::vector<uint8_t> bytes, const seed_keys& keys = browse_keys)
{
    trim(bytes);
    return write_seed(path, std::move(bytes), keys);
}

struct seed {
    const char* name;
    fat_image image;
    seed_keys keys = browse_keys;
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
        add_raw_entry(image, "\\", make_raw_entry("ZERO", entry_attr::directory, 0));
        add_raw_entry(image, "\\", make_raw_entry("ONE", entry_attr::directory, 1));
        add_raw_entry(image, "\\", make_raw_entry("FAR", entry_attr::directory, 5000));
        add_raw_entry(image, "\\A\\B", make_raw_entry("PARENT", entry_attr::directory, 3));
        add_raw_entry(image, "\\A\\B", make_raw_entry("ROOT", entry_attr::directory, 0));
        patch_fat_entry(image, 8, 7, 0);
        seeds.push_back({"damaged_chains", image});
    }
    {
        // Names with control bytes, high bytes and a long-name slot.
        fat_image image = make_fat12();
        add_directory(image, "\\PLAIN");
        std::array<uint8_t, 32> escape = make_raw_entry("", entry_attr::directory, 0);
        const uint8_t name[8] = {0x1B, ']', '0', ';', 'X', 0x07, 0x9B, 0x0A};
        std::copy(std::begin(name), std::end(name), escape.begin());
        add_raw_entry(image, "\\", escape);
        std::array<uint8_t, 32> high = make_raw_entry("", entry_attr::directory, 0);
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
        // end of the cut seed; damage in both windows. LATE's 32 slots fill
        // clusters 3 and 4 with no end mark, so the scan goes on to 16,400 and
        // asks the second window for the cluster after it.
        fat_image image = make_fat32(20400);
        add_directory(image, "\\STOCK\\NORTH");
        add_file(image, "\\STOCK\\ITEMS.DB", 10);
        add_file(image, "\\MAIN.DB", 10);
        for (int i = 0; i < 30; ++i)
            add_file(image, "\\LATE\\T" + std::to_string(100 + i) + ".DB");
        place_chain(image, "\\", {2, 16390});
        place_chain(image, "\\LATE", {3, 4, 16400});
        add_raw_entry(image, "\\", make_raw_entry("HIGH", entry_attr::directory, 0x00014000));  // past the data area
        add_raw_entry(image, "\\", make_raw_entry("LOOP", entry_attr::directory, 16383));
        patch_fat_entry(image, 16383, 16383);
        seeds.push_back({"fat32_windows", image});
        image.geometry.fat32_flags = 0x81;  // mirroring off, FAT 1 active
        seeds.push_back({"fat32_second_fat", image});
    }
    {
        // The FAT windows in a small seed: sectors of 128 bytes, so a cluster
        // holds four slots and every directory of three entries or more asks
        // the FAT; one FAT of 626 sectors, a window of 512 and a short one.
        // WIDE's four slots fill cluster 40; its chain goes on into the
        // second window, whose clusters lie past the end of the cut seed.
        fat_image image = make_fat32(20700);
        image.geometry.bytes_per_sector = 128;
        image.geometry.fat_count = 1;
        add_directory(image, "\\STOCK\\NORTH\\BINS");
        add_file(image, "\\STOCK\\ITEMS.DB", 10);
        add_file(image, "\\STOCK\\PARTS.DB", 10);
        add_file(image, "\\STOCK\\NORTH\\BIN.DB", 10);
        add_file(image, "\\MAIN.DB", 10);
        add_file(image, "\\WIDE\\T1.DB");
        add_file(image, "\\WIDE\\T2.DB");
        place_chain(image, "\\WIDE", {40, 16384, 16385});
        seeds.push_back({"fat32_small_sectors", image});
    }
    {
        fat_image image = make_fat32(4000, 8);
        image.geometry.fat_count = 1;
        add_directory(image, "\\A\\B\\C");
        add_file(image, "\\A\\B\\C\\T.DB", 10);
        seeds.push_back({"fat32_one_fat", image});
    }
    {
        // A DOS 1.x 160K floppy: no BPB (bytes 11 to 61 zeroed), the FAT's media byte FE names the format.
        fat_image image = worked_example();
        image.geometry.total_sectors = 320;
        image.geometry.root_entries = 64;
        image.geometry.media = 0xFE;
        image.geometry.sectors_per_fat = 1;
        patch_bytes(image, 11, std::vector<uint8_t>(51, 0));
        seeds.push_back({"dos1_floppy", image, enter_keys});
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

// A FAT12 volume of 48 sectors with a directory named for it, SUB inside it and a table.
std::vector<uint8_t> small_volume(const char* directory)
{
    fat_image image = make_fat12(48);
    image.geometry.root_entries = 16;
    add_directory(image, std::string("\\") + directory + "\\SUB");
    add_file(image, std::string("\\") + directory + "\\T.DB", 10);
    return build_image(image).bytes;
}

// Partitioned disks of small volumes side by side, whole (the trim is for
// volumes): an MBR with an active primary, an extended partition of two
// logical drives, a second FAT primary and a Linux one; an extended chain
// of six records whose last links back to the first; a GPT disk of two
// partitions.
std::vector<std::pair<std::string, std::vector<uint8_t>>> disk_seeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> disks;
    {
        std::vector<uint8_t> disk = blank_disk(200);
        put_table(disk, 0, {{0x01, 1, 48, 0x80}, {0x05, 49, 98}, {0x06, 147, 48}, {0x83, 195, 5}});
        put_table(disk, 49, {{0x01, 1, 48}, {0x05, 49, 49}});
        put_table(disk, 98, {{0x04, 1, 48}});
        put_volume(disk, 1, small_volume("PRIME"));
        put_volume(disk, 50, small_volume("LOGIC1"));
        put_volume(disk, 99, small_volume("LOGIC2"));
        put_volume(disk, 147, small_volume("SECOND"));
        disks.emplace_back("disk_mbr_logical", std::move(disk));
    }
    {
        std::vector<uint8_t> disk = blank_disk(14);
        put_table(disk, 0, {{0x0F, 1, 13}});
        put_extended_chain(disk, 1, 6, 2, 0x06, 1);
        put_table(disk, 11, {{0x06, 1, 1}, {0x05, 0, 2}});  // the last record links back to the first
        disks.emplace_back("disk_ebr_loop", std::move(disk));
    }
    {
        std::vector<uint8_t> disk = blank_disk(99);
        put_gpt(disk, {{3, 50}, {51, 98}}, 4);
        put_volume(disk, 3, small_volume("GPTONE"));
        put_volume(disk, 51, small_volume("GPTTWO"));
        disks.emplace_back("disk_gpt", std::move(disk));
    }
    return disks;
}

int write_all(const std::string& directory)
{
    int failures = 0;
    for (const seed& s : builder_seeds()) {
        const built_image built = build_image(s.image);
        if (!built.ok() || !write_volume_seed(directory + "/" + s.name, built.bytes, s.keys)) {
            std::fprintf(stderr, "fuzz_seeds: %s: %s\n", s.name, built.ok() ? "can't write" : built.words.c_str());
            ++failures;
        }
    }
    for (auto& [name, bytes] : disk_seeds()) {
        if (!write_seed(directory + "/" + name, std::move(bytes))) {
            std::fprintf(stderr, "fuzz_seeds: %s: can't write\n", name.c_str());
            ++failures;
        }
    }
    if (!write_volume_seed(directory + "/sample_volume", build_sample_volume())) {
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
        if (bytes.empty() || !write_volume_seed(paths[i], std::move(bytes))) {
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
