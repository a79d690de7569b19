// The FAT image builder: geometry, tree editing, cluster allocation and the
// bytes of boot sector, FSInfo, FATs, root directory and subdirectories.
#include "fatimage/fat_image.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "fat/directory_entries.hpp"
#include "fat/fat_entries.hpp"
#include "fat/little_endian.hpp"
#include "fat/long_names.hpp"

namespace {

constexpr uint32_t entry_bytes = 32;
constexpr uint8_t directory_attr = entry_attr::directory;
// Every entry the builder writes carries 14 June 1993, 9:30:00.
constexpr uint16_t entry_time = (9 << 11) | (30 << 5);
constexpr uint16_t entry_date = ((1993 - 1980) << 9) | (6 << 5) | 14;
// FAT32 entries are 28 bits; the top four are kept as found, zero here.
constexpr uint32_t fat32_end_mark = 0x0FFFFFFF;
constexpr uint32_t fat32_top_cluster = 0x0FFFFFF6;

std::vector<std::string_view> split_path(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

bool same_name(const fat_node& node, const fat_node& wanted)
{
    return node.name == wanted.name && node.ext == wanted.ext;
}

fat_node* find_child(fat_node& directory, const fat_node& wanted)
{
    for (auto& child : directory.children) {
        if (same_name(child, wanted)) {
            return &child;
        }
    }
    return nullptr;
}

// Walks path from the root; with create set, missing components become
// directories (the last one a node of last_attr).
fat_node& walk_path(fat_image& image, std::string_view path, bool create, uint8_t last_attr)
{
    const auto parts = split_path(path);
    fat_node* node = &image.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (!node->is_directory()) {
            image.error = "not a directory on the way to " + std::string(path);
            return image.root;
        }
        const fat_node wanted = make_node(parts[i], last ? last_attr : directory_attr);
        fat_node* child = find_child(*node, wanted);
        if (child == nullptr) {
            if (!create) {
                image.error = "no such path: " + std::string(path);
                return image.root;
            }
            node->children.push_back(wanted);
            child = &node->children.back();
        }
        node = child;
    }
    return *node;
}

uint32_t cluster_bytes_of(const fat_geometry& geometry)
{
    return uint32_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
}

uint64_t fat_bytes_needed(int fat_bits, uint32_t clusters)
{
    const uint64_t entries = uint64_t{clusters} + 2;
    return fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * (fat_bits / 8);
}

// Data area and cluster count once sectors_per_fat is known; false when the
// fixed areas already take the whole volume.
bool fill_data_area(const fat_geometry& geometry, fat_layout& layout)
{
    const uint64_t before_data = uint64_t{geometry.reserved_sectors} +
        uint64_t{geometry.fat_count} * layout.sectors_per_fat + layout.root_sectors;
    if (before_data > geometry.total_sectors) {
        return false;
    }
    layout.root_start = static_cast<uint32_t>(before_data - layout.root_sectors);
    layout.first_data_sector = static_cast<uint32_t>(before_data);
    layout.cluster_count = (geometry.total_sectors - layout.first_data_sector) / geometry.sectors_per_cluster;
    if (geometry.fat_bits != 0) {
        layout.fat_bits = geometry.fat_bits;
    } else {
        // The FAT standard's rule: fewer than 4085 clusters is FAT12.
        layout.fat_bits = layout.cluster_count < 4085 ? 12 : 16;
    }
    return true;
}

void fill_highest_cluster(const fat_geometry& geometry, fat_layout& layout)
{
    const uint64_t fat_bytes = uint64_t{layout.sectors_per_fat} * geometry.bytes_per_sector;
    const uint64_t fat_entries = layout.fat_bits == 12 ? fat_bytes * 2 / 3 : fat_bytes / (layout.fat_bits / 8);
    // Above 0xFF6 / 0xFFF6 / 0x0FFFFFF6 the entry values mean bad cluster and end of chain.
    const uint64_t top_mark = layout.fat_bits == 12 ? 0xFF6 : layout.fat_bits == 16 ? 0xFFF6 : fat32_top_cluster;
    uint64_t highest = std::min({uint64_t{layout.cluster_count} + 1, top_mark, fat_entries == 0 ? 0 : fat_entries - 1});
    layout.highest_cluster = static_cast<uint32_t>(std::max<uint64_t>(highest, 1));
}

std::array<uint8_t, 32> make_entry(const fat_node& node, uint32_t first_cluster)
{
    std::array<uint8_t, 32> entry{};
    std::copy(node.name.begin(), node.name.end(), entry.begin());
    std::copy(node.ext.begin(), node.ext.end(), entry.begin() + 8);
    entry[11] = node.attr;
    store_le16(entry.data(), 22, entry_time);
    store_le16(entry.data(), 24, entry_date);
    // The high word is 0 below FAT32, whose clusters need it.
    store_le16(entry.data(), 20, static_cast<uint16_t>(first_cluster >> 16));
    store_le16(entry.data(), 26, static_cast<uint16_t>(first_cluster & 0xFFFF));
    store_le32(entry.data(), 28, node.is_directory() ? 0 : node.file_size);
    return entry;
}

std::array<uint8_t, 32> make_dot_entry(bool dot_dot, uint32_t cluster)
{
    fat_node dot = make_node("", directory_attr);
    dot.name[0] = '.';
    if (dot_dot) {
        dot.name[1] = '.';
    }
    return make_entry(dot, cluster);
}

struct build_state {
    const fat_geometry& geometry;
    fat_layout layout{};
    std::vector<uint8_t> bytes{};
    std::vector<uint8_t> fat{};
    std::vector<bool> cluster_used{};
    uint32_t next_free = 2;
    std::unordered_map<const fat_node*, std::vector<uint32_t>> chains{};
    std::string error{};
};

uint32_t slots_of(const fat_node& directory, bool is_root)
{
    return static_cast<uint32_t>((is_root ? 0 : 2) + directory.children.size() + directory.raw_entries.size());
}

uint32_t clusters_wanted(const build_state& state, const fat_node& node, bool is_root)
{
    const uint32_t cluster_bytes = cluster_bytes_of(state.geometry);
    if (!node.is_directory()) {
        return static_cast<uint32_t>((uint64_t{node.file_size} + cluster_bytes - 1) / cluster_bytes);
    }
    const uint32_t slots_per_cluster = cluster_bytes / entry_bytes;
    const uint32_t needed = (slots_of(node, is_root) + slots_per_cluster - 1) / slots_per_cluster;
    return std::max({needed, uint32_t{node.directory_clusters}, uint32_t{1}});
}

std::string name_text(const fat_node& node)
{
    std::string text(node.name.begin(), node.name.end());
    text.erase(text.find_last_not_of(' ') + 1);
    std::string ext(node.ext.begin(), node.ext.end());
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? text : text + "." + ext;
}

// First pass: the clusters asked for by name are taken before anything is
// handed out, so the walk below steps around them.
bool reserve_clusters(build_state& state, const fat_node& node)
{
    for (uint32_t cluster : node.clusters) {
        if (cluster < 2 || cluster > state.layout.highest_cluster) {
            state.error = "cluster " + std::to_string(cluster) + " of " + name_text(node) + " is outside 2.." +
                std::to_string(state.layout.highest_cluster);
            return false;
        }
        if (state.cluster_used[cluster]) {
            state.error = "cluster " + std::to_string(cluster) + " is used twice";
            return false;
        }
        state.cluster_used[cluster] = true;
    }
    return true;
}

bool reserve_explicit(build_state& state, const fat_node& directory)
{
    for (const auto& child : directory.children) {
        if (!reserve_clusters(state, child)) {
            return false;
        }
        if (child.is_directory() && !reserve_explicit(state, child)) {
            return false;
        }
    }
    return true;
}

bool take_free_cluster(build_state& state, uint32_t& cluster)
{
    while (state.next_free <= state.layout.highest_cluster && state.cluster_used[state.next_free]) {
        ++state.next_free;
    }
    if (state.next_free > state.layout.highest_cluster) {
        state.error = "the data area is full";
        return false;
    }
    cluster = state.next_free;
    state.cluster_used[cluster] = true;
    return true;
}

bool assign_chain(build_state& state, const fat_node& node, bool is_root)
{
    const uint32_t slots_per_cluster = cluster_bytes_of(state.geometry) / entry_bytes;
    std::vector<uint32_t> chain = node.clusters;
    if (chain.empty()) {
        const uint32_t wanted = clusters_wanted(state, node, is_root);
        for (uint32_t i = 0; i < wanted; ++i) {
            uint32_t cluster = 0;
            if (!take_free_cluster(state, cluster)) {
                return false;
            }
            chain.push_back(cluster);
        }
    } else if (node.is_directory() && chain.size() * slots_per_cluster < slots_of(node, is_root)) {
        state.error = "the clusters given to " + (is_root ? std::string("the root") : name_text(node)) +
            " can't hold its entries";
        return false;
    }
    state.chains[&node] = std::move(chain);
    return true;
}

// Second pass, depth-first pre-order: each node, then what it holds.
bool assign_chains(build_state& state, const fat_node& directory)
{
    for (const auto& child : directory.children) {
        if (!assign_chain(state, child, false)) {
            return false;
        }
        if (child.is_directory() && !assign_chains(state, child)) {
            return false;
        }
    }
    return true;
}

void write_chain_to_fat(build_state& state, const std::vector<uint32_t>& chain)
{
    const auto fat_bits = static_cast<uint8_t>(state.layout.fat_bits);
    const uint32_t end_mark = fat_bits == 12 ? 0xFFF : fat_bits == 16 ? 0xFFFF : fat32_end_mark;
    for (size_t i = 0; i < chain.size(); ++i) {
        encode_fat_entry(state.fat, fat_bits, chain[i], i + 1 < chain.size() ? chain[i + 1] : end_mark);
    }
}

uint32_t first_cluster_of(const build_state& state, const fat_node& node)
{
    const auto& chain = state.chains.at(&node);
    return chain.empty() ? 0 : chain.front();
}

// The directory's slots in order: ".", "..", the children, the raw entries.
std::vector<uint8_t> directory_contents(const build_state& state, const fat_node& directory, bool is_root,
                                        uint32_t own_cluster, uint32_t parent_cluster)
{
    std::vector<uint8_t> contents;
    auto append = [&contents](const std::array<uint8_t, 32>& entry) {
        contents.insert(contents.end(), entry.begin(), entry.end());
    };
    if (!is_root) {
        append(make_dot_entry(false, own_cluster));
        append(make_dot_entry(true, parent_cluster));
    }
    for (const auto& child : directory.children) {
        append(make_entry(child, first_cluster_of(state, child)));
    }
    for (const auto& raw : directory.raw_entries) {
        append(raw);
    }
    return contents;
}

void write_clusters(build_state& state, const std::vector<uint32_t>& chain, const std::vector<uint8_t>& contents)
{
    const uint32_t cluster_bytes = cluster_bytes_of(state.geometry);
    for (size_t i = 0; i < chain.size(); ++i) {
        const size_t from = i * cluster_bytes;
        if (from >= contents.size()) {
            break;
        }
        const size_t count = std::min<size_t>(cluster_bytes, contents.size() - from);
        const uint64_t to =
            (state.layout.first_data_sector + uint64_t{chain[i] - 2u} * state.geometry.sectors_per_cluster) *
            state.geometry.bytes_per_sector;
        std::memcpy(state.bytes.data() + to, contents.data() + from, count);
    }
}

// Third pass: every subdirectory's slots into its clusters, every chain into the FAT.
void write_directory_tree(build_state& state, const fat_node& directory, uint32_t own_cluster)
{
    for (const auto& child : directory.children) {
        const auto& chain = state.chains.at(&child);
        write_chain_to_fat(state, chain);
        if (!child.is_directory()) {
            continue;
        }
        const uint32_t child_cluster = chain.empty() ? 0 : chain.front();
        write_clusters(state, chain, directory_contents(state, child, false, child_cluster, own_cluster));
        write_directory_tree(state, child, child_cluster);
    }
}

// From offset 36 on, FAT12/16 and FAT32 boot sectors differ: FAT32 puts its
// own fields there and moves the drive number, serial, label and type back by 28.
void write_extended_fields(const fat_geometry& g, uint8_t* boot, size_t at, const char* type)
{
    boot[at] = g.media == 0xF8 ? 0x80 : 0x00;  // BIOS drive number: hard disk or floppy
    boot[at + 2] = 0x29;                       // extended boot signature: serial, label and type follow
    store_le32(boot, at + 3, g.volume_serial);
    std::memcpy(boot + at + 7, g.volume_label.data(), g.volume_label.size());
    std::memcpy(boot + at + 18, type, 8);
}

void write_boot_sector(build_state& state, const fat_node& root)
{
    const fat_geometry& g = state.geometry;
    const bool fat32 = state.layout.fat_bits == 32;
    uint8_t* boot = state.bytes.data();
    const uint8_t jump[] = {0xEB, static_cast<uint8_t>(fat32 ? 0x58 : 0x3C), 0x90};
    std::memcpy(boot, jump, sizeof jump);
    std::memcpy(boot + 3, fat32 ? "MSWIN4.1" : "MSDOS5.0", 8);
    store_le16(boot, 11, g.bytes_per_sector);
    boot[13] = g.sectors_per_cluster;
    store_le16(boot, 14, g.reserved_sectors);
    boot[16] = g.fat_count;
    store_le16(boot, 17, g.root_entries);
    const bool small = !fat32 && g.total_sectors <= 0xFFFF;
    store_le16(boot, 19, small ? static_cast<uint16_t>(g.total_sectors) : 0);
    boot[21] = g.media;
    store_le16(boot, 22, fat32 ? 0 : static_cast<uint16_t>(state.layout.sectors_per_fat));
    store_le16(boot, 24, g.sectors_per_track);
    store_le16(boot, 26, g.heads);
    store_le32(boot, 28, 0);  // hidden sectors
    store_le32(boot, 32, small ? 0 : g.total_sectors);
    if (fat32) {
        store_le32(boot, 36, state.layout.sectors_per_fat);
        store_le16(boot, 40, g.fat32_flags);
        store_le16(boot, 42, g.fs_version);
        store_le32(boot, 44, first_cluster_of(state, root));
        store_le16(boot, 48, g.fsinfo_sector);
        store_le16(boot, 50, g.backup_boot_sector);
        write_extended_fields(g, boot, 64, "FAT32   ");
    } else {
        write_extended_fields(g, boot, 36, state.layout.fat_bits == 12 ? "FAT12   " : "FAT16   ");
    }
    // A sector of 128 or 256 bytes can't hold the signature at 510.
    if (g.bytes_per_sector >= 512) {
        boot[510] = 0x55;
        boot[511] = 0xAA;
    }
}

// FSInfo: the free count and the next free cluster, both exact, as a driver
// that has just unmounted the volume leaves them.
void write_fsinfo(build_state& state)
{
    const fat_geometry& g = state.geometry;
    if (g.fsinfo_sector == 0 || g.fsinfo_sector >= g.reserved_sectors || g.bytes_per_sector < 512) {
        return;
    }
    uint32_t free_clusters = 0;
    uint32_t next_free = 0xFFFFFFFF;
    for (uint32_t c = 2; c <= state.layout.cluster_count + 1; ++c) {
        if (c <= state.layout.highest_cluster && state.cluster_used[c]) {
            continue;
        }
        ++free_clusters;
        next_free = std::min(next_free, c);
    }
    uint8_t* info = state.bytes.data() + size_t{g.fsinfo_sector} * g.bytes_per_sector;
    store_le32(info, 0, 0x41615252);
    store_le32(info, 484, 0x61417272);
    store_le32(info, 488, free_clusters);
    store_le32(info, 492, next_free);
    store_le32(info, 508, 0xAA550000);
}

// The backup boot sector and the backup FSInfo after it, as mkfs.fat writes them.
void write_backup_boot(build_state& state)
{
    const fat_geometry& g = state.geometry;
    if (g.backup_boot_sector == 0 || uint32_t{g.backup_boot_sector} + 2 > g.reserved_sectors) {
        return;
    }
    const size_t sector = g.bytes_per_sector;
    std::memcpy(state.bytes.data() + g.backup_boot_sector * sector, state.bytes.data(), 2 * sector);
}

void write_fats(build_state& state, const fat_image& image)
{
    const fat_geometry& g = state.geometry;
    const uint64_t fat_bytes = uint64_t{state.layout.sectors_per_fat} * g.bytes_per_sector;
    const bool mirrored = state.layout.fat_bits != 32 || (g.fat32_flags & 0x80) == 0;
    const int active = g.fat32_flags & 0x0F;
    std::vector<uint8_t> stale(state.fat.begin(), state.fat.begin() + std::min<size_t>(state.fat.size(), 8));
    stale.resize(state.fat.size(), 0);
    for (int copy = 0; copy < g.fat_count; ++copy) {
        std::vector<uint8_t> fat = mirrored || copy == active || !image.stale_inactive_fats ? state.fat : stale;
        for (const fat_entry_patch& patch : image.fat_patches) {
            if (patch.copy < 0 || patch.copy == copy) {
                encode_fat_entry(fat, static_cast<uint8_t>(state.layout.fat_bits), patch.cluster, patch.value);
            }
        }
        const uint64_t offset =
            (uint64_t{g.reserved_sectors} + uint64_t(copy) * state.layout.sectors_per_fat) * g.bytes_per_sector;
        std::memcpy(state.bytes.data() + offset, fat.data(), fat_bytes);
    }
}

bool apply_patches(const fat_image& image, std::vector<uint8_t>& bytes, std::string& error)
{
    for (const auto& [offset, patch] : image.patches) {
        if (offset >= bytes.size()) {
            error = "patch at " + std::to_string(offset) + " lies past the end of the image";
            return false;
        }
        const size_t count = std::min<size_t>(patch.size(), bytes.size() - offset);
        std::copy_n(patch.begin(), count, bytes.begin() + offset);
    }
    return true;
}

}  // namespace

