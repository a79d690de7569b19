// The listing's cost against the scan's, on volumes of 1,000 to 65,000
// directories in three shapes: all of them in the root, all in one
// directory of the root, and a root of real directories each holding many
// subdirectory entries; then the hostile one, a single directory of 262,144
// and of 1,047,552 subdirectory entries. Each figure is the best of five
// runs, in milliseconds; a listing's figure includes its own scan. The
// long-name shape gives every directory a long name of 30 characters.
// Given image files instead (bench/make-many-directories.py makes volumes of
// real directories, each with its own cluster), it measures those.
// --write-one-directory writes the volume of one directory holding COUNT
// subdirectory entries to FILE, for timing the whole program on it.
//
// Usage: listing_bench [IMAGE...]
//        listing_bench --write-one-directory COUNT FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/listing.hpp"
#include "fatimage/fat_image.hpp"
#include "volume/entry_lists.hpp"

namespace {

// A subdirectory entry with no clusters: it lists as an empty directory
// and costs the scan no read.
std::array<uint8_t, 32> empty_directory(int number)
{
    std::array<uint8_t, 32> entry{};
    char name[16];
    std::snprintf(name, sizeof name, "D%07d", number);
    std::copy_n(name, 8, entry.begin());
    std::fill_n(entry.begin() + 8, 3, ' ');
    entry[11] = 0x10;
    return entry;
}

// count subdirectory entries in the root.
std::vector<uint8_t> flat_volume(int count)
{
    fat_image image = make_fat16(65500);
    image.geometry.root_entries = static_cast<uint16_t>((count + 16) / 16 * 16);
    for (int i = 0; i < count; ++i)
        add_raw_entry(image, "\\", empty_directory(i));
    return build_image(image).bytes;
}

// count subdirectory entries in one directory of the root, on a FAT16 of
// total_sectors.
std::vector<uint8_t> one_directory_volume(int count, uint32_t total_sectors = 65500)
{
    fat_image image = make_fat16(total_sectors);
    add_directory(image, "\\WIDE");
    for (int i = 0; i < count; ++i)
        add_raw_entry(image, "\\WIDE", empty_directory(i));
    return build_image(image).bytes;
}

// count directories in the root, each with a long name of three slots.
std::vector<uint8_t> long_named_volume(int count)
{
    fat_image image = make_fat16(65500);
    image.geometry.root_entries = static_cast<uint16_t>((count * 4 + 16) / 16 * 16);
    for (int i = 0; i < count; ++i) {
        const std::array<uint8_t, 32> entry = empty_directory(i);
        char name[40];
        std::snprintf(name, sizeof name, "Directory number %07d here", i);
        const std::string narrow(name);
        for (const auto& slot : long_name_slots(std::u16string(narrow.begin(), narrow.end()), entry))
            add_raw_entry(image, "\\", slot);
        add_raw_entry(image, "\\", entry);
    }
    return build_image(image).bytes;
}

// parents directories in the root, each holding children subdirectory entries.
std::vector<uint8_t> two_level_volume(int parents, int children)
{
    fat_image image = make_fat16(65500);
    int number = 0;
    for (int i = 0; i < parents; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "\\P%05d", i);
        add_directory(image, name);
        for (int k = 0; k < children; ++k)
            add_raw_entry(image, name, empty_directory(number++));
    }
    return build_image(image).bytes;
}

// A program with the volume as its current drive C, its screen set up.
std::unique_ptr<program> program_on(const std::vector<uint8_t>& bytes)
{
    auto p = std::make_unique<program>();
    p->dos.record_calls = false;
    p->pc.record_ports = false;
    map_drive(p->dos, 2, std::make_shared<memory_source>(bytes));
    p->dos.current_drive = 2;
    p->screen.pc = &p->pc;
    video_init(p->screen);
    return p;
}

// The best of five runs of w on a fresh program each, made before the clock starts.
template <typename make, typename work>
double best_ms(make&& m, work&& w)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        auto p = m();
        const auto start = std::chrono::steady_clock::now();
        w(*p);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void measure(const char* shape, int directories, const std::vector<uint8_t>& bytes)
{
    auto fresh = [&] { return program_on(bytes); };
    scan_options options;
    options.deepest_level = every_level;
    const auto scan_with = [&](const scan_options& chosen) {
        return best_ms(fresh, [&](program& p) {
            scan_progress quiet;
            if (read_volume(2, p.volume, p.scan, p.dos, quiet, chosen).outcome != open_outcome::opened)
                std::fprintf(stderr, "listing_bench: the volume did not open\n");
        });
    };
    const double scan = scan_with(options);
    options.long_names = true;
    const double scan_long_names = scan_with(options);
    std::printf("| %s | %d | %.2f | %.2f |", shape, directories, scan, scan_long_names);
    for (const list_format format : {list_format::tree, list_format::paths, list_format::json}) {
        size_t bytes_out = 0;
        const double listing = best_ms(fresh, [&](program& p) {
            std::string out, err;
            if (list_volume(p, format, out, err) != status_listed)
                std::fprintf(stderr, "listing_bench: %s", err.c_str());
            bytes_out = out.size();
        });
        std::printf(" %.2f (%.1fx, %zu KB) |", listing, listing / scan, bytes_out / 1024);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The directories of a volume: the lines of its paths listing that end in a backslash.
int count_directories(const std::vector<uint8_t>& bytes)
{
    std::string out, err;
    if (list_volume(*program_on(bytes), list_format::paths, out, err) != status_listed)
        std::fprintf(stderr, "listing_bench: %s", err.c_str());
    int directories = 0;
    for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', end + 1))
        directories += end > 0 && out[end - 1] == '\\';
    return directories;
}

std::vector<uint8_t> read_image(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        std::fprintf(stderr, "listing_bench: %s can't be read\n", path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-one-directory") {
        const std::vector<uint8_t> bytes = one_directory_volume(std::stoi(argv[2]));
        std::ofstream file(argv[3], std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "listing_bench: %s can't be written\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::printf("| shape | directories | scan ms | scan keeping long names ms | tree ms | paths ms | json ms |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    if (argc > 1) {
        // The count of directories is the listing's own: one paths line each, tables aside.
        for (int i = 1; i < argc; ++i) {
            const std::vector<uint8_t> bytes = read_image(argv[i]);
            const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
            measure(name.c_str(), count_directories(bytes), bytes);
        }
        return 0;
    }
    for (const int count : {1000, 10000, 65000})
        measure("all in the root", count, flat_volume(count));
    for (const int count : {1000, 10000, 65000})
        measure("all in one directory", count + 1, one_directory_volume(count));
    measure("long names, all in the root", 10000, long_named_volume(10000));
    measure("32 x 31 below the root", 32 + 32 * 31, two_level_volume(32, 31));
    measure("100 x 99 below the root", 100 + 100 * 99, two_level_volume(100, 99));
    measure("255 x 255 below the root", 255 + 255 * 255, two_level_volume(255, 255));
    measure("one directory of 262,144 entries", 262144 + 1, one_directory_volume(262144));
    measure("one directory of 1,047,552 entries", 1047552 + 1, one_directory_volume(1047552, 262144));
    return 0;
}
