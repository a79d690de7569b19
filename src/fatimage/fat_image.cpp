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

// Turns a described volume (geometry, a tree of nodes, patches) into the bytes of a FAT12, FAT16
// or FAT32 image. The editing helpers don't stop on a bad path: they record a problem in the
// image, and build_image returns it instead of bytes. A build first fixes the layout, then
// reserves the clusters placed by hand, hands out the rest, and writes directories, FATs and boot
// sectors, all through one build_state. Patches go in last, so they can damage anything written
// before them. The offset functions work out the same layout again, so that callers can find
// places in the finished image.
constexpr uint32_t entry_bytes = directory_entry_size;
constexpr uint8_t directory_attr = entry_attr::directory;
// Every entry the builder writes carries 14 June 1993, 9:30:00.
constexpr uint16_t entry_time = (9 << 11) | (30 << 5);
// The year counts from 1980 in the top seven bits, then four bits of month and five of day: 13, 6
// and 14 give 0x1ACE.
constexpr uint16_t entry_date = ((1993 - 1980) << 9) | (6 << 5) | 14;

// A helper's path that can't be followed, kept for build_image to report.
void refuse(fat_image& image, build_problem problem, std::string words)
{
    // A later failure replaces an earlier one, so a caller that wants to keep the first must look
    // at image.problem before calling.
    image.problem = problem;
    image.words = std::move(words);
}

// Takes the layout by value and hands it back marked as failed. Its other fields may hold a
// half-finished attempt, so callers test ok() before they use them.
fat_layout refused(fat_layout layout, build_problem problem, std::string words)
{
    layout.problem = problem;
    layout.words = std::move(words);
    return layout;
}

// Empty components are dropped, so leading, trailing and doubled backslashes don't matter:
// "\A\\B\" gives A and B. An empty path gives no parts, which walk_path takes as the root itself.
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
        // When no separator was left, end is the path's size, so start moves one past it and the
        // loop ends.
        start = end + 1;
    }
    return parts;
}