fat_layout layout_of(const fat_geometry& geometry)
{
    fat_layout layout;
    if (geometry.bytes_per_sector < 64 || geometry.sectors_per_cluster == 0 || geometry.fat_count == 0 ||
        geometry.reserved_sectors == 0) {
        layout.error = "bytes per sector, sectors per cluster, FAT count and reserved sectors must be set";
        return layout;
    }
    if (geometry.fat_bits == 32 && geometry.root_entries != 0) {
        layout.error = "a FAT32 volume has no root directory area: root entries must be 0";
        return layout;
    }
    layout.root_sectors = static_cast<uint16_t>(
        (uint32_t{geometry.root_entries} * entry_bytes + geometry.bytes_per_sector - 1) / geometry.bytes_per_sector);
    if (geometry.sectors_per_fat != 0) {
        layout.sectors_per_fat = geometry.sectors_per_fat;
        if (!fill_data_area(geometry, layout)) {
            layout.error = "the FATs and the root directory don't fit the volume";
            return layout;
        }
        fill_highest_cluster(geometry, layout);
        return layout;
    }
    // Below this many sectors the FATs can't cover even the clusters that
    // would remain with FATs that large; start the search there.
    uint64_t from = 1;
    if (geometry.fat_bits == 32) {
        const uint64_t entries_per_sector = geometry.bytes_per_sector / 4;
        const uint64_t rest =
            geometry.total_sectors > geometry.reserved_sectors ? geometry.total_sectors - geometry.reserved_sectors : 0;
        from = std::max<uint64_t>(1,
                                  (rest + 2 * geometry.sectors_per_cluster) /
                                      (entries_per_sector * geometry.sectors_per_cluster + geometry.fat_count));
    }
    const uint64_t last = geometry.fat_bits == 32 ? 0xFFFFFFFF : 0xFFFF;
    for (uint64_t sectors = from; sectors <= last; ++sectors) {
        layout.sectors_per_fat = static_cast<uint32_t>(sectors);
        if (!fill_data_area(geometry, layout)) {
            break;
        }
        if (sectors * geometry.bytes_per_sector >= fat_bytes_needed(layout.fat_bits, layout.cluster_count)) {
            fill_highest_cluster(geometry, layout);
            return layout;
        }
    }
    layout.error = "no FAT size fits the volume";
    return layout;
}

