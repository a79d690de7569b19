// DOS's own small FAT12/FAT16 reader: just enough of the volume to find the
// directories of a path, whatever a damaged volume holds.
#include "dos/dos_paths.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using dos_name = std::array<uint8_t, 11>;  // name and extension, space-padded, as a directory entry holds them
using entry_bytes = std::array<uint8_t, 32>;

constexpr size_t entry_size = 32;
constexpr uint8_t attr_label = 0x08;  // also set in every long-name entry (0x0F)
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t slot_free_from_here = 0x00;
constexpr uint8_t slot_deleted = 0xE5;
constexpr uint8_t name_starts_e5 = 0x05;  // stands for a name whose first byte really is 0xE5

uint16_t load_le16(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t load_le32(std::span<const uint8_t> bytes, size_t offset)
{
    return uint32_t{load_le16(bytes, offset)} | uint32_t{load_le16(bytes, offset + 2)} << 16;
}

struct volume_layout {
    uint64_t bytes_per_sector = 512;
    uint64_t sectors_per_cluster = 1;
    uint64_t fat_start = 0;  // first sector of the first FAT, after the reserved sectors
    uint64_t fat_bytes = 0;  // one FAT copy
    uint64_t root_start = 0;
    uint64_t root_sectors = 0;
    uint64_t root_entries = 0;
    uint64_t first_data_sector = 0;  // cluster 2
    uint64_t cluster_count = 0;
    bool fat16 = false;
};

// Where a directory's slots lie: the fixed root area, or a chain of clusters.
struct directory_place {
    bool root = true;
    uint16_t first_cluster = 0;
};

// Bytes of the volume; false for any part outside the source.
bool read_volume_bytes(const dos_drive& drive, uint64_t offset, std::span<uint8_t> into)
{
    const uint64_t size = drive.source->size_bytes();
    if (drive.volume_offset > size)
        return false;
    const uint64_t volume_size = size - drive.volume_offset;
    if (offset > volume_size || into.size() > volume_size - offset)
        return false;
    return drive.source->read_at(drive.volume_offset + offset, into);
}

std::optional<volume_layout> read_layout(const dos_drive& drive)
{
    std::array<uint8_t, 36> boot{};  // the BIOS parameter block up to the 32-bit sector count
    if (!read_volume_bytes(drive, 0, boot))
        return std::nullopt;
    volume_layout layout;
    layout.bytes_per_sector = drive.sector_size;
    layout.sectors_per_cluster = boot[13];
    if (layout.sectors_per_cluster == 0)
        return std::nullopt;
    layout.fat_start = load_le16(boot, 14);
    const uint64_t fat_count = boot[16];
    layout.root_entries = load_le16(boot, 17);
    uint64_t total_sectors = load_le16(boot, 19);
    if (total_sectors == 0)  // volumes of 65,536 sectors and more keep the count at offset 32
        total_sectors = load_le32(boot, 32);
    const uint64_t sectors_per_fat = load_le16(boot, 22);
    layout.fat_bytes = sectors_per_fat * layout.bytes_per_sector;
    layout.root_start = layout.fat_start + fat_count * sectors_per_fat;
    layout.root_sectors = (layout.root_entries * entry_size + layout.bytes_per_sector - 1) / layout.bytes_per_sector;
    layout.first_data_sector = layout.root_start + layout.root_sectors;
    if (total_sectors > layout.first_data_sector)
        layout.cluster_count = (total_sectors - layout.first_data_sector) / layout.sectors_per_cluster;
    // The FAT standard's rule: the cluster count alone decides the entry width.
    layout.fat16 = layout.cluster_count >= 4085;
    return layout;
}

bool is_data_cluster(const volume_layout& layout, uint64_t cluster)
{
    return cluster >= 2 && cluster - 2 < layout.cluster_count;
}

// The cluster after this one in its chain; empty at the end of the chain and
// wherever the FAT can't be read or points outside the data area.
std::optional<uint16_t> next_cluster(const dos_drive& drive, const volume_layout& layout, uint16_t cluster)
{
    const uint64_t offset = layout.fat16 ? uint64_t{cluster} * 2 : uint64_t{cluster} + cluster / 2;
    std::array<uint8_t, 2> field{};
    if (offset + field.size() > layout.fat_bytes)
        return std::nullopt;
    if (!read_volume_bytes(drive, layout.fat_start * layout.bytes_per_sector + offset, field))
        return std::nullopt;
    uint16_t value = load_le16(field, 0);
    uint16_t first_reserved = 0xFFF7;  // the bad-cluster mark, then the end-of-chain marks
    if (!layout.fat16) {
        // Two 12-bit entries share three bytes; an odd cluster takes the high 12 bits.
        value = (cluster & 1) != 0 ? static_cast<uint16_t>(value >> 4) : static_cast<uint16_t>(value & 0x0FFF);
        first_reserved = 0x0FF7;
    }
    if (value >= first_reserved || !is_data_cluster(layout, value))
        return std::nullopt;
    return value;
}

enum class slot_verdict { keep_looking, found, end_of_directory };

slot_verdict check_slot(std::span<const uint8_t> slot, const dos_name& wanted, entry_bytes& found)
{
    if (slot[0] == slot_free_from_here)
        return slot_verdict::end_of_directory;
    if (slot[0] == slot_deleted || (slot[11] & attr_label) != 0)
        return slot_verdict::keep_looking;
    dos_name stored{};
    std::copy_n(slot.begin(), stored.size(), stored.begin());
    if (stored[0] == name_starts_e5)
        stored[0] = slot_deleted;
    if (stored != wanted)
        return slot_verdict::keep_looking;
    if ((slot[11] & attr_directory) == 0)
        return slot_verdict::end_of_directory;  // a file holds the name: no directory can
    std::copy_n(slot.begin(), found.size(), found.begin());
    return slot_verdict::found;
}

// Looks through the slots of sector_count sectors from first_sector on, at
// most slots_left of them.
slot_verdict search_sectors(const dos_drive& drive, const volume_layout& layout, uint64_t first_sector,
                            uint64_t sector_count, uint64_t& slots_left, const dos_name& wanted, entry_bytes& found)
{
    std::vector<uint8_t> sector(layout.bytes_per_sector);
    for (uint64_t index = 0; index < sector_count; ++index) {
        if (!read_volume_bytes(drive, (first_sector + index) * layout.bytes_per_sector, sector))
            return slot_verdict::end_of_directory;
        for (size_t offset = 0; offset + entry_size <= sector.size() && slots_left > 0; offset += entry_size) {
            --slots_left;
            const slot_verdict verdict =
                check_slot(std::span<const uint8_t>(sector).subspan(offset, entry_size), wanted, found);
            if (verdict != slot_verdict::keep_looking)
                return verdict;
        }
        if (slots_left == 0)
            return slot_verdict::end_of_directory;
    }
    return slot_verdict::keep_looking;
}

std::optional<entry_bytes> find_directory_entry(const dos_drive& drive, const volume_layout& layout,
                                                directory_place place, const dos_name& wanted)
{
    entry_bytes found{};
    if (place.root) {
        uint64_t slots_left = layout.root_entries;
        if (search_sectors(drive, layout, layout.root_start, layout.root_sectors, slots_left, wanted, found) ==
            slot_verdict::found)
            return found;
        return std::nullopt;
    }
    if (!is_data_cluster(layout, place.first_cluster))
        return std::nullopt;
    // A chain can't be longer than the data area; one that is loops, and ends here.
    std::optional<uint16_t> cluster = place.first_cluster;
    uint64_t slots_left = UINT64_MAX;
    for (uint64_t visited = 0; cluster && visited < layout.cluster_count; ++visited) {
        const uint64_t first_sector = layout.first_data_sector + (uint64_t{*cluster} - 2) * layout.sectors_per_cluster;
        const slot_verdict verdict =
            search_sectors(drive, layout, first_sector, layout.sectors_per_cluster, slots_left, wanted, found);
        if (verdict == slot_verdict::found)
            return found;
        if (verdict == slot_verdict::end_of_directory)
            return std::nullopt;
        cluster = next_cluster(drive, layout, *cluster);
    }
    return std::nullopt;
}

uint8_t upper_case(char c)
{
    const auto byte = static_cast<uint8_t>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

// "south" -> "SOUTH      ", "items.db" -> "ITEMS   DB "; empty for what no
// 8.3 name can hold.
std::optional<dos_name> to_dos_name(std::string_view component)
{
    const size_t dot = component.find('.');
    const std::string_view name = component.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    if (name.empty() || name.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos)
        return std::nullopt;
    dos_name result{};
    result.fill(' ');
    for (size_t index = 0; index < name.size(); ++index)
        result[index] = upper_case(name[index]);
    for (size_t index = 0; index < extension.size(); ++index)
        result[8 + index] = upper_case(extension[index]);
    return result;
}

// The entry's name as DOS shows it: "SOUTH", "OLD.DIR".
std::string displayed_name(const entry_bytes& entry)
{
    std::string name(entry.begin(), entry.begin() + 8);
    if (static_cast<uint8_t>(name[0]) == name_starts_e5)
        name[0] = static_cast<char>(slot_deleted);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string extension(entry.begin() + 8, entry.begin() + 11);
    extension.erase(extension.find_last_not_of(' ') + 1);
    if (!extension.empty())
        name += "." + extension;
    return name;
}

struct path_step {
    directory_place place;
    std::string name;
};

}  // namespace

std::optional<std::string> resolve_directory(const dos_drive& drive, std::string_view path)
{
    path = path.substr(0, path.find('\0'));  // DOS reads the path up to its terminator
    if (path.empty() || path[0] != '\\')
        return std::nullopt;
    if (path.size() == 1)
        return std::string("\\");
    const std::optional<volume_layout> layout = read_layout(drive);
    if (!layout)
        return std::nullopt;

    std::vector<path_step> steps;  // the directories entered so far, below the root
    std::string_view rest = path.substr(1);
    while (true) {
        const size_t separator = rest.find('\\');
        const std::string_view component = rest.substr(0, separator);
        if (component == "..") {
            if (steps.empty())
                return std::nullopt;  // the root has no parent
            steps.pop_back();
        } else if (component != ".") {
            const std::optional<dos_name> wanted = to_dos_name(component);
            if (!wanted)
                return std::nullopt;
            const directory_place here = steps.empty() ? directory_place{} : steps.back().place;
            const std::optional<entry_bytes> entry = find_directory_entry(drive, *layout, here, *wanted);
            if (!entry)
                return std::nullopt;
            const directory_place child{.root = false, .first_cluster = load_le16(*entry, 26)};
            steps.push_back({child, displayed_name(*entry)});
        }
        if (separator == std::string_view::npos)
            break;
        rest = rest.substr(separator + 1);
    }

    std::string canonical;
    for (const path_step& step : steps)
        canonical += "\\" + step.name;
    return canonical.empty() ? std::string("\\") : canonical;
}
