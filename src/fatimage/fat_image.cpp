// The FAT image builder: geometry, tree editing, cluster allocation and the
// bytes of boot sector, FATs, root directory and subdirectories.
#include "fatimage/fat_image.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_map>

namespace {

constexpr uint32_t entry_bytes = 32;
constexpr uint8_t directory_attr = 0x10;
// Every entry the builder writes carries 14 June 1993, 9:30:00.
constexpr uint16_t entry_time = (9 << 11) | (30 << 5);
constexpr uint16_t entry_date = ((1993 - 1980) << 9) | (6 << 5) | 14;

void store_le16(uint8_t* bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void store_le32(uint8_t* bytes, size_t offset, uint32_t value)
{
    store_le16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
    store_le16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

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

uint32_t fat_bytes_needed(int fat_bits, uint32_t clusters)
{
    const uint32_t entries = clusters + 2;
    return fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

// Data area and cluster count once sectors_per_fat is known; false when the
// fixed areas already take the whole volume.
bool fill_data_area(const fat_geometry& geometry, fat_layout& layout)
{
    const uint32_t before_data = uint32_t{geometry.reserved_sectors} +
        uint32_t{geometry.fat_count} * layout.sectors_per_fat + layout.root_sectors;
    if (before_data > geometry.total_sectors) {
        return false;
    }
    layout.root_start = before_data - layout.root_sectors;
    layout.first_data_sector = before_data;
    layout.cluster_count = (geometry.total_sectors - before_data) / geometry.sectors_per_cluster;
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
    const uint32_t fat_bytes = uint32_t{layout.sectors_per_fat} * geometry.bytes_per_sector;
    const uint32_t fat_entries = layout.fat_bits == 12 ? fat_bytes * 2 / 3 : fat_bytes / 2;
    // Above 0xFF6 / 0xFFF6 the entry values mean bad cluster and end of chain.
    const uint32_t top_mark = layout.fat_bits == 12 ? 0xFF6 : 0xFFF6;
    uint32_t highest = std::min({layout.cluster_count + 1, top_mark, fat_entries == 0 ? 0 : fat_entries - 1});
    layout.highest_cluster = static_cast<uint16_t>(std::max<uint32_t>(highest, 1));
}

std::array<uint8_t, 32> make_entry(const fat_node& node, uint16_t first_cluster)
{
    std::array<uint8_t, 32> entry{};
    std::copy(node.name.begin(), node.name.end(), entry.begin());
    std::copy(node.ext.begin(), node.ext.end(), entry.begin() + 8);
    entry[11] = node.attr;
    store_le16(entry.data(), 22, entry_time);
    store_le16(entry.data(), 24, entry_date);
    store_le16(entry.data(), 26, first_cluster);
    store_le32(entry.data(), 28, node.is_directory() ? 0 : node.file_size);
    return entry;
}

std::array<uint8_t, 32> make_dot_entry(bool dot_dot, uint16_t cluster)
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
    uint16_t next_free = 2;
    std::unordered_map<const fat_node*, std::vector<uint16_t>> chains{};
    std::string error{};
};

uint32_t slots_of(const fat_node& directory, bool is_root)
{
    return static_cast<uint32_t>((is_root ? 0 : 2) + directory.children.size() + directory.raw_entries.size());
}

uint32_t clusters_wanted(const build_state& state, const fat_node& node)
{
    const uint32_t cluster_bytes = cluster_bytes_of(state.geometry);
    if (!node.is_directory()) {
        return (node.file_size + cluster_bytes - 1) / cluster_bytes;
    }
    const uint32_t slots_per_cluster = cluster_bytes / entry_bytes;
    const uint32_t needed = (slots_of(node, false) + slots_per_cluster - 1) / slots_per_cluster;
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
bool reserve_explicit(build_state& state, const fat_node& directory)
{
    for (const auto& child : directory.children) {
        for (uint16_t cluster : child.clusters) {
            if (cluster < 2 || cluster > state.layout.highest_cluster) {
                state.error = "cluster " + std::to_string(cluster) + " of " + name_text(child) + " is outside 2.." +
                    std::to_string(state.layout.highest_cluster);
                return false;
            }
            if (state.cluster_used[cluster]) {
                state.error = "cluster " + std::to_string(cluster) + " is used twice";
                return false;
            }
            state.cluster_used[cluster] = true;
        }
        if (child.is_directory() && !reserve_explicit(state, child)) {
            return false;
        }
    }
    return true;
}

bool take_free_cluster(build_state& state, uint16_t& cluster)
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

// Second pass, depth-first pre-order: each node, then what it holds.
bool assign_chains(build_state& state, const fat_node& directory)
{
    const uint32_t slots_per_cluster = cluster_bytes_of(state.geometry) / entry_bytes;
    for (const auto& child : directory.children) {
        std::vector<uint16_t> chain = child.clusters;
        if (chain.empty()) {
            const uint32_t wanted = clusters_wanted(state, child);
            for (uint32_t i = 0; i < wanted; ++i) {
                uint16_t cluster = 0;
                if (!take_free_cluster(state, cluster)) {
                    return false;
                }
                chain.push_back(cluster);
            }
        } else if (child.is_directory() && chain.size() * slots_per_cluster < slots_of(child, false)) {
            state.error = "the clusters given to " + name_text(child) + " can't hold its entries";
            return false;
        }
        state.chains[&child] = std::move(chain);
        if (child.is_directory() && !assign_chains(state, child)) {
            return false;
        }
    }
    return true;
}

void write_chain_to_fat(build_state& state, const std::vector<uint16_t>& chain)
{
    const uint16_t end_mark = state.layout.fat_bits == 12 ? 0xFFF : 0xFFFF;
    for (size_t i = 0; i < chain.size(); ++i) {
        set_fat_entry(state.fat, state.layout.fat_bits, chain[i], i + 1 < chain.size() ? chain[i + 1] : end_mark);
    }
}

uint16_t first_cluster_of(const build_state& state, const fat_node& node)
{
    const auto& chain = state.chains.at(&node);
    return chain.empty() ? 0 : chain.front();
}

// The directory's slots in order: ".", "..", the children, the raw entries.
std::vector<uint8_t> directory_contents(const build_state& state, const fat_node& directory, bool is_root,
                                        uint16_t own_cluster, uint16_t parent_cluster)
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

void write_clusters(build_state& state, const std::vector<uint16_t>& chain, const std::vector<uint8_t>& contents)
{
    const uint32_t cluster_bytes = cluster_bytes_of(state.geometry);
    for (size_t i = 0; i < chain.size(); ++i) {
        const size_t from = i * cluster_bytes;
        if (from >= contents.size()) {
            break;
        }
        const size_t count = std::min<size_t>(cluster_bytes, contents.size() - from);
        const uint32_t to = (state.layout.first_data_sector + (chain[i] - 2u) * state.geometry.sectors_per_cluster) *
            state.geometry.bytes_per_sector;
        std::memcpy(state.bytes.data() + to, contents.data() + from, count);
    }
}

// Third pass: every subdirectory's slots into its clusters, every chain into the FAT.
void write_directory_tree(build_state& state, const fat_node& directory, uint16_t own_cluster)
{
    for (const auto& child : directory.children) {
        const auto& chain = state.chains.at(&child);
        write_chain_to_fat(state, chain);
        if (!child.is_directory()) {
            continue;
        }
        const uint16_t child_cluster = chain.empty() ? 0 : chain.front();
        write_clusters(state, chain, directory_contents(state, child, false, child_cluster, own_cluster));
        write_directory_tree(state, child, child_cluster);
    }
}

void write_boot_sector(build_state& state)
{
    const fat_geometry& g = state.geometry;
    uint8_t* boot = state.bytes.data();
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot, jump, sizeof jump);
    std::memcpy(boot + 3, "MSDOS5.0", 8);
    store_le16(boot, 11, g.bytes_per_sector);
    boot[13] = g.sectors_per_cluster;
    store_le16(boot, 14, g.reserved_sectors);
    boot[16] = g.fat_count;
    store_le16(boot, 17, g.root_entries);
    store_le16(boot, 19, g.total_sectors);
    boot[21] = g.media;
    store_le16(boot, 22, state.layout.sectors_per_fat);
    store_le16(boot, 24, g.sectors_per_track);
    store_le16(boot, 26, g.heads);
    store_le32(boot, 28, 0);                   // hidden sectors
    store_le32(boot, 32, 0);                   // total sectors past 65,535: never, total_sectors holds them
    boot[36] = g.media == 0xF8 ? 0x80 : 0x00;  // BIOS drive number: hard disk or floppy
    boot[38] = 0x29;                           // extended boot signature: serial, label and type follow
    store_le32(boot, 39, g.volume_serial);
    std::memcpy(boot + 43, g.volume_label.data(), g.volume_label.size());
    std::memcpy(boot + 54, state.layout.fat_bits == 12 ? "FAT12   " : "FAT16   ", 8);
    // A sector of 128 or 256 bytes can't hold the signature at 510.
    if (g.bytes_per_sector >= 512) {
        boot[510] = 0x55;
        boot[511] = 0xAA;
    }
}

void write_fats(build_state& state)
{
    const fat_geometry& g = state.geometry;
    const uint32_t fat_bytes = uint32_t{state.layout.sectors_per_fat} * g.bytes_per_sector;
    for (uint8_t copy = 0; copy < g.fat_count; ++copy) {
        const uint32_t offset =
            (uint32_t{g.reserved_sectors} + uint32_t{copy} * state.layout.sectors_per_fat) * g.bytes_per_sector;
        std::memcpy(state.bytes.data() + offset, state.fat.data(), fat_bytes);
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
    for (uint32_t sectors = 1; sectors <= 0xFFFF; ++sectors) {
        layout.sectors_per_fat = static_cast<uint16_t>(sectors);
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

fat_image make_fat12(uint16_t total_sectors)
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

fat_image make_fat16(uint16_t total_sectors)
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

void place_chain(fat_image& image, std::string_view path, std::vector<uint16_t> clusters)
{
    fat_node& node = find_node(image, path);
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

std::array<uint8_t, 32> make_raw_entry(std::string_view name_ext, uint8_t attr, uint16_t first_cluster)
{
    std::array<uint8_t, 32> entry{};
    std::fill(entry.begin(), entry.begin() + 11, ' ');
    std::copy_n(name_ext.begin(), std::min<size_t>(name_ext.size(), 11), entry.begin());
    entry[11] = attr;
    store_le16(entry.data(), 26, first_cluster);
    return entry;
}

void patch_bytes(fat_image& image, uint32_t offset, std::vector<uint8_t> bytes)
{
    image.patches.emplace_back(offset, std::move(bytes));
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
    if (!image.root.clusters.empty()) {
        result.error = "the root directory has no clusters";
        return result;
    }
    if (slots_of(image.root, true) > image.geometry.root_entries) {
        result.error = "the root directory holds " + std::to_string(image.geometry.root_entries) + " entries, not " +
            std::to_string(slots_of(image.root, true));
        return result;
    }
    const fat_geometry& g = image.geometry;
    state.bytes.assign(size_t{g.total_sectors} * g.bytes_per_sector, 0);
    state.fat.assign(size_t{state.layout.sectors_per_fat} * g.bytes_per_sector, 0);
    state.cluster_used.assign(size_t{state.layout.highest_cluster} + 1, false);
    if (!reserve_explicit(state, image.root) || !assign_chains(state, image.root)) {
        result.error = state.error;
        return result;
    }

    const bool fat12 = state.layout.fat_bits == 12;
    set_fat_entry(state.fat, state.layout.fat_bits, 0, static_cast<uint16_t>((fat12 ? 0xF00 : 0xFF00) | g.media));
    set_fat_entry(state.fat, state.layout.fat_bits, 1, fat12 ? 0xFFF : 0xFFFF);
    write_directory_tree(state, image.root, 0);
    const auto root = directory_contents(state, image.root, true, 0, 0);
    // An empty root has no bytes to copy (and its data() may be null).
    if (!root.empty())
        std::memcpy(state.bytes.data() + size_t{state.layout.root_start} * g.bytes_per_sector, root.data(),
                    root.size());
    write_fats(state);
    write_boot_sector(state);

    if (!apply_patches(image, state.bytes, result.error)) {
        return result;
    }
    result.bytes = std::move(state.bytes);
    return result;
}

uint32_t cluster_offset(const fat_image& image, uint16_t cluster)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.error.empty() || cluster < 2) {
        return 0;
    }
    return (layout.first_data_sector + (cluster - 2u) * image.geometry.sectors_per_cluster) *
        image.geometry.bytes_per_sector;
}

uint32_t fat_offset(const fat_image& image, int copy)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.error.empty()) {
        return 0;
    }
    return (uint32_t{image.geometry.reserved_sectors} + static_cast<uint32_t>(copy) * layout.sectors_per_fat) *
        image.geometry.bytes_per_sector;
}

uint32_t root_offset(const fat_image& image)
{
    const fat_layout layout = layout_of(image.geometry);
    return layout.error.empty() ? layout.root_start * image.geometry.bytes_per_sector : 0;
}

void set_fat_entry(std::span<uint8_t> fat, int fat_bits, uint16_t cluster, uint16_t value)
{
    if (fat_bits == 16) {
        assert(size_t{cluster} * 2 + 1 < fat.size());
        store_le16(fat.data(), size_t{cluster} * 2, value);
        return;
    }
    const size_t offset = size_t{cluster} * 3 / 2;
    assert(offset + 1 < fat.size());
    if (cluster % 2 == 0) {
        fat[offset] = static_cast<uint8_t>(value & 0xFF);
        fat[offset + 1] = static_cast<uint8_t>((fat[offset + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        fat[offset] = static_cast<uint8_t>((fat[offset] & 0x0F) | ((value & 0x0F) << 4));
        fat[offset + 1] = static_cast<uint8_t>((value >> 4) & 0xFF);
    }
}

void set_fat_link(const fat_image& image, std::vector<uint8_t>& bytes, uint16_t cluster, uint16_t value)
{
    const fat_layout layout = layout_of(image.geometry);
    const size_t fat_bytes = size_t{layout.sectors_per_fat} * image.geometry.bytes_per_sector;
    for (int copy = 0; copy < image.geometry.fat_count; ++copy)
        set_fat_entry(std::span(bytes).subspan(fat_offset(image, copy), fat_bytes), layout.fat_bits, cluster, value);
}