fat_image make_fat12(uint32_t total_sectors)
{
    fat_image image;
    image.geometry.total_sectors = total_sectors;
    image.geometry.fat_bits = 12;
    // Past floppy sizes the clusters grow until FAT12 by the count holds them.
    while (image.geometry.sectors_per_cluster < 128) {
        const fat_layout layout = layout_of(image.geometry);
        if (!layout.error.empty() || layout.cluster_count < 4085) {
            break;
        }
        image.geometry.sectors_per_cluster = static_cast<uint8_t>(image.geometry.sectors_per_cluster * 2);
    }
    image.root = make_node("", directory_attr);
    return image;
}

fat_image make_fat16(uint32_t total_sectors)
{
    fat_image image;
    fat_geometry& g = image.geometry;
    g.total_sectors = total_sectors;
    g.reserved_sectors = 4;
    g.root_entries = 512;
    g.media = 0xF8;
    g.fat_bits = 16;
    g.sectors_per_track = 32;
    g.heads = 64;
    // About 16,000 clusters at most: a FAT of some 64 sectors.
    while (g.sectors_per_cluster < 64 && total_sectors / g.sectors_per_cluster > 16384) {
        g.sectors_per_cluster = static_cast<uint8_t>(g.sectors_per_cluster * 2);
    }
    image.root = make_node("", directory_attr);
    return image;
}

