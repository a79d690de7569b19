// Builds FAT12, FAT16 and FAT32 volume images in memory from a tree description:
// fixtures for the tests, the built-in sample volume of the program, and
// damaged volumes through raw entries and raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fat/boot_sector.hpp"
#include "fat/directory_entries.hpp"
#include "fat/long_names.hpp"

struct fat_geometry {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved_sectors = 1;
    uint8_t fat_count = 2;
    uint16_t root_entries = 224;    // 0 on FAT32, whose root is a cluster chain
    uint32_t total_sectors = 2880;  // past 65,535 (and always on FAT32) stored in the 32-bit field
    uint8_t media = 0xF0;
    int fat_bits = 0;              // 12, 16 or 32; 0: 12 or 16, decided from the cluster count as the FAT standard does
    uint32_t sectors_per_fat = 0;  // 0: the fewest that cover every cluster
    uint16_t sectors_per_track = 18;
    uint16_t heads = 2;
    uint32_t volume_serial = 0x19930614;
    std::array<uint8_t, 11> volume_label{'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
    // FAT32 only.
    uint16_t fat32_flags = 0;  // at 0x28: bit 7 set, mirroring off and only FAT (low 4 bits) is active
    uint16_t fs_version = 0;
    uint16_t fsinfo_sector = 1;
    uint16_t backup_boot_sector = 6;  // the boot sector and FSInfo again, from here; 0: none
};

// Why an image can't be built as it is described.
enum class build_problem {
    none,
    geometry_unset,      // bytes per sector, sectors per cluster, FAT count or reserved sectors left 0
    fat32_root_area,     // root entries asked for on FAT32
    volume_too_small,    // the FATs and the root area leave no data area, or no FAT size fits
    not_a_directory,     // a path through a file, or raw entries given to one
    no_such_path,        // a path that find_node or place_chain doesn't find
    root_area_clusters,  // clusters given to a FAT12/16 root, which has none
    root_area_full,      // more entries than the FAT12/16 root area holds
    cluster_outside,     // a placed cluster outside the data area
    cluster_twice,       // one cluster placed in two chains
    data_area_full,      // no free cluster left for a chain
    chain_too_short,     // the clusters placed for a directory can't hold its entries
    fat_patch_outside,   // a FAT entry patched past the FAT's end
    patch_outside,       // raw bytes that start past the image's end
};

// The geometry worked out: the boot sector's fields, the volume they lay
// out (its FAT of the width the geometry asks for), and the highest cluster.
struct fat_layout {
    boot_parameters fields;  // the root cluster still 0: it is known once chains are assigned
    volume_layout volume;
    uint32_t highest_cluster = 1;  // the last one that the data area and the FAT both hold
    build_problem problem = build_problem::none;
    std::string words;  // "no FAT size fits the volume"
    bool ok() const { return problem == build_problem::none; }
};
[[nodiscard]] fat_layout layout_of(const fat_geometry& geometry);

struct fat_node {
    std::array<uint8_t, 8> name{};  // as stored: space-filled
    std::array<uint8_t, 3> ext{};
    uint8_t attr = entry_attr::archive;
    std::vector<fat_node> children{};                    // directories only, in slot order
    std::vector<uint32_t> clusters{};                    // where to place it; empty: the next free clusters
    uint32_t file_size = 0;                              // files: bytes (clusters allocated to hold them)
    uint16_t directory_clusters = 0;                     // directories: at least this many clusters long
    std::vector<std::array<uint8_t, 32>> raw_entries{};  // written after the children, as they are
    bool is_directory() const
    {
        return is_directory_attr(attr) || ((attr & entry_attr::directory) != 0 && !children.empty());
    }
};

struct fat_entry_patch {
    uint32_t cluster;
    uint32_t value;
    int copy;  // -1: every FAT copy
};

struct fat_image {
    fat_geometry geometry;
    fat_node root{.attr =
                      entry_attr::directory};  // on FAT32 a directory of clusters like any other, without "." and ".."
    // FAT32 with mirroring off: the FATs that aren't active hold only their
    // first two entries, so a reader of the wrong copy sees no chains.
    bool stale_inactive_fats = true;
    // Raw bytes over the built image, last of all; one that runs past the end is
    // cut there, one that starts past it is an error.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches;
    std::vector<fat_entry_patch> fat_patches;  // over the FATs as built, before the raw patches
    // A path the helpers below couldn't follow; build_image reports it.
    build_problem problem = build_problem::none;
    std::string words;  // "no such path: \\NONE"
};

// A 1.44 MB floppy (FAT12) and a FAT16 volume of the given size. Other sizes
// keep the floppy's fields, with clusters grown until FAT12 by the count holds
// them; FAT16 has 4 reserved sectors, 512 root entries and clusters sized for
// about 16,000 of them.
fat_image make_fat12(uint32_t total_sectors = 2880);
fat_image make_fat16(uint32_t total_sectors = 65500);
// FAT32 as mkfs.fat lays it out: 32 reserved sectors, FSInfo in sector 1, the
// backup boot sector in 6, two FATs, the root at cluster 2. The default size
// has just over 65,525 clusters of one sector, the fewest the FAT standard
// allows; smaller ones are FAT32 by their fields all the same, as drivers read them.
fat_image make_fat32(uint32_t total_sectors = 66600, uint8_t sectors_per_cluster = 1);

// Splits "ITEMS.DB" into its name and extension fields; bytes are kept as given.
fat_node make_node(std::string_view name_dot_ext, uint8_t attr);

// Paths are "\\STOCK\\SOUTH"; missing directories on the way are created.
// A path through a file, or find_node on a path that isn't there, sets
// image.problem and hands back the root.
fat_node& add_directory(fat_image& image, std::string_view path);
fat_node& add_file(fat_image& image, std::string_view path, uint32_t size = 0);
fat_node& find_node(fat_image& image, std::string_view path);
// Puts the directory or file at path on these clusters, in chain order;
// on FAT32 the root ("\\") too.
void place_chain(fat_image& image, std::string_view path, std::vector<uint32_t> clusters);
void add_raw_entry(fat_image& image, std::string_view directory_path, const std::array<uint8_t, 32>& entry);
// Long names: give the slots of fat/long_names.hpp's long_name_slots to
// add_raw_entry in order, then the entry itself.
// A directory entry from its 11 name and extension bytes as stored (a shorter
// text is padded with spaces), its attribute and first cluster (its high
// word at 20, as FAT32 keeps it); zero elsewhere.
std::array<uint8_t, 32> make_raw_entry(std::string_view name_ext, uint8_t attr, uint32_t first_cluster = 0);
void patch_bytes(fat_image& image, uint32_t offset, std::vector<uint8_t> bytes);
// Overwrites the entry of cluster in every FAT copy (copy -1) or in one, as a patch.
void patch_fat_entry(fat_image& image, uint32_t cluster, uint32_t value, int copy = -1);

// Clusters given by place_chain are taken first; every other node gets the
// next free ones in depth-first pre-order. A subdirectory holds ".", "..", its
// children and its raw entries, in at least directory_clusters clusters.
struct [[nodiscard]] built_image {
    std::vector<uint8_t> bytes;  // empty unless ok()
    build_problem problem = build_problem::none;
    std::string words;  // "cluster 9 is used twice"
    bool ok() const { return problem == build_problem::none; }
};
[[nodiscard]] built_image build_image(const fat_image& image);

// Where things land in the built image, for tests that patch bytes (0 when the geometry is unusable).
uint32_t cluster_offset(const fat_image& image, uint32_t cluster);
uint32_t fat_offset(const fat_image& image, int copy = 0);
uint32_t root_offset(const fat_image& image);  // FAT32: that of the root's first cluster

// The volume drive C shows when no drive is given.
std::vector<uint8_t> build_sample_volume();
// The small tree many tests and fuzz seeds start from: the root holds
// ACCOUNTS, STOCK and MAIN.DB; ACCOUNTS holds OLD; STOCK holds NORTH, SOUTH
// and ITEMS.DB; NORTH holds PARTS.DB.
fat_image worked_example();
