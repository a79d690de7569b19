// The probe behind "an NTFS volume, not FAT": the volume's first MiB read
// through its sector source (so a container's virtual disk is probed, not
// the container) into a sparse memory file of the volume's size, which
// libblkid then reads as it would a device.
#include "host/media/content_probe.hpp"
#include "driver/shell_word.hpp"

#include <blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t probed_bytes = 1 << 20;  // every superblock told here lies in the first MiB

struct archive_signature {
    std::string_view magic;
    const char* found;
    const char* summary;
    const char* command;  // "zcat": "zcat FILE > disk.img"; else a command that unpacks FILE
    bool stream = true;   // one compressed stream, decompressed to standard output
};

using namespace std::string_view_literals;
constexpr archive_signature archives[] = {
    {"\x1f\x8b"sv, "gzip", "gzip-compressed", "zcat"},
    {"\xfd" "7zXZ\0"sv, "xz", "xz-compressed", "xzcat"},
    {"\x28\xb5\x2f\xfd"sv, "zstd", "zstd-compressed", "zstdcat"},
    {"BZh"sv, "bzip2", "bzip2-compressed", "bzcat"},
    {"PK\x03\x04"sv, "zip", "a zip archive", "unzip", false},
    {"7z\xbc\xaf\x27\x1c"sv, "7z", "a 7z archive", "7z x", false},
};

struct file_system_words {
    std::string_view type;  // libblkid's name
    const char* found;
    const char* summary;
};

constexpr file_system_words file_systems[] = {
    {"ntfs", "ntfs", "an NTFS volume"},
    {"exfat", "exfat", "an exFAT volume"},
    {"ext2", "ext2", "an ext2 volume"},
    {"ext3", "ext3", "an ext3 volume"},
    {"ext4", "ext4", "an ext4 volume"},
    {"iso9660", "iso9660", "an ISO 9660 volume (a CD or DVD image)"},
    {"udf", "udf", "a UDF volume (a DVD image)"},
    {"hfsplus", "hfsplus", "an HFS+ volume"},
    {"hfs", "hfs", "an HFS volume"},
    {"apfs", "apfs", "an APFS volume"},
    {"xfs", "xfs", "an XFS volume"},
    {"btrfs", "btrfs", "a Btrfs volume"},
    {"crypto_LUKS", "luks", "a LUKS-encrypted volume"},
    {"swap", "swap", "a Linux swap area"},
    {"squashfs", "squashfs", "a SquashFS image"},
    {"LVM2_member", "lvm", "an LVM physical volume"},
    {"linux_raid_member", "raid", "a Linux RAID member"},
};


content_finding about_file(const std::string& found, const std::string& summary, const std::string& name)
{
    return {.found = found, .summary = summary, .reason = name + " is " + summary, .about_file = true};
}

std::optional<content_finding> archive_finding(std::span<const uint8_t> head, const std::string& name)
{
    for (const archive_signature& archive : archives) {
        if (head.size() < archive.magic.size() ||
            !std::equal(archive.magic.begin(), archive.magic.end(), head.begin(),
                        [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }))
            continue;
        const std::string file = shell_word(name);
        const std::string advice = archive.stream
            ? "decompress it first (" + std::string(archive.command) + " " + file + " > disk.img)"
            : "unpack it first (" + std::string(archive.command) + " " + file + ")";
        return about_file(archive.found, std::string(archive.summary) + ": " + advice, name);
    }
    return std::nullopt;
}

content_finding volume_finding(const std::string& found, const std::string& summary)
{
    return {.found = found, .summary = summary, .reason = summary + ", not FAT; DOS can't read it"};
}

// A descriptor closed when it goes.
struct owned_descriptor {
    int descriptor;
    explicit owned_descriptor(int open_descriptor) : descriptor(open_descriptor) {}
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// libblkid's name for the file system of the bytes: head at the start of a
// volume of volume_bytes. Empty when it finds none, or more than one.
std::string blkid_type(std::span<const uint8_t> head, uint64_t volume_bytes)
{
    const owned_descriptor memory(::memfd_create("dbtree-probe", MFD_CLOEXEC));
    if (memory.descriptor < 0 || ::ftruncate(memory.descriptor, static_cast<off_t>(volume_bytes)) != 0 ||
        ::pwrite(memory.descriptor, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return {};
    blkid_probe probe = blkid_new_probe();
    if (!probe)
        return {};
    std::string type;
    if (blkid_probe_set_device(probe, memory.descriptor, 0, static_cast<blkid_loff_t>(volume_bytes)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
        blkid_probe_enable_partitions(probe, 0);
        const char* value = nullptr;
        if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value)
            type = value;
    }
    blkid_free_probe(probe);
    return type;
}

}  // namespace

std::optional<content_finding> probe_content(const sector_source& source, uint64_t offset,
                                             std::optional<uint64_t> bytes, const std::string& name)
{
    const uint64_t source_size = source.size_bytes();
    if (offset == 0 && source_size == 0)
        return about_file("empty", "empty (0 bytes)", name);
    if (offset >= source_size)
        return std::nullopt;
    const uint64_t volume_bytes = std::min(source_size - offset, bytes.value_or(UINT64_MAX));
    std::vector<uint8_t> head(static_cast<size_t>(std::min(volume_bytes, probed_bytes)));
    if (head.empty() || !source.read_at(offset, head))
        return std::nullopt;
    if (offset == 0)
        if (std::optional<content_finding> archive = archive_finding(head, name))
            return archive;
    const std::string type = blkid_type(head, volume_bytes);
    // A FAT volume the reader refuses keeps the reader's own reason.
    if (type == "vfat" || type == "msdos")
        return std::nullopt;
    if (!type.empty()) {
        for (const file_system_words& words : file_systems)
            if (words.type == type)
                return volume_finding(words.found, words.summary);
        return volume_finding(type, "a volume of type " + type);
    }
    // A volume shorter than a sector keeps the read error it meets.
    if (head.size() >= 512 && std::all_of(head.begin(), head.begin() + 512, [](uint8_t byte) { return byte == 0; }))
        return content_finding{.found = "zeros",
                               .summary = "blank (its first sector is all zeros)",
                               .reason = "blank (its first sector is all zeros), not a FAT volume"};
    return std::nullopt;
}