fat_image make_fat32(uint32_t total_sectors, uint8_t sectors_per_cluster)
{
    fat_image image;
    fat_geometry& g = image.geometry;
    g.total_sectors = total_sectors;
    g.sectors_per_cluster = sectors_per_cluster;
    g.reserved_sectors = 32;
    g.root_entries = 0;
    g.media = 0xF8;
    g.fat_bits = 32;
    g.sectors_per_track = 63;
    g.heads = 255;
    image.root = make_node("", directory_attr);
    return image;
}

fat_node make_node(std::string_view name_dot_ext, uint8_t attr)
{
    fat_node node;
    node.name.fill(' ');
    node.ext.fill(' ');
    node.attr = attr;
    const size_t dot = name_dot_ext.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? name_dot_ext : name_dot_ext.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name_dot_ext.substr(dot + 1);
    std::copy_n(name.begin(), std::min(name.size(), node.name.size()), node.name.begin());
    std::copy_n(ext.begin(), std::min(ext.size(), node.ext.size()), node.ext.begin());
    return node;
}

fat_node& add_directory(fat_image& image, std::string_view path)
{
    return walk_path(image, path, true, directory_attr);
}

fat_node& add_file(fat_image& image, std::string_view path, uint32_t size)
{
    fat_node& node = walk_path(image, path, true, 0x20);
    if (&node != &image.root) {
        node.file_size = size;
    }
    return node;
}

