// DOS's own small reader of a FAT volume: just enough of it to find the
// directories of a path, whatever a damaged volume holds. The format's rules
// (fields, layout, FAT entries, names) are src/fat's.
#include "dos/dos_paths.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fat/boot_sector.hpp"
#include "fat/directory_entries.hpp"
#include "fat/fat_entries.hpp"

namespace {

using entry_bytes = std::array<uint8_t, directory_entry_size>;

// Where a directory's slots lie: the fixed root area, or a chain of clusters.
struct directory_place {
    bool root = true;
    uint32_t first_cluster = 0;
};

// Bytes of the volume; false for any part outside the source.
bool read_volume_bytes(const dos_drive& drive, uint64_t offset, std::span<uint8_t> into)
{
    const uint64_t size = volume_size(drive);
    if (offset > size || into.size() > size - offset)
        return false;
    return drive.source->read_at(drive.volume_offset + offset, into);
}

std::optional<volume_layout> read_path_layout(const dos_drive& drive)
{
    std::array<uint8_t, fat32_field::end> boot{};  // the BIOS parameter block and FAT32's fields
    if (!read_volume_bytes(drive, 0, boot))
        return std::nullopt;
    boot_parameters fields = read_boot_parameters(boot);
    // A DOS 1.x floppy has no BPB: its FAT names the format.
    std::array<uint8_t, 3> sector_one{};
    if (!has_sound_bpb(boot) && read_volume_bytes(drive, 512, sector_one)) {
        if (const std::optional<boot_parameters> floppy = recognise_dos1_floppy(boot, sector_one);
            floppy && volume_size(drive) >= uint64_t{floppy->total_sectors()} * floppy->bytes_per_sector)
            fields = *floppy;
    }
    if (fields.sectors_per_cluster == 0)
        return std::nullopt;
    // DOS reads with the sector size it took when the drive was mapped.
    fields.bytes_per_sector = drive.sector_size;
    return layout_of_volume(fields);
}

// The cluster's entry, read from the FAT that is in use; empty past the
// FAT's end or where it can't be read.
std::optional<uint32_t> stored_entry(const dos_drive& drive, const volume_layout& layout, uint32_t cluster)
{
    const fat_entry_bytes place = fat_entry_place(layout.fat_bits, cluster);
    std::array<uint8_t, 4> field{};
    if (place.offset + place.size > uint64_t{layout.fat_sectors} * layout.bytes_per_sector)
        return std::nullopt;
    const uint64_t fat_start = layout.fat_start * layout.bytes_per_sector;
    if (!read_volume_bytes(drive, fat_start + place.offset, std::span(field).first(place.size)))
        return std::nullopt;
    return decode_fat_entry(layout.fat_bits, cluster, field.data());
}

enum class slot_verdict { keep_looking, found, end_of_directory };

// A search for the directory a path component names. The entry that holds
// the component's bytes as written ends it; short of that, the best match
// met first is taken when the directory ends.
struct directory_search {
    std::string_view wanted;
    name_match best_match = name_match::none;
    entry_bytes best{};
};

slot_verdict check_slot(std::span<const uint8_t> slot, directory_search& search)
{
    if (slot[0] == slot_free_from_here)
        return slot_verdict::end_of_directory;
    if (slot[0] == slot_deleted || is_label_or_long_name(slot[entry_field::attr]))
        return slot_verdict::keep_looking;
    const name_match match = component_match(search.wanted, slot.data());
    if (match == name_match::none)
        return slot_verdict::keep_looking;
    if (!is_directory_attr(slot[entry_field::attr]))
        // A file that holds the name: no directory after it can.
        return match == name_match::as_written ? slot_verdict::end_of_directory : slot_verdict::keep_looking;
    if (match > search.best_match) {
        search.best_match = match;
        std::copy_n(slot.begin(), search.best.size(), search.best.begin());
    }
    return match == name_match::as_written ? slot_verdict::found : slot_verdict::keep_looking;
}

// Looks through the slots of sector_count sectors from first_sector on, at
// most slots_left of them.
slot_verdict search_sectors(const dos_drive& drive, const volume_layout& layout, uint64_t first_sector,
                            uint64_t sector_count, uint64_t& slots_left, directory_search& search)
{
    std::vector<uint8_t> sector(layout.bytes_per_sector);
    for (uint64_t index = 0; index < sector_count; ++index) {
        if (!read_volume_bytes(drive, (first_sector + index) * layout.bytes_per_sector, sector))
            return slot_verdict::end_of_directory;
        for (size_t offset = 0; offset + directory_entry_size <= sector.size() && slots_left > 0;
             offset += directory_entry_size) {
            --slots_left;
            const slot_verdict verdict =
                check_slot(std::span<const uint8_t>(sector).subspan(offset, directory_entry_size), search);
            if (verdict != slot_verdict::keep_looking)
                return verdict;
        }
        if (slots_left == 0)
            return slot_verdict::end_of_directory;
    }
    return slot_verdict::keep_looking;
}

// The entry a search settled on, if any.
std::optional<entry_bytes> found_entry(const directory_search& search)
{
    if (search.best_match == name_match::none)
        return std::nullopt;
    return search.best;
}

std::optional<entry_bytes> find_directory_entry(const dos_drive& drive, const volume_layout& layout,
                                                directory_place place, std::string_view wanted)
{
    directory_search search{.wanted = wanted};
    // The FAT12/16 root area is one run of sectors that no chain follows;
    // every other directory, FAT32's root too, a chain of clusters.
    const bool root_area = place.root && layout.fat_bits != 32;
    uint32_t cluster = place.root ? layout.root_cluster : place.first_cluster;
    if (!root_area && !is_data_cluster(layout, cluster))
        return std::nullopt;
    uint64_t slots_left = root_area ? layout.root_entries : UINT64_MAX;
    // A chain can't be longer than the data area; one that is loops, and ends here.
    for (uint64_t visited = 0; root_area || visited < layout.cluster_count; ++visited) {
        const uint64_t first_sector = root_area ? layout.root_start : cluster_first_sector(layout, cluster);
        const uint64_t sectors = root_area ? layout.root_sectors : layout.sectors_per_cluster;
        const slot_verdict verdict = search_sectors(drive, layout, first_sector, sectors, slots_left, search);
        if (verdict != slot_verdict::keep_looking || root_area)
            return found_entry(search);
        const chain_link link = link_of_entry(layout, stored_entry(drive, layout, cluster));
        if (!link.goes_on())
            return found_entry(search);
        cluster = link.next;
    }
    return found_entry(search);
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
    const std::optional<volume_layout> layout = read_path_layout(drive);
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
            const directory_place here = steps.empty() ? directory_place{} : steps.back().place;
            const std::optional<entry_bytes> entry = find_directory_entry(drive, *layout, here, component);
            if (!entry)
                return std::nullopt;
            const directory_place child{.root = false,
                                        .first_cluster = entry_first_cluster(entry->data(), layout->fat_bits)};
            steps.push_back({child, reported_name(entry->data())});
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
