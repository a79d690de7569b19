// The drive table and the four DOS services over it: absolute read, get and
// select the current drive, and change directory.
#include "dos/dos_services.hpp"

#include <algorithm>

#include "dos/dos_paths.hpp"
#include "fat/boot_sector.hpp"

namespace {

// Each read service first records the call and the drive asked for, then looks the drive up,
// applies the refusals of its own read form, and hands the rest to one shared bounds-checked read.
// That order means refused calls are logged too. Mapping a drive reads its boot sector once and
// keeps the sector size, sector count and FAT32 flag in the slot, so later reads rely on those
// stored values. Selecting a drive and changing directory alter the same state only after their
// checks succeed.
constexpr size_t drive_count = std::tuple_size_v<decltype(dos_state::drives)>;

// The sizes DOS and the FAT standard allow for a sector; anything else in the
// boot sector is a damaged or foreign volume, read as 512-byte sectors.
bool is_sector_size(uint16_t value)
{
    // 0 is refused as well: with a sector size of 0 every byte count would be 0 and each read
    // would pass the range checks.
    return value == 128 || value == 256 || value == 512 || value == 1024 || value == 2048 || value == 4096;
}

// The start of the boot sector, as far as the source holds it: the fields
// past its end read as 0.
boot_parameters boot_sector_fields(const sector_source& source, uint64_t volume_offset)
{
    std::array<uint8_t, fat32_field::end> start{};  // the BIOS parameter block and FAT32's fields
    // Without this test the unsigned subtraction below would wrap to a huge length. An offset
    // equal to the size passes and leaves 0 bytes available.
    if (volume_offset > source.size_bytes())
        return {};
    const uint64_t available = std::min<uint64_t>(source.size_bytes() - volume_offset, start.size());
    if (!source.read_at(volume_offset, std::span(start).first(static_cast<size_t>(available))))
        return {};
    return read_boot_parameters(std::span(start).first(static_cast<size_t>(available)));
}

// The pointer leads into the table itself, so changes made through it persist; null stands for a
// number out of range or an empty slot.
dos_drive* mapped_drive(dos_state& dos, uint8_t drive)
{
    if (drive >= drive_count || !dos.drives[drive])
        return nullptr;
    return &*dos.drives[drive];
}

disk_result read_sectors(const dos_drive* mapped, uint32_t first_sector, uint16_t count, std::span<uint8_t> destination)
{
    if (!mapped)
        return {false, error_general_failure};
    const uint64_t byte_count = uint64_t{count} * mapped->sector_size;
    if (byte_count > destination.size())
        return {false, error_general_failure};
    // Tested before the range, so an empty read succeeds even at a sector past the end, though not
    // on an unmapped drive.
    if (count == 0)
        return {true, 0};
    // Every sector asked for must lie wholly inside the source and the
    // partition; a partial last sector counts as missing, as a short disk would report it.
    const uint64_t end_in_volume = (uint64_t{first_sector} + count) * mapped->sector_size;
    if (end_in_volume > volume_size(*mapped))
        return {false, error_sector_not_found};
    const uint64_t start = mapped->volume_offset + uint64_t{first_sector} * mapped->sector_size;
    if (!mapped->source->read_at(start, destination.first(static_cast<size_t>(byte_count))))
        return {false, error_general_failure};
    return {true, 0};
}

}  // namespace