fat_node& find_node(fat_image& image, std::string_view path)
{
    return walk_path(image, path, false, 0);
}

void place_chain(fat_image& image, std::string_view path, std::vector<uint32_t> clusters)
{
    fat_node& node = find_node(image, path);
    if (&node == &image.root && image.geometry.fat_bits == 32 && split_path(path).empty()) {
        node.clusters = std::move(clusters);
        return;
    }
    if (&node == &image.root) {
        if (image.error.empty()) {
            image.error = "the root directory has no clusters";
        }
        return;
    }
    node.clusters = std::move(clusters);
}

void add_raw_entry(fat_image& image, std::string_view directory_path, const std::array<uint8_t, 32>& entry)
{
    fat_node& directory = find_node(image, directory_path);
    if (!directory.is_directory()) {
        image.error = "not a directory: " + std::string(directory_path);
        return;
    }
    directory.raw_entries.push_back(entry);
}

std::array<uint8_t, 32> make_raw_entry(std::string_view name_ext, uint8_t attr, uint32_t first_cluster)
{
    std::array<uint8_t, 32> entry{};
    std::fill(entry.begin(), entry.begin() + 11, ' ');
    std::copy_n(name_ext.begin(), std::min<size_t>(name_ext.size(), 11), entry.begin());
    entry[11] = attr;
    store_le16(entry.data(), 20, static_cast<uint16_t>(first_cluster >> 16));
    store_le16(entry.data(), 26, static_cast<uint16_t>(first_cluster & 0xFFFF));
    return entry;
}