bool same_name(const fat_node& node, const fat_node& wanted)
{
    // Both sides are padded with spaces by make_node, so plain comparison is enough. Case counts,
    // and the attributes don't.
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
    // Each failure returns the root after recording a problem, so callers that write to the result
    // must tell the root apart from a real match.
    const auto parts = split_path(path);
    fat_node* node = &image.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Checked before descending, so it covers the components on the way but not the last one.
        // add_raw_entry checks that one itself.
        if (!node->is_directory()) {
            refuse(image, build_problem::not_a_directory, "not a directory on the way to " + std::string(path));
            return image.root;
        }
        // make_node cuts the component to 8.3 before the search, so two long components that agree
        // after the cut reach the same node. The attribute matters only if the node is created; a
        // node already there keeps its own.
        const fat_node wanted = make_node(parts[i], last ? last_attr : directory_attr);
        fat_node* child = find_child(*node, wanted);
        if (child == nullptr) {
            if (!create) {
                refuse(image, build_problem::no_such_path, "no such path: " + std::string(path));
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

// Up to the last byte of the last cluster's entry, entries 0 and 1 first.
uint64_t fat_bytes_needed(int fat_bits, uint32_t clusters)
{
    // Clusters are numbered from 2, so the last of them is clusters + 1. On FAT16, 100 clusters
    // end with entry 101 at offset 202, and two more bytes make 204.
    const fat_entry_bytes last = fat_entry_place(static_cast<uint8_t>(fat_bits), clusters + 1);
    return last.offset + last.size;
}

// The boot-sector fields of the geometry with FATs of sectors_per_fat
// sectors. Past 65,535 sectors, and always on FAT32, the count goes to the
// 32-bit field.
boot_parameters boot_fields_of(const fat_geometry& geometry, uint32_t sectors_per_fat)
{
    const bool fat32 = geometry.fat_bits == 32;
    // The two counts exclude each other: the one not in use is stored as 0, which tells a reader
    // to take the other. A FAT16 volume of 65,535 sectors still uses the 16-bit field, one of
    // 65,536 the 32-bit one.
    const bool small = !fat32 && geometry.total_sectors <= 0xFFFF;
    boot_parameters fields;
    fields.jump = 0xEB;
    fields.bytes_per_sector = geometry.bytes_per_sector;
    fields.sectors_per_cluster = geometry.sectors_per_cluster;
    fields.reserved_sectors = geometry.reserved_sectors;
    fields.fat_count = geometry.fat_count;
    fields.root_entries = geometry.root_entries;
    fields.total_sectors_16 = small ? static_cast<uint16_t>(geometry.total_sectors) : 0;
    fields.total_sectors_32 = small ? 0 : geometry.total_sectors;
    fields.media = geometry.media;
    fields.sectors_per_fat_16 = fat32 ? 0 : static_cast<uint16_t>(sectors_per_fat);
    fields.sectors_per_track = geometry.sectors_per_track;
    fields.heads = geometry.heads;
    // The root cluster isn't known yet at this point; write_boot_fields adds it after the chains
    // are assigned.
    if (fat32) {
        fields.sectors_per_fat_32 = sectors_per_fat;
        fields.fat32_flags = geometry.fat32_flags;
        fields.fs_version = geometry.fs_version;
        fields.fsinfo_sector = geometry.fsinfo_sector;
        fields.backup_boot_sector = geometry.backup_boot_sector;
    }
    return fields;
}

// The fields and the volume they lay out once sectors_per_fat is known;
// false when the fixed areas already take the whole volume.
bool fill_data_area(const fat_geometry& geometry, uint32_t sectors_per_fat, fat_layout& layout)
{
    layout.fields = boot_fields_of(geometry, sectors_per_fat);
    layout.volume = layout_of_volume(layout.fields);
    // Equality passes: the volume then has room for its fixed areas and no clusters at all.
    if (layout.volume.first_data_sector > geometry.total_sectors) {
        return false;
    }
    // A width given by the geometry wins over the count's, for volumes as damaged as a test needs.
    if (geometry.fat_bits != 0) {
        layout.volume.fat_bits = static_cast<uint8_t>(geometry.fat_bits);
    }
    return true;
}

void fill_highest_cluster(const fat_geometry& geometry, fat_layout& layout)
{
    const uint8_t bits = layout.volume.fat_bits;
    const uint64_t fat_bytes = uint64_t{layout.volume.fat_sectors} * geometry.bytes_per_sector;
    // Two FAT12 entries share three bytes, so a FAT of 512 bytes holds 341 whole entries, numbered
    // 0 to 340.
    const uint64_t fat_entries = bits == 12 ? fat_bytes * 2 / 3 : fat_bytes / (bits / 8);
    // From the bad-cluster mark up, the entry values are marks, not clusters.
    const uint64_t top_cluster = bad_cluster_mark(bits) - 1;
    uint64_t highest =
        std::min({uint64_t{layout.volume.cluster_count} + 1, top_cluster, fat_entries == 0 ? 0 : fat_entries - 1});
    // The smallest of three limits wins: the data area, the entry values that can name a cluster,
    // and the entries the FAT has room for. A result of 1 means that no cluster can be used, since
    // the range 2..1 is empty, and it still gives cluster_used a valid size.
    layout.highest_cluster = static_cast<uint32_t>(std::max<uint64_t>(highest, 1));
}

std::array<uint8_t, 32> make_entry(const fat_node& node, uint32_t first_cluster)
{
    entry_fields fields;
    std::copy(node.name.begin(), node.name.end(), fields.name_ext.begin());
    // The extension follows the name directly, without a dot; both are already padded with spaces.
    std::copy(node.ext.begin(), node.ext.end(), fields.name_ext.begin() + entry_name_size);
    fields.attr = node.attr;
    fields.write_time = entry_time;
    fields.write_date = entry_date;
    // The high word is 0 below FAT32, whose clusters need it.
    fields.first_cluster = first_cluster;
    // FAT keeps the size of a directory as 0; its length follows from its cluster chain.
    fields.file_size = node.is_directory() ? 0 : node.file_size;
    std::array<uint8_t, 32> entry{};
    write_entry(entry, fields);
    return entry;
}

std::array<uint8_t, 32> make_dot_entry(bool dot_dot, uint32_t cluster)
{
    // The dots are put in by hand because make_node splits at the last dot: "." would come out
    // blank and ".." as a single dot.
    fat_node dot = make_node("", directory_attr);
    dot.name[0] = '.';
    if (dot_dot) {
        dot.name[1] = '.';
    }
    return make_entry(dot, cluster);
}

// What the passes of one build share. bytes is the whole image, while fat is a single working FAT
// that write_fats later copies out. cluster_used is indexed by cluster number up to
// highest_cluster. chains is keyed by node address, so the tree must not change or move during the
// build, and geometry is a reference that has to outlive the state.
struct build_state {
    const fat_geometry& geometry;
    fat_layout layout{};
    std::vector<uint8_t> bytes{};
    std::vector<uint8_t> fat{};
    std::vector<bool> cluster_used{};
    // The lowest cluster that may still be free. It moves only forward, which works because a
    // build never gives a cluster back.
    uint32_t next_free = 2;
    std::unordered_map<const fat_node*, std::vector<uint32_t>> chains{};
    build_problem problem = build_problem::none;
    std::string words{};
};

// Keeps why the build stopped; false, for the step to hand back.
bool refuse(build_state& state, build_problem problem, std::string words)
{
    state.problem = problem;
    state.words = std::move(words);
    return false;
}

uint32_t slots_of(const fat_node& directory, bool is_root)
{
    // The 2 stands for "." and "..", which the root doesn't have.
    return static_cast<uint32_t>((is_root ? 0 : 2) + directory.children.size() + directory.raw_entries.size());
}

uint32_t clusters_wanted(const build_state& state, const fat_node& node, bool is_root)
{
    const uint32_t cluster_bytes = cluster_bytes_of(state.geometry);
    if (!node.is_directory()) {
        // Rounds up in 64 bits, since a size near 4 GiB plus a cluster would overflow 32. With
        // clusters of 2,048 bytes, 2,049 bytes take two clusters and an empty file takes none.
        return static_cast<uint32_t>((uint64_t{node.file_size} + cluster_bytes - 1) / cluster_bytes);
    }
    // Not zero, because layout_of refuses sectors under 64 bytes.
    const uint32_t slots_per_cluster = cluster_bytes / entry_bytes;
    const uint32_t needed = (slots_of(node, is_root) + slots_per_cluster - 1) / slots_per_cluster;
    // Unlike a file, a directory gets at least one cluster even when empty. directory_clusters can
    // ask for more than the entries need, but not for fewer. With 64 slots a cluster, a
    // subdirectory of 63 children has 65 slots with its dot entries and takes two.
    return std::max({needed, uint32_t{node.directory_clusters}, uint32_t{1}});
}

std::string name_text(const fat_node& node)
{
    std::string text(node.name.begin(), node.name.end());
    // For an all-blank field the search returns npos, and npos + 1 is 0, so the whole text is
    // erased.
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
        // The range check must come before the lookup below, because cluster_used ends at
        // highest_cluster.
        if (cluster < 2 || cluster > state.layout.highest_cluster) {
            return refuse(state, build_problem::cluster_outside,
                          "cluster " + std::to_string(cluster) + " of " + name_text(node) + " is outside 2.." +
                              std::to_string(state.layout.highest_cluster));
        }
        // Catches a cluster shared by two nodes as well as one listed twice in the same chain.
        if (state.cluster_used[cluster]) {
            return refuse(state, build_problem::cluster_twice, "cluster " + std::to_string(cluster) + " is used twice");
        }
        state.cluster_used[cluster] = true;
    }
    return true;
}

bool reserve_explicit(build_state& state, const fat_node& directory)
{
    // Goes through the whole tree below directory but not directory itself; build_image reserves
    // the root's clusters separately, on FAT32.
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
        return refuse(state, build_problem::data_area_full, "the data area is full");
    }
    // next_free stays on the cluster just taken; the loop above skips it on the next call, since
    // it is marked as used. With 3 placed by hand, successive calls give 2, 4, 5.
    cluster = state.next_free;
    state.cluster_used[cluster] = true;
    return true;
}

bool assign_chain(build_state& state, const fat_node& node, bool is_root)
{
    const uint32_t slots_per_cluster = cluster_bytes_of(state.geometry) / entry_bytes;
    // Clusters given by hand are taken as they are, and for a file their number isn't compared
    // with its size. A chain that doesn't match the size can be built this way.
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
        return refuse(state, build_problem::chain_too_short,
                      "the clusters given to " + (is_root ? std::string("the root") : name_text(node)) +
                          " can't hold its entries");
    }
    // Stored for empty files too, as an empty chain, so the at() lookups in the writing passes
    // find each node.
    state.chains[&node] = std::move(chain);
    return true;
}

