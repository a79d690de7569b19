// Telling the user that an image, or the partition a volume lies in, ends
// before the volume does, and that a scan's room ran out.
#include "driver/short_image.hpp"

std::string grouped_number(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

std::string short_volume_text(const dos_drive& mapped, uint64_t volume_sectors)
{
    if (volume_sectors == 0 || mapped.sector_size == 0)
        return {};
    const uint64_t present = volume_size(mapped) / mapped.sector_size;
    if (present >= volume_sectors)
        return {};
    // The partition is the bound when it ends no later than the image.
    const uint64_t source_bytes = mapped.source->size_bytes();
    const bool partition_ends = mapped.volume_bytes && mapped.volume_offset <= source_bytes &&
        *mapped.volume_bytes <= source_bytes - mapped.volume_offset;
    return std::string(partition_ends ? "the partition" : "the image") + " ends at sector " + grouped_number(present) +
        " of " + grouped_number(volume_sectors);
}

void note_short_image(program& p, std::string& messages)
{
    const uint8_t drive = p.browse.drive;
    if (drive >= p.dos.drives.size() || !p.dos.drives[drive] || (p.short_images_told >> drive & 1u))
        return;
    const std::string text = short_volume_text(*p.dos.drives[drive], total_sectors(p.volume));
    if (text.empty())
        return;
    p.short_images_told |= 1u << drive;
    messages += "dbtree: " + std::string(1, static_cast<char>('A' + drive)) + ": " + text +
        "; what lies past it shows empty\n";
}

void note_cut_scan(program& p, std::string& messages)
{
    const uint8_t drive = p.browse.drive;
    const uint32_t cut = p.scan.directories_cut;
    if (cut == 0 || drive >= p.dos.drives.size() || (p.cut_scans_told >> drive & 1u))
        return;
    p.cut_scans_told |= 1u << drive;
    messages += "dbtree: " + std::string(1, static_cast<char>('A' + drive)) + ": " + grouped_number(cut) +
        (cut == 1 ? " directory is" : " directories are") + " read only in part: the scan's room of " +
        grouped_number(p.scanning.arena_limit) + " bytes is full; what lies past shows empty\n";
}