void patch_bytes(fat_image& image, uint32_t offset, std::vector<uint8_t> bytes)
{
    image.patches.emplace_back(offset, std::move(bytes));
}

void patch_fat_entry(fat_image& image, uint32_t cluster, uint32_t value, int copy)
{
    image.fat_patches.push_back({cluster, value, copy});
}

built_image build_image(const fat_image& image)
{
    built_image result;
    if (!image.error.empty()) {
        result.error = image.error;
        return result;
    }
    build_state state{.geometry = image.geometry, .layout = layout_of(image.geometry)};
    if (!state.layout.error.empty()) {
        result.error = state.layout.error;
        return result;
    }
    const bool fat32 = state.layout.fat_bits == 32;
    for (const fat_entry_patch& patch : image.fat_patches) {
        const fat_entry_bytes place = fat_entry_place(static_cast<uint8_t>(state.layout.fat_bits), patch.cluster);
        if (place.offset + place.size > uint64_t{state.layout.sectors_per_fat} * image.geometry.bytes_per_sector) {
            result.error = "the FAT has no entry for cluster " + std::to_string(patch.cluster);
            return result;
        }
    }
    if (!fat32 && !image.root.clusters.empty()) {
        result.error = "the root directory has no clusters";
        return result;
    }
    if (!fat32 && slots_of(image.root, true) > image.geometry.root_entries) {
        result.error = "the root directory holds " + std::to_string(image.geometry.root_entries) + " entries, not " +
            std::to_string(slots_of(image.root, true));
        return result;
    }
    const fat_geometry& g = image.geometry;
    state.bytes.assign(size_t{g.total_sectors} * g.bytes_per_sector, 0);
    state.fat.assign(size_t{state.layout.sectors_per_fat} * g.bytes_per_sector, 0);
    state.cluster_used.assign(size_t{state.layout.highest_cluster} + 1, false);
    // The FAT32 root takes its clusters first, so it starts at cluster 2 unless placed.
    if (!reserve_explicit(state, image.root) || (fat32 && !reserve_clusters(state, image.root)) ||
        (fat32 && !assign_chain(state, image.root, true)) || !assign_chains(state, image.root)) {
        result.error = state.error;
        return result;
    }

    const auto bits = static_cast<uint8_t>(state.layout.fat_bits);
    const uint32_t all_ones = bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : fat32_end_mark;
    encode_fat_entry(state.fat, bits, 0, (all_ones & ~uint32_t{0xFF}) | g.media);
    encode_fat_entry(state.fat, bits, 1, all_ones);
    write_directory_tree(state, image.root, 0);
    const auto root = directory_contents(state, image.root, true, 0, 0);
    if (fat32) {
        write_chain_to_fat(state, state.chains.at(&image.root));
        write_clusters(state, state.chains.at(&image.root), root);
    } else if (!root.empty()) {  // an empty root has no bytes to copy (and its data() may be null)
        std::memcpy(state.bytes.data() + size_t{state.layout.root_start} * g.bytes_per_sector, root.data(),
                    root.size());
    }
    write_fats(state, image);
    write_boot_sector(state, image.root);
    if (fat32) {
        write_fsinfo(state);
        write_backup_boot(state);
    }

    if (!apply_patches(image, state.bytes, result.error)) {
        return result;
    }
    result.bytes = std::move(state.bytes);
    return result;
}