// Second pass, depth-first pre-order: each node, then what it holds.
bool assign_chains(build_state& state, const fat_node& directory)
{
    // For a directory A holding B, followed by a file C, with one cluster each and none placed,
    // the chains are A 2, B 3 and C 4.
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
    // Goes to the working FAT only, so chains have to be written before write_fats makes the
    // copies.
    write_fat_chain(state.fat, state.layout.volume.fat_bits, chain);
}

uint32_t first_cluster_of(const build_state& state, const fat_node& node)
{
    const auto& chain = state.chains.at(&node);
    // An empty file has no chain, and 0 in its entry says so.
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
    // Subdirectories start with the two dot entries, in this order. parent_cluster is 0 when the
    // parent is the root, on FAT32 too, as FAT requires.
    if (!is_root) {
        append(make_dot_entry(false, own_cluster));
        append(make_dot_entry(true, parent_cluster));
    }
    for (const auto& child : directory.children) {
        append(make_entry(child, first_cluster_of(state, child)));
    }
    // Raw entries go in byte for byte after the children, with no check of their names or
    // clusters, so they can hold what a node can't express.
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
        // Clusters past the contents stay zero, and a zero first byte marks a free slot that ends
        // the directory.
        if (from >= contents.size()) {
            break;
        }
        const size_t count = std::min<size_t>(cluster_bytes, contents.size() - from);
        // Stays inside the image because chains hold clusters up to highest_cluster at most, which
        // the data area limits.
        const uint64_t to = cluster_first_sector(state.layout.volume, chain[i]) * state.geometry.bytes_per_sector;
        std::memcpy(state.bytes.data() + to, contents.data() + from, count);
    }
}

