// Telling the user that an image ends before its volume does.
#include "driver/short_image.hpp"

std::string grouped_number(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

void note_short_image(program& p, std::string& messages)
{
    const uint8_t drive = p.browse.drive;
    if (drive >= p.dos.drives.size() || !p.dos.drives[drive] || (p.short_images_told >> drive & 1u))
        return;
    const dos_drive& mapped = *p.dos.drives[drive];
    const uint64_t volume_sectors = total_sectors(p.volume);
    const uint64_t source_bytes = mapped.source->size_bytes();
    if (volume_sectors == 0 || mapped.sector_size == 0 || source_bytes < mapped.volume_offset)
        return;
    const uint64_t present = (source_bytes - mapped.volume_offset) / mapped.sector_size;
    if (present >= volume_sectors)
        return;
    p.short_images_told |= 1u << drive;
    messages += "dbtree: " + std::string(1, static_cast<char>('A' + drive)) + ": the image ends at sector " +
        grouped_number(present) + " of " + grouped_number(volume_sectors) + "; what lies past it shows empty\n";
}