uint32_t cluster_offset(const fat_image& image, uint32_t cluster)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.error.empty() || cluster < 2) {
        return 0;
    }
    return static_cast<uint32_t>(
        (layout.first_data_sector + uint64_t{cluster - 2u} * image.geometry.sectors_per_cluster) *
        image.geometry.bytes_per_sector);
}

uint32_t fat_offset(const fat_image& image, int copy)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.error.empty()) {
        return 0;
    }
    return static_cast<uint32_t>(
        (uint64_t{image.geometry.reserved_sectors} + static_cast<uint64_t>(copy) * layout.sectors_per_fat) *
        image.geometry.bytes_per_sector);
}

uint32_t root_offset(const fat_image& image)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.error.empty()) {
        return 0;
    }
    if (layout.fat_bits != 32) {
        return layout.root_start * image.geometry.bytes_per_sector;
    }
    if (!image.root.clusters.empty()) {
        return cluster_offset(image, image.root.clusters.front());
    }
    // The root takes the lowest cluster that no placed chain holds.
    std::vector<uint32_t> placed;
    std::vector<const fat_node*> pending{&image.root};
    while (!pending.empty()) {
        const fat_node* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->children) {
            placed.insert(placed.end(), child.clusters.begin(), child.clusters.end());
            pending.push_back(&child);
        }
    }
    uint32_t cluster = 2;
    while (std::find(placed.begin(), placed.end(), cluster) != placed.end()) {
        ++cluster;
    }
    return cluster_offset(image, cluster);
}

std::vector<std::array<uint8_t, 32>> long_name_slots(std::u16string_view name, const std::array<uint8_t, 32>& entry)
{
    constexpr size_t unit_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const size_t count = std::max<size_t>(1, (name.size() + 12) / 13);
    std::vector<std::array<uint8_t, 32>> slots(count);
    for (size_t k = 0; k < count; ++k) {
        std::array<uint8_t, 32>& slot = slots[count - 1 - k];
        slot.fill(0);
        slot[long_name_field::sequence] = static_cast<uint8_t>((k + 1) | (k + 1 == count ? long_name_last_mark : 0));
        slot[entry_field::attr] = entry_attr::long_name;
        slot[long_name_field::checksum] = short_name_checksum(entry.data());
        for (size_t u = 0; u < 13; ++u) {
            const size_t at = k * 13 + u;
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            store_le16(slot.data(), unit_offsets[u], unit);
        }
    }
    return slots;
}