// Third pass: every subdirectory's slots into its clusters, every chain into the FAT.
void write_directory_tree(build_state& state, const fat_node& directory, uint32_t own_cluster)
{
    for (const auto& child : directory.children) {
        const auto& chain = state.chains.at(&child);
        // A file gets its chain and nothing more: its data clusters stay zero unless a patch fills
        // them.
        write_chain_to_fat(state, chain);
        if (!child.is_directory()) {
            continue;
        }
        const uint32_t child_cluster = chain.empty() ? 0 : chain.front();
        write_clusters(state, chain, directory_contents(state, child, false, child_cluster, own_cluster));
        // The child's cluster becomes the parent cluster for the level below and ends up in the
        // ".." entries there.
        write_directory_tree(state, child, child_cluster);
    }
}

void write_boot_fields(build_state& state, const fat_node& root)
{
    const fat_geometry& geometry = state.geometry;
    const uint8_t bits = state.layout.volume.fat_bits;
    // A copy, because the root's cluster is known only after allocation and the layout in state is
    // left as it was.
    boot_parameters fields = state.layout.fields;
    fields.root_cluster = bits == 32 ? first_cluster_of(state, root) : 0;
    boot_record record;
    record.drive_number = geometry.media == 0xF8 ? 0x80 : 0x00;  // BIOS drive number: hard disk or floppy
    record.volume_serial = geometry.volume_serial;
    record.volume_label = geometry.volume_label;
    // Chosen by the width the layout settled on, so it agrees with the entries even when the
    // geometry leaves the width open. Each string is padded to eight characters.
    const char* type = bits == 32 ? "FAT32   " : bits == 16 ? "FAT16   " : "FAT12   ";
    std::copy_n(type, file_system_type_size, record.file_system_type.begin());
    write_boot_sector(state.bytes, fields);
    write_boot_record(state.bytes, fields, record);
}

// FSInfo: the free count and the next free cluster, both exact, as a driver
// that has just unmounted the volume leaves them.
void write_free_space(build_state& state)
{
    const fat_geometry& geometry = state.geometry;
    // No FSInfo is written when the geometry names no sector for it, when the sector lies outside
    // the reserved area, where it would overwrite a FAT, or when sectors are too small to hold it.
    if (geometry.fsinfo_sector == 0 || geometry.fsinfo_sector >= geometry.reserved_sectors || geometry.bytes_per_sector < 512) {
        return;
    }
    uint32_t free_clusters = 0;
    // Stays at this value when no cluster is free; FSInfo uses it for "not known".
    uint32_t next_free = 0xFFFFFFFF;
    for (uint32_t cluster = 2; cluster <= state.layout.volume.cluster_count + 1; ++cluster) {
        // The first test keeps the lookup within cluster_used, which can end before the data area
        // does. Clusters above highest_cluster count as free.
        if (cluster <= state.layout.highest_cluster && state.cluster_used[cluster]) {
            continue;
        }
        ++free_clusters;
        next_free = std::min(next_free, cluster);
    }
    write_fsinfo(std::span(state.bytes).subspan(size_t{geometry.fsinfo_sector} * geometry.bytes_per_sector, fsinfo_field::end),
                 free_clusters, next_free);
}

