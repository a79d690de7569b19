// The content probe run where a volume has no FAT boot sector.
#include "host/volume_findings.hpp"

#include <array>

#include "fat/boot_sector.hpp"
#include "host/media/content_probe.hpp"

namespace {

enum class fat_start {
    sound,    // a sound BPB, or a DOS 1 floppy (no BPB, the format told by its FAT's media byte)
    damaged,  // a FAT layout the reader may refuse, saying why
    none,     // no FAT boot sector, or no sector to read
};

fat_start fat_start_of(const sector_source& source, uint64_t offset)
{
    std::array<uint8_t, 512> boot{}, next{};
    const uint64_t size = source.size_bytes();
    if (offset > size || size - offset < boot.size() || !source.read_at(offset, boot))
        return fat_start::none;
    if (has_sound_bpb(boot))
        return fat_start::sound;
    if (size - offset >= boot.size() + next.size() && source.read_at(offset + boot.size(), next) &&
        recognise_dos1_floppy(boot, next))
        return fat_start::sound;
    return has_fat_geometry(read_boot_parameters(boot)) ? fat_start::damaged : fat_start::none;
}

}  // namespace

void find_disk_contents(opened_disk& disk)
{
    for (disk_volume& volume : disk.map.volumes) {
        if (volume.loss != volume_loss::none)
            continue;  // nothing of it on the disk to probe
        const volume_extent extent = volume_extent_of(disk, volume);
        const fat_start start = fat_start_of(*disk.source, extent.offset);
        if (start == fat_start::sound)
            continue;
        volume.content = probe_content(*disk.source, extent.offset, extent.bytes, disk.name);
        // A partition of a type DOS letters no more is blank: its type says enough.
        if (volume.content && volume.content->found == "zeros" && !volume.lettered_type)
            volume.content.reset();
        // A disk with no partition table is lettered only when it starts with a FAT boot sector.
        if (!volume.content && start == fat_start::none && volume.place == volume_place::whole_disk)
            volume.content = content_finding{.found = "unknown",
                                             .summary = "no boot sector of FAT or of any file system known",
                                             .reason = "not a FAT volume"};
        if (volume.content)
            volume.lettered_type = false;
    }
}

std::optional<content_finding> find_drive_content(const sector_source& source, uint64_t offset,
                                                  const std::string& name)
{
    if (fat_start_of(source, offset) == fat_start::sound)
        return std::nullopt;
    return probe_content(source, offset, std::nullopt, name);
}

std::vector<std::string> reasons_no_drive_is_fat(const dos_state& dos)
{
    std::vector<std::string> reasons;
    for (size_t drive = 0; drive < dos.drives.size(); ++drive) {
        if (!dos.drives[drive])
            continue;
        if (!dos.drives[drive]->content)
            return {};
        reasons.push_back("drive " + std::string(1, static_cast<char>('A' + drive)) + ": " +
                          dos.drives[drive]->content->reason);
    }
    return reasons;
}
