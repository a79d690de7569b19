// Virtual PC and Hyper-V disks (VHD fixed, dynamic and differencing; VHDX)
// through libvhdi. A differencing disk's parent is looked for where its
// parent locators point, then under its parent's name beside it, and taken
// only when its identifier is the one the child was made from. Once open,
// a disk is read through its own block table where that can be done
// (vhd_blocks, vhdx_blocks), the library answering for the rest.
#include <libvhdi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "fat/utf8.hpp"
#include "host/media/big_endian.hpp"
#include "host/media/containers.hpp"
#include "host/media/libyal.hpp"
#include "host/media/mapped_source.hpp"
#include "host/media/vhdx_tables.hpp"

namespace {

std::string take_reason(libvhdi_error_t*& error)
{
    return libyal::take_reason(error, libvhdi_error_backtrace_sprint, libvhdi_error_free);
}

using vhdi_file = libyal::owned_handle<libvhdi_file_t, libvhdi_error_t, libvhdi_file_close, libvhdi_file_free>;
using vhd_source =
    libyal::chain_source<vhdi_file, libvhdi_error_t, libvhdi_file_read_buffer_at_offset, libvhdi_error_free>;

// UTF-16LE up to its first NUL; a lone surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::span<const uint8_t> bytes)
{
    std::string out;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        uint32_t unit = bytes[at] | uint32_t{bytes[at + 1]} << 8;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size()) {
            const uint32_t low = bytes[at + 2] | uint32_t{bytes[at + 3]} << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

std::string last_component(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Where the parent locators of a differencing VHD say its parent is, in the
// order they are tried: relative paths first (they survive a move of both
// files), then the file names of absolute ones, which on this host can only
// be looked for beside the child.
std::vector<std::string> parent_locations(const std::string& path)
{
    std::vector<std::string> found;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return found;
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    file_source file(descriptor, end > 0 ? static_cast<uint64_t>(end) : 0);
    std::array<uint8_t, 512> footer{};
    std::array<uint8_t, 1024> header{};
    if (file.size < footer.size() || !file.read_at(file.size - footer.size(), footer))
        return found;
    const uint64_t header_offset = load_be64(footer, 0x10);
    if (header_offset > file.size || file.size - header_offset < header.size() || !file.read_at(header_offset, header))
        return found;
    std::vector<std::string> by_name;
    const std::string directory = directory_of(path);
    for (size_t entry = 0; entry < 8; ++entry) {
        const size_t at = 0x240 + entry * 24;
        const uint32_t code = load_be32(header, at);
        const uint32_t length = load_be32(header, at + 8);
        const uint64_t offset = load_be64(header, at + 16);
        if (code == 0 || length == 0 || length > 4096 || offset > file.size || file.size - offset < length)
            continue;
        std::vector<uint8_t> data(length);
        if (!file.read_at(offset, data))
            continue;
        if (code == 0x57327275) {  // "W2ru": a Windows path relative to the child, UTF-16LE
            std::string relative = utf16le_to_utf8(data);
            for (char& c : relative)
                if (c == '\\')
                    c = '/';
            while (relative.starts_with("./") || relative.starts_with("/"))
                relative.erase(0, relative.find('/') + 1);
            if (!relative.empty())
                found.push_back(path_beside(directory, relative));
        } else if (code == 0x57326B75) {  // "W2ku": an absolute Windows path, UTF-16LE
            by_name.push_back(path_beside(directory, last_component(utf16le_to_utf8(data))));
        } else if (code == 0x4D616358) {  // "MacX": a file URL, UTF-8
            std::string url(data.begin(), data.end());
            url = url.substr(0, url.find('\0'));
            for (const std::string_view scheme : {"file://localhost", "file://"})
                if (url.starts_with(scheme)) {
                    found.push_back(url.substr(scheme.size()));
                    break;
                }
        }
    }
    found.insert(found.end(), by_name.begin(), by_name.end());
    return found;
}

std::string parent_file_name(libvhdi_file_t* file)
{
    libvhdi_error_t* error = nullptr;
    size_t size = 0;
    if (libvhdi_file_get_utf8_parent_filename_size(file, &size, &error) != 1 || size <= 1) {
        if (error)
            libvhdi_error_free(&error);
        return {};
    }
    std::vector<uint8_t> name(size);
    if (libvhdi_file_get_utf8_parent_filename(file, name.data(), name.size(), &error) != 1) {
        if (error)
            libvhdi_error_free(&error);
        return {};
    }
    return last_component(std::string(reinterpret_cast<const char*>(name.data())));
}

using identifier = std::array<uint8_t, 16>;

std::optional<identifier> own_identifier(libvhdi_file_t* file)
{
    identifier id{};
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_get_identifier(file, id.data(), id.size(), &error) != 1) {
        if (error)
            libvhdi_error_free(&error);
        return std::nullopt;
    }
    return id;
}

container_step open_link(const std::string& path, vhdi_file& link)
{
    // A VHDX's tables are checked against the file first: the library reads
    // what lies past a cut as zeros.
    // A VHDX begins with its signature; a VHD's copy of its footer may be gone.
    std::string family = "VHD";
    if (const std::unique_ptr<const file_source> file = open_file_source(path)) {
        if (const std::optional<std::string> fault = vhdx_table_fault(*file))
            return refused_step(path + ": " + *fault);
        std::array<uint8_t, 8> signature {};
        if (file->size >= signature.size() && file->read_at(0, signature) &&
            std::memcmp(signature.data(), "vhdxfile", signature.size()) == 0)
            family = "VHDX";
    }
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_initialize(&link.handle, &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (libvhdi_file_open(link.handle, path.c_str(), libvhdi_get_access_flags_read(), &error) != 1)
        return refused_step(path + ": a damaged or truncated " + family + " image (" + take_reason(error) + ")");
    link.opened = true;
    return {};
}

std::string disk_format(libvhdi_file_t* file, uint32_t disk_type)
{
    int file_type = 0;
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_get_file_type(file, &file_type, &error) != 1 && error)
        libvhdi_error_free(&error);
    const std::string family = file_type == LIBVHDI_FILE_TYPE_VHDX ? "VHDX" : "VHD";
    switch (disk_type) {
    case LIBVHDI_DISK_TYPE_FIXED:
        return family + " fixed";
    case LIBVHDI_DISK_TYPE_DYNAMIC:
        return family + " dynamic";
    case LIBVHDI_DISK_TYPE_DIFFERENTIAL:
        return family + " differencing";
    default:
        return family;
    }
}

// Finds and opens the parent of child (at child_path) into parent, its path
// into parent_path; a refusal names the child.
container_step open_parent(const std::string& child_path, libvhdi_file_t* child, vhdi_file& parent,
                           std::string& parent_path)
{
    identifier wanted{};
    libvhdi_error_t* error = nullptr;
    if (libvhdi_file_get_parent_identifier(child, wanted.data(), wanted.size(), &error) != 1)
        return refused_step(child_path + ": " + take_reason(error));
    std::vector<std::string> candidates = parent_locations(child_path);
    const std::string name = parent_file_name(child);
    if (!name.empty())
        candidates.push_back(path_beside(directory_of(child_path), name));
    std::string mismatched;
    for (const std::string& candidate : candidates) {
        // A locator may name a folder (a path cut short, or "."): no parent is there.
        struct stat status {};
        if (::access(candidate.c_str(), R_OK) != 0 || ::stat(candidate.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        auto trial = std::make_unique<vhdi_file>();
        if (const container_step opened = open_link(candidate, *trial); !opened.ok())
            return refused_step(child_path + ": its parent disk " + opened.words);
        if (own_identifier(trial->handle) != wanted) {
            mismatched = candidate;
            continue;
        }
        std::swap(parent.handle, trial->handle);
        std::swap(parent.opened, trial->opened);
        parent_path = candidate;
        return {};
    }
    if (!mismatched.empty())
        return refused_step(child_path + ": " + mismatched + " is not the parent this differencing disk was made from");
    return refused_step(child_path + ": its parent disk " + (name.empty() ? std::string("(unnamed)") : name) +
                        " is missing");
}

}  // namespace

open_image_result open_vhd_image(const std::string& path)
{
    auto source = std::make_shared<vhd_source>();
    std::string current = path;
    for (int depth = 0;; ++depth) {
        source->chain.push_back(std::make_unique<vhdi_file>());
        vhdi_file& link = *source->chain.back();
        if (depth == 0) {
            if (container_step opened = open_link(current, link); !opened.ok())
                return refused(std::move(opened));
        } else {
            std::string parent_path;
            container_step opened =
                open_parent(current, source->chain[source->chain.size() - 2]->handle, link, parent_path);
            if (!opened.ok())
                return refused(std::move(opened));
            current = parent_path;
        }
        uint32_t disk_type = 0;
        libvhdi_error_t* error = nullptr;
        if (libvhdi_file_get_disk_type(link.handle, &disk_type, &error) != 1)
            return refused(path + ": " + take_reason(error));
        if (depth == 0) {
            source->format = disk_format(link.handle, disk_type);
            size64_t media_size = 0;
            if (libvhdi_file_get_media_size(link.handle, &media_size, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->media_size = media_size;
        }
        if (disk_type != LIBVHDI_DISK_TYPE_DIFFERENTIAL)
            break;
        if (depth + 1 >= max_parent_depth)
            return refused(path + ": more than " + std::to_string(max_parent_depth) + " parents deep (or a loop)");
    }
    for (size_t child = 0; child + 1 < source->chain.size(); ++child) {
        libvhdi_error_t* error = nullptr;
        if (libvhdi_file_set_parent_file(source->chain[child]->handle, source->chain[child + 1]->handle, &error) != 1)
            return refused(path + ": " + take_reason(error));
    }
    const bool vhdx = source->format.starts_with("VHDX");
    return {vhdx ? map_vhdx_blocks(path, std::move(source)) : map_vhd_blocks(path, std::move(source)),
            image_problem::none, {}, {}};
}