// The backup boot sector and the backup FSInfo after it, as mkfs.fat writes them.
void write_backup_boot(build_state& state)
{
    const fat_geometry& geometry = state.geometry;
    // Both copied sectors must fit in the reserved area: with 32 reserved sectors, 30 is the last
    // place for the backup.
    if (geometry.backup_boot_sector == 0 || uint32_t{geometry.backup_boot_sector} + 2 > geometry.reserved_sectors) {
        return;
    }
    const size_t sector = geometry.bytes_per_sector;
    // Copies sectors 0 and 1 as they stand, so it must run after write_boot_fields and
    // write_free_space.
    std::memcpy(state.bytes.data() + geometry.backup_boot_sector * sector, state.bytes.data(), 2 * sector);
}

void write_fats(build_state& state, const fat_image& image)
{
    const fat_geometry& geometry = state.geometry;
    const uint64_t fat_bytes = uint64_t{state.layout.volume.fat_sectors} * geometry.bytes_per_sector;
    // Below FAT32 the copies are always alike. On FAT32 a flag can turn mirroring off, and the low
    // four bits then give the number of the active copy, from 0.
    const bool mirrored = state.layout.volume.fat_bits != 32 || (geometry.fat32_flags & fat32_mirroring_off) == 0;
    const int active = geometry.fat32_flags & 0x0F;
    // The first eight bytes, the two reserved entries on FAT32, are kept and the rest is zero, so
    // an inactive copy shows its clusters as free.
    std::vector<uint8_t> stale(state.fat.begin(), state.fat.begin() + std::min<size_t>(state.fat.size(), 8));
    stale.resize(state.fat.size(), 0);
    for (int copy = 0; copy < geometry.fat_count; ++copy) {
        // Each copy starts from a fresh vector, so a patch meant for one copy doesn't carry over
        // into the next.
        std::vector<uint8_t> fat = mirrored || copy == active || !image.stale_inactive_fats ? state.fat : stale;
        for (const fat_entry_patch& patch : image.fat_patches) {
            // A negative copy number applies the patch to all copies. build_image has already
            // checked that the entry lies within the FAT.
            if (patch.copy < 0 || patch.copy == copy) {
                set_fat_entry(fat, state.layout.volume.fat_bits, patch.cluster, patch.value);
            }
        }
        const uint64_t offset =
            (uint64_t{geometry.reserved_sectors} + uint64_t(copy) * state.layout.volume.fat_sectors) * geometry.bytes_per_sector;
        std::memcpy(state.bytes.data() + offset, fat.data(), fat_bytes);
    }
}

bool apply_patches(build_state& state, const fat_image& image)
{
    std::vector<uint8_t>& bytes = state.bytes;
    for (const auto& [offset, patch] : image.patches) {
        if (offset >= bytes.size()) {
            return refuse(state, build_problem::patch_outside,
                          "patch at " + std::to_string(offset) + " lies past the end of the image");
        }
        // A patch that starts inside the image but runs past its end is cut short; only one that
        // starts at or past the end is refused. Patches run in the order they were added, so where
        // two overlap the later one wins.
        const size_t count = std::min<size_t>(patch.size(), bytes.size() - offset);
        std::copy_n(patch.begin(), count, bytes.begin() + offset);
    }
    return true;
}

}  // namespace