bool memory_source::read_at(uint64_t offset, std::span<uint8_t> into) const
{
    // Compared by subtraction, since offset plus length could wrap; the first test keeps the
    // subtraction from going below 0.
    if (offset > bytes.size() || into.size() > bytes.size() - offset)
        return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

void map_drive(dos_state& dos, uint8_t drive, std::shared_ptr<const sector_source> source, uint64_t volume_offset)
{
    map_drive(dos, drive, std::move(source), volume_extent{.offset = volume_offset, .bytes = {}, .source_name = {}});
}

void map_drive(dos_state& dos, uint8_t drive, std::shared_ptr<const sector_source> source, const volume_extent& extent)
{
    // A bad number or null source leaves the slot as it was.
    if (drive >= drive_count || !source)
        return;
    // Must come before source is moved into the slot below.
    const boot_parameters boot = boot_sector_fields(*source, extent.offset);
    const bool sound_size = is_sector_size(boot.bytes_per_sector);
    // Replaces the whole slot, so remapping a drive also returns it to its root directory.
    dos.drives[drive] = dos_drive{.source = std::move(source),
                                  .volume_offset = extent.offset,
                                  .volume_bytes = extent.bytes,
                                  .sector_size = sound_size ? boot.bytes_per_sector : uint16_t{512},
                                  .total_sectors = sound_size ? boot.total_sectors() : 0,
                                  .source_name = extent.source_name,
                                  .fat32 = has_fat_geometry(boot) && boot.fat32(),
                                  .current_directory = "\\",
                                  .content = extent.content};
}

uint64_t volume_size(const dos_drive& drive)
{
    const uint64_t source_size = drive.source->size_bytes();
    if (drive.volume_offset > source_size)
        return 0;
    // The smaller bound wins: at offset 4,000 in a source of 10,000 bytes, a partition of 8,000
    // bytes spans 6,000.
    return std::min(source_size - drive.volume_offset, drive.volume_bytes.value_or(UINT64_MAX));
}

disk_result absolute_read(dos_state& dos, uint8_t drive, uint16_t count, uint16_t first_sector,
                          std::span<uint8_t> destination)
{
    if (dos.record_calls)
        dos.read_log.push_back({drive, first_sector, count, read_form::old_16bit});
    dos.reading_drive = drive;
    const dos_drive* mapped = mapped_drive(dos, drive);
    if (mapped && mapped->fat32)
        return {false, error_fat32_drive};
    // Refuses the whole volume, even for sector 0: a count of 65,535 passes, 65,536 fails. An
    // unknown count of 0 passes, and an unmapped drive goes on to fail in read_sectors.
    if (mapped && mapped->total_sectors > 0xFFFF)
        return {false, error_volume_too_large};
    return read_sectors(mapped, first_sector, count, destination);
}

disk_result absolute_read_large(dos_state& dos, uint8_t drive, const disk_packet& packet)
{
    if (dos.record_calls)
        dos.read_log.push_back({drive, packet.first_sector, packet.count, read_form::large_packet});
    dos.reading_drive = drive;
    const dos_drive* mapped = mapped_drive(dos, drive);
    if (mapped && mapped->fat32)
        return {false, error_fat32_drive};
    return read_sectors(mapped, packet.first_sector, packet.count, packet.buffer);
}

disk_result extended_absolute_read(dos_state& dos, const extended_read_call& call, const disk_packet& packet)
{
    // DL 3 gives drive 2, which is C. DL 0 takes the current drive, so the log holds the resolved
    // number.
    const uint8_t drive = call.dl == 0 ? dos.current_drive : static_cast<uint8_t>(call.dl - 1);
    if (dos.record_calls)
        dos.read_log.push_back({drive, packet.first_sector, packet.count, read_form::fat32_extended});
    dos.reading_drive = drive;
    // Checked before SI and the drive, so a call wrong in several ways reports this error.
    if (call.cx != 0xFFFF)
        return {false, error_invalid_parameter};
    if ((call.si & extended_write_flag) != 0)
        return {false, error_write_protected};
    return read_sectors(mapped_drive(dos, drive), packet.first_sector, packet.count, packet.buffer);
}

std::optional<drive_sectors> drive_sectors_of(const dos_state& dos, uint8_t drive, read_form form)
{
    if (drive >= drive_count || !dos.drives[drive] || form == read_form::old_16bit)
        return std::nullopt;
    const dos_drive& mapped = *dos.drives[drive];
    if (form == read_form::large_packet && mapped.fat32)
        return std::nullopt;
    // volume_size's bytes, worked out here so that the read forms keep their own inline.
    const uint64_t source_size = mapped.source->size_bytes();
    const uint64_t bytes = mapped.volume_offset > source_size
                               ? 0
                               : std::min(source_size - mapped.volume_offset, mapped.volume_bytes.value_or(UINT64_MAX));
    // The view borrows the source pointer and copies the bounds, so it neither keeps the source
    // alive nor follows a later remapping.
    return drive_sectors{mapped.source.get(), mapped.volume_offset, bytes, mapped.sector_size, drive, form};
}

uint8_t get_current_drive(const dos_state& dos)
{
    return dos.current_drive;
}

void select_drive(dos_state& dos, uint8_t drive)
{
    if (mapped_drive(dos, drive))
        dos.current_drive = drive;
}

bool change_directory(dos_state& dos, std::string_view path)
{
    if (dos.record_calls)
        dos.change_directory_log.emplace_back(path);
    dos_drive* current = mapped_drive(dos, dos.current_drive);
    // The current drive can be unmapped: its initial value is set without a check.
    if (!current)
        return false;
    std::optional<std::string> canonical = resolve_directory(*current, path);
    if (!canonical)
        return false;
    // Stored per drive, so selecting another drive and coming back finds the same directory.
    current->current_directory = std::move(*canonical);
    return true;
}
