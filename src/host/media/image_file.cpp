// Image files and block devices, opened read only: the raw bytes, or the
// virtual disk of the container they hold.
#include "host/media/image_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "host/media/containers.hpp"

namespace {

// "cannot open 'disk.img': No such file or directory"
open_image_result failure(const std::string& path, int error_number)
{
    return {nullptr, image_problem::cannot_open, "cannot open '" + path + "': " + std::strerror(error_number), {}};
}

// Up to one sector from the start and from the end: where the signatures are.
bool read_ends(const file_source& file, std::vector<uint8_t>& head, std::vector<uint8_t>& tail)
{
    const uint64_t length = std::min<uint64_t>(file.size, 512);
    head.resize(static_cast<size_t>(length));
    tail.resize(static_cast<size_t>(length));
    return file.read_at(0, head) && file.read_at(file.size - length, tail);
}

// A fixed VHD is its disk and a footer sector; a file cut by less than a
// sector keeps the footer's start ("conectix", then version 1.0) that many
// bytes into its last sector. How far it was cut, when it was.
std::optional<size_t> vhd_footer_cut(std::span<const uint8_t> tail)
{
    constexpr std::string_view cookie = "conectix";
    constexpr std::array<uint8_t, 4> version{0x00, 0x01, 0x00, 0x00};
    constexpr size_t version_offset = 12;
    if (tail.size() < 512)
        return std::nullopt;
    for (size_t cut = 1; cut + cookie.size() <= tail.size(); ++cut) {
        const auto footer = tail.subspan(cut);
        if (!std::equal(cookie.begin(), cookie.end(), footer.begin(),
                        [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }))
            continue;
        if (footer.size() < version_offset + version.size() ||
            std::equal(version.begin(), version.end(), footer.begin() + version_offset))
            return cut;
    }
    return std::nullopt;
}

// The source for the file's bytes: the file itself when raw, else the
// virtual disk of the container it holds.
open_image_result open_container(const std::string& path, std::shared_ptr<file_source> file,
                                 std::span<const uint8_t> head, std::span<const uint8_t> tail)
{
    switch (detect_container(head, tail)) {
    case container_kind::raw:
        if (const std::optional<size_t> cut = vhd_footer_cut(tail))
            return refused(path + ": a truncated VHD image (its footer is cut short by " + std::to_string(*cut) +
                           (*cut == 1 ? " byte)" : " bytes)"));
        return {std::move(file), image_problem::none, {}, {}};
    case container_kind::vdi:
        return open_vdi_image(path, std::move(file));
    case container_kind::vhd:
    case container_kind::vhdx:
        file.reset();
        return open_vhd_image(path);
    case container_kind::vmdk:
        file.reset();
        return open_vmdk_image(path);
    case container_kind::qcow:
        file.reset();
        return open_qcow_image(path);
    case container_kind::ewf:
        file.reset();
        return open_ewf_image(path);
    case container_kind::ewf_logical:
        return refused(path + ": an EWF logical evidence file (L01); it holds files, not a disk");
    }
    return refused(path + ": unknown container");
}

}  // namespace

file_source::~file_source()
{
    ::close(descriptor);
}

bool file_source::read_at(uint64_t offset, std::span<uint8_t> into) const
{
    size_t done = 0;
    while (done < into.size()) {
        const uint64_t position = offset + done;
        if (position < offset || position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t got = ::pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an I/O error, or the file ended early (shrunk since it was opened)
        done += static_cast<size_t>(got);
    }
    return true;
}

std::unique_ptr<file_source> open_file_source(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<file_source>(descriptor, static_cast<uint64_t>(status.st_size));
}

container_kind detect_container(std::span<const uint8_t> head, std::span<const uint8_t> tail)
{
    const auto starts_with = [](std::span<const uint8_t> bytes, size_t at, std::string_view text) {
        return bytes.size() >= at + text.size() &&
            std::equal(text.begin(), text.end(), bytes.begin() + at,
                       [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
    };
    using namespace std::string_view_literals;
    if (starts_with(head, 0, "QFI\xfb"sv))
        return container_kind::qcow;
    if (starts_with(head, 0, "vhdxfile"sv))
        return container_kind::vhdx;
    if (starts_with(head, 0, "KDMV"sv) || starts_with(head, 0, "COWD"sv))
        return container_kind::vmdk;
    if (starts_with(head, 0, "EVF\x09\x0d\x0a\xff\x00"sv) || starts_with(head, 0, "EVF2\x0d\x0a\x81\x00"sv))
        return container_kind::ewf;
    if (starts_with(head, 0, "LVF\x09\x0d\x0a\xff\x00"sv) || starts_with(head, 0, "LEF2\x0d\x0a\x81\x00"sv))
        return container_kind::ewf_logical;
    // The VDI signature 0xBEDA107F, little-endian, after the 64-byte banner.
    if (starts_with(head, 0x40, "\x7f\x10\xda\xbe"sv))
        return container_kind::vdi;
    // A VHD's footer is its last sector; a dynamic one keeps a copy in its first.
    if (starts_with(tail, 0, "conectix"sv) || starts_with(head, 0, "conectix"sv))
        return container_kind::vhd;
    // A VMDK text descriptor begins with its own title line.
    constexpr std::string_view descriptor_title = "# disk descriptorfile";
    if (head.size() >= descriptor_title.size() &&
        std::equal(descriptor_title.begin(), descriptor_title.end(), head.begin(),
                   [](char c, uint8_t b) { return c == std::tolower(b); }))
        return container_kind::vmdk;
    return container_kind::raw;
}

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string path_beside(const std::string& directory, const std::string& name)
{
    if (name.starts_with('/'))
        return name;
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

open_image_result open_image_file(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO given by mistake from waiting for a writer; it
    // is cleared again once the file is known to be an image.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return failure(path, errno);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error_number = errno;
        ::close(descriptor);
        return failure(path, error_number);
    }
    uint64_t size = 0;
    if (S_ISREG(status.st_mode)) {
        size = static_cast<uint64_t>(status.st_size);
    } else if (S_ISBLK(status.st_mode)) {
        if (::ioctl(descriptor, BLKGETSIZE64, &size) != 0) {
            const int error_number = errno;
            ::close(descriptor);
            return failure(path, error_number);
        }
    } else {
        ::close(descriptor);
        if (S_ISDIR(status.st_mode))
            return failure(path, EISDIR);
        return {nullptr, image_problem::not_a_disk, path + ": not a regular file or block device", {}};
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error_number = errno;
        ::close(descriptor);
        return failure(path, error_number);
    }
    auto file = std::make_shared<file_source>(descriptor, size);
    std::vector<uint8_t> head, tail;
    if (!read_ends(*file, head, tail))
        return failure(path, EIO);
    open_image_result opened = open_container(path, std::move(file), head, tail);
    opened.identity = identity_from(status);
    return opened;
}
