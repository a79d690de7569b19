// Checks the scan's disk traffic on an image: the image is put in memory as
// drive C, read_volume runs over it, and its absolute reads are set against
// the directory chains found by a walk of the image of our own. After the
// boot sector, the FAT and the root, the scan must read only directory
// sectors, each at most once, and every one of them up to the sector that
// holds its directory's end mark (all of a directory without one).
//
//   read_check IMAGE...    (exit status 1 when an image fails the check)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/program.hpp"
#include "volume/volume_geometry.hpp"

namespace {

uint16_t le16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The directory clusters of an image as our own walk finds them.
struct image_walk {
    const std::vector<uint8_t>& bytes;
    uint32_t sector_bytes = 0, cluster_sectors = 0, first_data_sector = 0, cluster_count = 0, fat_start = 0;
    bool fat16 = false;
    std::set<uint32_t> directory_clusters;
    std::set<uint32_t> directory_sectors;
    std::set<uint32_t> needed_sectors;  // up to each directory's end mark
    uint32_t runs = 0;
    uint32_t directories = 0;

    explicit image_walk(const std::vector<uint8_t>& image) : bytes(image) {}

    uint32_t next(uint32_t c) const
    {
        if (fat16) {
            const uint16_t e = le16(bytes, fat_start + c * 2);
            return e >= 0xFFF8 ? 0 : e;
        }
        const uint16_t w = le16(bytes, fat_start + c * 3 / 2);
        const uint32_t e = (c & 1) ? w >> 4 : w & 0x0FFF;
        return e >= 0xFF8 ? 0 : e;
    }

    void walk_slots(const std::vector<uint8_t>& slots)
    {
        for (size_t at = 0; at + 32 <= slots.size(); at += 32) {
            const uint8_t* e = slots.data() + at;
            if (e[0] == 0x00)
                break;
            if (e[0] == 0xE5 || e[0] == '.' || e[11] != 0x10)
                continue;
            walk_directory(static_cast<uint32_t>(e[26] | e[27] << 8));
        }
    }

    void walk_directory(uint32_t first)
    {
        ++directories;
        std::vector<uint8_t> slots;
        std::vector<uint32_t> sectors;
        uint32_t previous = 0;
        for (uint32_t c = first; c >= 2 && c < cluster_count + 2 && !directory_clusters.contains(c); c = next(c)) {
            directory_clusters.insert(c);
            if (c != previous + 1)
                ++runs;
            previous = c;
            for (uint32_t k = 0; k < cluster_sectors; ++k)
                sectors.push_back((c - 2) * cluster_sectors + first_data_sector + k);
            const size_t start = (size_t{c - 2} * cluster_sectors + first_data_sector) * sector_bytes;
            slots.insert(slots.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                         bytes.begin() + static_cast<std::ptrdiff_t>(start + size_t{cluster_sectors} * sector_bytes));
        }
        directory_sectors.insert(sectors.begin(), sectors.end());
        size_t mark = 0;
        while (mark + 32 <= slots.size() && slots[mark] != 0x00)
            mark += 32;
        const size_t needed = std::min(sectors.size(), mark / sector_bytes + 1);
        needed_sectors.insert(sectors.begin(), sectors.begin() + static_cast<std::ptrdiff_t>(needed));
        walk_slots(slots);
    }

    void walk()
    {
        sector_bytes = le16(bytes, 11);
        cluster_sectors = bytes[13];
        fat_start = le16(bytes, 14) * sector_bytes;
        const uint32_t root_start = le16(bytes, 14) + uint32_t{bytes[16]} * le16(bytes, 22);
        const uint32_t root_sectors = le16(bytes, 17) * 32u / sector_bytes;
        first_data_sector = root_start + root_sectors;
        cluster_count = (le16(bytes, 19) - first_data_sector) / cluster_sectors;
        fat16 = cluster_count >= 4085;
        const auto root = bytes.begin() + static_cast<std::ptrdiff_t>(size_t{root_start} * sector_bytes);
        walk_slots(std::vector<uint8_t>(root, root + static_cast<std::ptrdiff_t>(size_t{root_sectors} * sector_bytes)));
    }
};

bool check(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 512) {
        std::printf("%s: cannot read the image\n", path.c_str());
        return false;
    }
    image_walk expected{bytes};
    expected.walk();

    auto p = std::make_unique<program>();
    map_drive(p->dos, 2, std::make_shared<memory_source>(bytes));
    scan_progress quiet;
    if (read_volume(2, p->volume, p->scan, p->dos, quiet).outcome != open_outcome::opened) {
        std::printf("%s: the volume did not open\n", path.c_str());
        return false;
    }

    // How often each sector after the root was read.
    std::map<uint32_t, uint32_t> reads_of_sector;
    const std::vector<read_call>& log = p->dos.read_log;
    for (size_t i = 3; i < log.size(); ++i) {
        for (uint32_t s = log[i].first_sector; s < uint32_t{log[i].first_sector} + log[i].count; ++s)
            ++reads_of_sector[s];
    }
    bool at_most_once = true;
    for (const auto& [sector, times] : reads_of_sector)
        at_most_once = at_most_once && times == 1 && expected.directory_sectors.contains(sector);
    bool all_needed = true;
    for (const uint32_t sector : expected.needed_sectors)
        all_needed = all_needed && reads_of_sector.contains(sector);
    std::printf("%s: %u directories, %zu directory clusters in %u runs, %zu sectors, %zu of them up to the end "
                "marks; %zu absolute reads of %zu sectors (%.2fx the sectors up to the end marks); each directory "
                "sector read at most once: %s; every one up to an end mark read: %s\n",
                path.c_str(), expected.directories, expected.directory_clusters.size(), expected.runs,
                expected.directory_sectors.size(), expected.needed_sectors.size(), log.size(), reads_of_sector.size(),
                double(reads_of_sector.size()) / double(std::max<size_t>(1, expected.needed_sectors.size())),
                at_most_once ? "yes" : "NO", all_needed ? "yes" : "NO");
    return at_most_once && all_needed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: read_check IMAGE...\n", stderr);
        return 2;
    }
    bool all_good = true;
    for (int i = 1; i < argc; ++i)
        all_good = check(argv[i]) && all_good;
    return all_good ? 0 : 1;
}
