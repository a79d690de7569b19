// Telling the user that an image, or the partition a volume lies in, ends
// before the volume does, and that a scan's room ran out.
#include "driver/short_image.hpp"

std::string grouped_number(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
    // gets one at 4, then one at 1. Stopping at 3 keeps 123 from starting with a comma.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

std::string short_volume_text(const dos_drive& mapped, uint64_t volume_sectors)
{
    // Without a sector count there is nothing to compare, and a sector size of 0 would divide by
    // zero below.
    if (volume_sectors == 0 || mapped.sector_size == 0)
        return {};
    // The division rounds down, so a last sector that is only partly there counts as absent.
    const uint64_t present = volume_size(mapped) / mapped.sector_size;
    if (present >= volume_sectors)
        return {};
    // The partition is the bound when it ends no later than the image.
    const uint64_t source_bytes = mapped.source->size_bytes();
    // The offset is compared first because the subtraction is unsigned and would wrap for a
    // partition that starts past the image's end. A tie goes to the partition: 800 bytes at offset
    // 200 of a 1,000-byte image count as the partition's end.
    const bool partition_ends = mapped.volume_bytes && mapped.volume_offset <= source_bytes &&
        *mapped.volume_bytes <= source_bytes - mapped.volume_offset;
    return std::string(partition_ends ? "the partition" : "the image") + " ends at sector " + grouped_number(present) +
        " of " + grouped_number(volume_sectors);
}

namespace {

void note_short_image(const dos_state& dos, uint8_t drive, const volume_state& volume, scan_notes& told,
                      std::string& messages)
{
    // The range test has to come first, since the next one indexes drives with the same number.
    if (drive >= dos.drives.size() || !dos.drives[drive] || (told.short_images >> drive & 1u))
        return;
    const std::string text = short_volume_text(*dos.drives[drive], total_sectors(volume));
    if (text.empty())
        return;
    // The bit is set only when a note is written, so a drive that had nothing to tell can still
    // get its note after a later scan.
    told.short_images |= 1u << drive;
    messages += "dbtree: " + std::string(1, static_cast<char>('A' + drive)) + ": " + text +
        "; what lies past it shows empty\n";
}

void note_cut_scan(const dos_state& dos, uint8_t drive, const tree_scan& scan, const scan_options& options,
                   scan_notes& told, std::string& messages)
{
    const uint32_t cut = scan.directories_cut;
    // A scan that cut nothing leaves the bit clear too, so the first scan that does cut
    // directories is the one reported.
    if (cut == 0 || drive >= dos.drives.size() || (told.cut_scans >> drive & 1u))
        return;
    told.cut_scans |= 1u << drive;
    messages += "dbtree: " + std::string(1, static_cast<char>('A' + drive)) + ": " + grouped_number(cut) +
        (cut == 1 ? " directory is" : " directories are") + " read only in part: the scan's room of " +
        grouped_number(options.arena_limit) + " bytes is full; what lies past shows empty\n";
}

}  // namespace

void note_scan(const dos_state& dos, uint8_t drive, const volume_state& volume, const tree_scan& scan,
               const scan_options& options, scan_notes& told, std::string& messages)
{
    // Each note has its own bit mask, so one already given doesn't silence the other; when both
    // are due, the short image comes first in messages.
    note_short_image(dos, drive, volume, told, messages);
    note_cut_scan(dos, drive, scan, options, told, messages);
}