fat_layout layout_of(const fat_geometry& geometry)
{
    fat_layout layout;
    // These checks protect the later arithmetic: sectors per cluster is a divisor, and 64 bytes a
    // sector leave room for at least two directory entries in a cluster.
    if (geometry.bytes_per_sector < 64 || geometry.sectors_per_cluster == 0 || geometry.fat_count == 0 ||
        geometry.reserved_sectors == 0) {
        return refused(std::move(layout), build_problem::geometry_unset,
                       "bytes per sector, sectors per cluster, FAT count and reserved sectors must be set");
    }
    if (geometry.fat_bits == 32 && geometry.root_entries != 0) {
        return refused(std::move(layout), build_problem::fat32_root_area,
                       "a FAT32 volume has no root directory area: root entries must be 0");
    }
    // A FAT size set by hand isn't checked against the cluster count. If it is too small,
    // fill_highest_cluster lowers the highest usable cluster instead.
    if (geometry.sectors_per_fat != 0) {
        if (!fill_data_area(geometry, geometry.sectors_per_fat, layout)) {
            return refused(std::move(layout), build_problem::volume_too_small,
                           "the FATs and the root directory don't fit the volume");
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
        // With n FAT sectors, the clusters left plus the two reserved entries must fit n sectors
        // of entries; solved for n, this gives the bound. For 100,000 sectors after the reserved
        // ones, one sector a cluster, 512-byte sectors and two FATs, it is 100,002 / 130 = 769,
        // and the search ends at 770.
        from = std::max<uint64_t>(1,
                                  (rest + 2 * geometry.sectors_per_cluster) /
                                      (entries_per_sector * geometry.sectors_per_cluster + geometry.fat_count));
    }
    const uint64_t last = geometry.fat_bits == 32 ? 0xFFFFFFFF : 0xFFFF;
    // The first size that fits is the smallest. Each extra FAT sector takes room from the data
    // area, so the need shrinks as the size grows. A floppy of 2,880 sectors with one reserved,
    // two FATs and 14 root sectors fails at 8 (4,277 bytes needed, 4,096 there) and ends at 9. The
    // 64-bit counter can pass the FAT32 limit without wrapping.
    for (uint64_t sectors = from; sectors <= last; ++sectors) {
        if (!fill_data_area(geometry, static_cast<uint32_t>(sectors), layout)) {
            // Larger FATs would leave even less room, so there is no point in going on.
            break;
        }
        if (sectors * geometry.bytes_per_sector >=
            fat_bytes_needed(layout.volume.fat_bits, layout.volume.cluster_count)) {
            fill_highest_cluster(geometry, layout);
            return layout;
        }
    }
    return refused(std::move(layout), build_problem::volume_too_small, "no FAT size fits the volume");
}

fat_image make_fat12(uint32_t total_sectors)
{
    fat_image image;
    image.geometry.total_sectors = total_sectors;
    image.geometry.fat_bits = 12;
    // Past floppy sizes the clusters grow until FAT12 by the count holds them.
    while (image.geometry.sectors_per_cluster < 128) {
        // Worked out again each round, since larger clusters change both the cluster count and the
        // FAT size. A layout that fails ends the loop, and build_image reports it later.
        const fat_layout layout = layout_of(image.geometry);
        if (!layout.ok() || standard_fat_bits(layout.volume.cluster_count) == 12) {
            break;
        }
        // The loop starts a round only below 128, so the doubled value still fits in eight bits.
        image.geometry.sectors_per_cluster = static_cast<uint8_t>(image.geometry.sectors_per_cluster * 2);
    }
    image.root = make_node("", directory_attr);
    return image;
}

fat_image make_fat16(uint32_t total_sectors)
{
    fat_image image;
    fat_geometry& geometry = image.geometry;
    geometry.total_sectors = total_sectors;
    geometry.reserved_sectors = 4;
    geometry.root_entries = 512;
    geometry.media = 0xF8;
    geometry.fat_bits = 16;
    geometry.sectors_per_track = 32;
    geometry.heads = 64;
    // About 16,000 clusters at most: a FAT of some 64 sectors.
    while (geometry.sectors_per_cluster < 64 && total_sectors / geometry.sectors_per_cluster > 16384) {
        // For example, 65,536 sectors at 2 a cluster make 32,768 clusters, so the size doubles to
        // 4 and gives 16,384. Growth stops at 64, so volumes over 1,048,576 sectors get more
        // clusters than that.
        geometry.sectors_per_cluster = static_cast<uint8_t>(geometry.sectors_per_cluster * 2);
    }
    image.root = make_node("", directory_attr);
    return image;
}

fat_image make_fat32(uint32_t total_sectors, uint8_t sectors_per_cluster)
{
    fat_image image;
    fat_geometry& geometry = image.geometry;
    geometry.total_sectors = total_sectors;
    geometry.sectors_per_cluster = sectors_per_cluster;
    geometry.reserved_sectors = 32;
    // Required: layout_of refuses a FAT32 geometry with root entries.
    geometry.root_entries = 0;
    geometry.media = 0xF8;
    // Fixes the width whatever the cluster count, so a small volume is FAT32 as well. The cluster
    // size is the caller's choice and isn't adjusted.
    geometry.fat_bits = 32;
    geometry.sectors_per_track = 63;
    geometry.heads = 255;
    image.root = make_node("", directory_attr);
    return image;
}

fat_node make_node(std::string_view name_dot_ext, uint8_t attr)
{
    fat_node node;
    node.name.fill(' ');
    node.ext.fill(' ');
    node.attr = attr;
    // Splits at the last dot, so "A.B.C" becomes the name "A.B" with extension "C". Parts too long
    // for their fields are cut, and case is kept as given.
    const size_t dot = name_dot_ext.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? name_dot_ext : name_dot_ext.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name_dot_ext.substr(dot + 1);
    std::copy_n(name.begin(), std::min(name.size(), node.name.size()), node.name.begin());
    std::copy_n(ext.begin(), std::min(ext.size(), node.ext.size()), node.ext.begin());
    return node;
}

fat_node& add_directory(fat_image& image, std::string_view path)
{
    // Missing parents are created on the way, and a node already there is returned as it is. An
    // empty path returns the root.
    return walk_path(image, path, true, directory_attr);
}

fat_node& add_file(fat_image& image, std::string_view path, uint32_t size)
{
    fat_node& node = walk_path(image, path, true, entry_attr::archive);
    // The root comes back when the path failed or was empty, and it must not be given a file size.
    // For a file that already exists, the size is replaced.
    if (&node != &image.root) {
        node.file_size = size;
    }
    return node;
}

fat_node& find_node(fat_image& image, std::string_view path)
{
    // The attribute 0 goes only into the node used for comparison, which looks at names alone.
    return walk_path(image, path, false, 0);
}

void place_chain(fat_image& image, std::string_view path, std::vector<uint32_t> clusters)
{
    fat_node& node = find_node(image, path);
    // The empty path is the one way to mean the root here. Without that test, a failed lookup,
    // which also returns the root, would move the root's chain.
    if (&node == &image.root && image.geometry.fat_bits == 32 && split_path(path).empty()) {
        node.clusters = std::move(clusters);
        return;
    }
    if (&node == &image.root) {
        // A problem already recorded by the lookup says more about the cause and is kept.
        if (image.problem == build_problem::none) {
            refuse(image, build_problem::root_area_clusters, "the root directory has no clusters");
        }
        return;
    }
    // The clusters are checked at build time, by reserve_clusters, because the geometry may still
    // change until then.
    node.clusters = std::move(clusters);
}

void add_raw_entry(fat_image& image, std::string_view directory_path, const std::array<uint8_t, 32>& entry)
{
    fat_node& directory = find_node(image, directory_path);
    if (!directory.is_directory()) {
        refuse(image, build_problem::not_a_directory, "not a directory: " + std::string(directory_path));
        return;
    }
    // After a failed lookup this is the root, but the image already carries the problem, so
    // build_image won't produce bytes from it.
    directory.raw_entries.push_back(entry);
}

std::array<uint8_t, 32> make_raw_entry(std::string_view name_ext, uint8_t attr, uint32_t first_cluster)
{
    entry_fields fields;
    fields.name_ext.fill(' ');
    // The name is taken as stored, eleven characters without a dot, such as "README  TXT";
    // make_node's splitting doesn't apply. Shorter names are padded with spaces.
    std::copy_n(name_ext.begin(), std::min(name_ext.size(), fields.name_ext.size()), fields.name_ext.begin());
    fields.attr = attr;
    fields.first_cluster = first_cluster;
    std::array<uint8_t, 32> entry{};
    write_entry(entry, fields);
    return entry;
}

void patch_bytes(fat_image& image, uint32_t offset, std::vector<uint8_t> bytes)
{
    // The offset counts in the finished image, and it is checked only when the image is built.
    image.patches.emplace_back(offset, std::move(bytes));
}

void patch_fat_entry(fat_image& image, uint32_t cluster, uint32_t value, int copy)
{
    image.fat_patches.push_back({cluster, value, copy});
}

built_image build_image(const fat_image& image)
{
    // A helper that failed has left the tree incomplete, so nothing is built from it.
    if (image.problem != build_problem::none) {
        return {{}, image.problem, image.words};
    }
    build_state state{.geometry = image.geometry, .layout = layout_of(image.geometry)};
    if (!state.layout.ok()) {
        return {{}, state.layout.problem, state.layout.words};
    }
    const uint8_t bits = state.layout.volume.fat_bits;
    const bool fat32 = bits == 32;
    for (const fat_entry_patch& patch : image.fat_patches) {
        const fat_entry_bytes place = fat_entry_place(bits, patch.cluster);
        // Tested here once, before anything is allocated, so that write_fats can set entries
        // without a check of its own.
        if (place.offset + place.size > uint64_t{state.layout.volume.fat_sectors} * image.geometry.bytes_per_sector) {
            return {{},
                    build_problem::fat_patch_outside,
                    "the FAT has no entry for cluster " + std::to_string(patch.cluster)};
        }
    }
    if (!fat32 && !image.root.clusters.empty()) {
        return {{}, build_problem::root_area_clusters, "the root directory has no clusters"};
    }
    // On FAT12 and FAT16 the root has a fixed area before the data. More entries than it holds
    // would run into the first clusters when the root is copied below.
    if (!fat32 && slots_of(image.root, true) > image.geometry.root_entries) {
        return {{},
                build_problem::root_area_full,
                "the root directory holds " + std::to_string(image.geometry.root_entries) + " entries, not " +
                    std::to_string(slots_of(image.root, true))};
    }
    const fat_geometry& geometry = image.geometry;
    state.bytes.assign(size_t{geometry.total_sectors} * geometry.bytes_per_sector, 0);
    state.fat.assign(size_t{state.layout.volume.fat_sectors} * geometry.bytes_per_sector, 0);
    // One more than the highest cluster, because the vector is indexed by cluster number and
    // entries 0 and 1 go unused.
    state.cluster_used.assign(size_t{state.layout.highest_cluster} + 1, false);
    // The FAT32 root takes its clusters first, so it starts at cluster 2 unless placed.
    if (!reserve_explicit(state, image.root) || (fat32 && !reserve_clusters(state, image.root)) ||
        (fat32 && !assign_chain(state, image.root, true)) || !assign_chains(state, image.root)) {
        // The steps above run from left to right and stop at the first failure. All placed
        // clusters, the root's included, are reserved before any is handed out; otherwise a free
        // pick could take one that a later node asks for.
        return {{}, state.problem, std::move(state.words)};
    }

    write_reserved_fat_entries(state.fat, bits, geometry.media);
    // Passing 0 as the root's cluster puts 0 in the ".." entries of its direct subdirectories.
    write_directory_tree(state, image.root, 0);
    const auto root = directory_contents(state, image.root, true, 0, 0);
    if (fat32) {
        write_chain_to_fat(state, state.chains.at(&image.root));
        write_clusters(state, state.chains.at(&image.root), root);
    } else if (!root.empty()) {  // an empty root has no bytes to copy (and its data() may be null)
        std::memcpy(state.bytes.data() + size_t{state.layout.volume.root_start} * geometry.bytes_per_sector, root.data(),
                    root.size());
    }
    // The working FAT has to be complete here, with the reserved entries and all chains, since the
    // copies are made from it.
    write_fats(state, image);
    write_boot_fields(state, image.root);
    if (fat32) {
        write_free_space(state);
        write_backup_boot(state);
    }

    // Comes last so that a patch to the boot sector isn't overwritten, nor carried into its
    // backup.
    if (!apply_patches(state, image)) {
        return {{}, state.problem, std::move(state.words)};
    }
    return {std::move(state.bytes), build_problem::none, {}};
}

uint32_t cluster_offset(const fat_image& image, uint32_t cluster)
{
    const fat_layout layout = layout_of(image.geometry);
    // 0 means failure and can't be mistaken for a cluster, because the reserved sectors come
    // first.
    if (!layout.ok() || cluster < 2) {
        return 0;
    }
    return static_cast<uint32_t>(cluster_first_sector(layout.volume, cluster) * image.geometry.bytes_per_sector);
}

uint32_t fat_offset(const fat_image& image, int copy)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.ok()) {
        return 0;
    }
    // The copies follow each other right after the reserved sectors: with 4 reserved, 64 sectors a
    // FAT and 512-byte sectors, copy 1 starts at 68 * 512 = 34,816. copy isn't checked against the
    // FAT count.
    return static_cast<uint32_t>(
        (uint64_t{image.geometry.reserved_sectors} + static_cast<uint64_t>(copy) * layout.volume.fat_sectors) *
        image.geometry.bytes_per_sector);
}

uint32_t root_offset(const fat_image& image)
{
    const fat_layout layout = layout_of(image.geometry);
    if (!layout.ok()) {
        return 0;
    }
    if (layout.volume.fat_bits != 32) {
        return static_cast<uint32_t>(layout.volume.root_start * image.geometry.bytes_per_sector);
    }
    if (!image.root.clusters.empty()) {
        return cluster_offset(image, image.root.clusters.front());
    }
    // The root takes the lowest cluster that no placed chain holds.
    std::vector<uint32_t> placed;
    // Visits the tree with a stack instead of recursion. The order doesn't matter, since only the
    // set of placed clusters is needed.
    std::vector<const fat_node*> pending{&image.root};
    while (!pending.empty()) {
        const fat_node* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->children) {
            placed.insert(placed.end(), child.clusters.begin(), child.clusters.end());
            pending.push_back(&child);
        }
    }
    // Has to agree with take_free_cluster, which gives the root its first cluster before any other
    // node: with 2, 3 and 5 placed, both arrive at 4.
    uint32_t cluster = 2;
    while (std::find(placed.begin(), placed.end(), cluster) != placed.end()) {
        ++cluster;
    }
    return cluster_offset(image, cluster);
}
