// VMware disks through libvmdk: a sparse extent with its embedded descriptor
// (monolithicSparse, streamOptimized) or a text descriptor naming its extent
// files (flat, split), with the parent a delta disk names.
// The library's header declares its open through a libbfio pool only when
// asked; the library has it either way.
#define LIBVMDK_HAVE_BFIO 1
#include <libbfio.h>
#include <libvmdk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/media/containers.hpp"
#include "host/media/libyal.hpp"
#include "host/media/mapped_source.hpp"
#include "host/media/vmdk_tables.hpp"

namespace {

std::string take_reason(libvmdk_error_t*& error)
{
    return libyal::take_reason(error, libvmdk_error_backtrace_sprint, libvmdk_error_free);
}

void drop(libvmdk_error_t*& error)
{
    if (error)
        libvmdk_error_free(&error);
}

// The file a sparse disk with its descriptor inside is read from: itself,
// whatever name the descriptor gives its extent. Freed after the handle.
struct extent_pool {
    libbfio_pool_t* pool = nullptr;
    extent_pool() = default;
    extent_pool(const extent_pool&) = delete;
    extent_pool& operator=(const extent_pool&) = delete;
    ~extent_pool()
    {
        if (pool) {
            libbfio_pool_close_all(pool, nullptr);
            libbfio_pool_free(&pool, nullptr);
        }
    }
};

// One disk of the chain; the handle is closed and freed before its pool.
struct vmdk_handle : extent_pool,
                     libyal::owned_handle<libvmdk_handle_t, libvmdk_error_t, libvmdk_handle_close, libvmdk_handle_free> {
    bool reads_itself = false;  // its one sparse extent is the file opened
};
using vmdk_source =
    libyal::chain_source<vmdk_handle, libvmdk_error_t, libvmdk_handle_read_buffer_at_offset, libvmdk_error_free>;

// Whether the file begins as a sparse extent ("KDMV"), its descriptor inside it.
bool holds_its_descriptor(const std::string& path)
{
    const std::unique_ptr<file_source> file = open_file_source(path);
    std::array<uint8_t, 4> magic {};
    return file && file->size >= magic.size() && file->read_at(0, magic) &&
        std::memcmp(magic.data(), "KDMV", magic.size()) == 0;
}

std::string disk_type_name(int type)
{
    switch (type) {
    case LIBVMDK_DISK_TYPE_2GB_EXTENT_FLAT:
        return "VMDK twoGbMaxExtentFlat";
    case LIBVMDK_DISK_TYPE_2GB_EXTENT_SPARSE:
        return "VMDK twoGbMaxExtentSparse";
    case LIBVMDK_DISK_TYPE_MONOLITHIC_FLAT:
        return "VMDK monolithicFlat";
    case LIBVMDK_DISK_TYPE_MONOLITHIC_SPARSE:
        return "VMDK monolithicSparse";
    case LIBVMDK_DISK_TYPE_STREAM_OPTIMIZED:
        return "VMDK streamOptimized";
    case LIBVMDK_DISK_TYPE_VMFS_FLAT:
    case LIBVMDK_DISK_TYPE_VMFS_FLAT_PRE_ALLOCATED:
    case LIBVMDK_DISK_TYPE_VMFS_FLAT_ZEROED:
        return "VMDK vmfs";
    case LIBVMDK_DISK_TYPE_VMFS_SPARSE:
    case LIBVMDK_DISK_TYPE_VMFS_SPARSE_THIN:
        return "VMDK vmfsSparse";
    default:
        return "VMDK";
    }
}

// The file an extent is stored in, as the descriptor names it; empty when it names none.
std::string extent_file_name(libvmdk_extent_descriptor_t* extent)
{
    libvmdk_error_t* error = nullptr;
    size_t size = 0;
    std::string name;
    if (libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, &error) == 1 && size > 1) {
        std::vector<uint8_t> text(size);
        if (libvmdk_extent_descriptor_get_utf8_filename(extent, text.data(), text.size(), &error) == 1)
            name = reinterpret_cast<const char*>(text.data());
    }
    drop(error);
    return name;
}

// A monolithic sparse disk names itself as its extent.
bool same_file(const std::string& one, const std::string& other)
{
    struct stat first {}, second {};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
        first.st_ino == second.st_ino;
}

// Every extent file the descriptor names must be there before the library
// opens them, so that the user learns which one is missing. Only names
// without a folder are taken: libvmdk 20200926 joins a name with a slash in
// it to the descriptor's folder wrongly, opening another file or reading
// past the name's end ("///").
// A file holding its own descriptor is its one sparse extent, read as
// opened whatever name the descriptor gives it (a renamed or copied disk
// keeps the name it was made with).
container_step check_extent_files(const std::string& path, libvmdk_handle_t* handle, bool reads_itself)
{
    libvmdk_error_t* error = nullptr;
    int count = 0;
    if (libvmdk_handle_get_number_of_extents(handle, &count, &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (reads_itself) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        int type = 0;
        if (count == 1 && libvmdk_handle_get_extent_descriptor(handle, 0, &extent, &error) == 1) {
            if (libvmdk_extent_descriptor_get_type(extent, &type, &error) != 1)
                type = 0;
            libvmdk_extent_descriptor_free(&extent, nullptr);
        }
        drop(error);
        if (count != 1 || type != LIBVMDK_EXTENT_TYPE_SPARSE)
            return refused_step(path + ": a sparse VMDK whose own descriptor names other extents than itself; "
                                       "it is not read");
        if (const std::unique_ptr<file_source> file = open_file_source(path))
            if (const std::optional<std::string> fault = vmdk_sparse_fault(*file))
                return refused_step(path + ": " + *fault);
        return {};
    }
    const std::string directory = directory_of(path);
    for (int index = 0; index < count; ++index) {
        libvmdk_extent_descriptor_t* extent = nullptr;
        if (libvmdk_handle_get_extent_descriptor(handle, index, &extent, &error) != 1)
            return refused_step(path + ": " + take_reason(error));
        int type = 0;
        std::string name;
        if (libvmdk_extent_descriptor_get_type(extent, &type, &error) == 1 && type != LIBVMDK_EXTENT_TYPE_ZERO)
            name = extent_file_name(extent);
        off64_t flat_offset = 0;
        size64_t flat_size = 0;
        const bool flat = type == LIBVMDK_EXTENT_TYPE_FLAT &&
            libvmdk_extent_descriptor_get_range(extent, &flat_offset, &flat_size, &error) == 1 && flat_offset >= 0;
        drop(error);
        libvmdk_extent_descriptor_free(&extent, nullptr);
        if (name.find('/') != std::string::npos)
            return refused_step(path + ": its extent file " + name +
                                " is named with a folder; only extent files beside it are read");
        if (name.empty())
            continue;
        const std::string extent_path = path_beside(directory, name);
        if (::access(extent_path.c_str(), R_OK) != 0)
            return refused_step(path + ": its extent file " + extent_path + " is missing");
        // libvmdk reads a grain past a cut extent's end as zeros.
        if (const std::unique_ptr<file_source> extent_file = open_file_source(extent_path)) {
            if (const std::optional<std::string> fault = vmdk_sparse_fault(*extent_file))
                return refused_step((same_file(path, extent_path) ? path : extent_path) + ": " + *fault);
            // A flat extent holds its sectors from its offset on.
            const auto start = static_cast<uint64_t>(flat_offset);
            if (flat && (start > extent_file->size || extent_file->size - start < flat_size))
                return refused_step(extent_path + ": a truncated VMDK flat extent (" +
                                    std::to_string(extent_file->size) + " bytes; " + path + " gives it " +
                                    std::to_string(flat_size) + " from byte " + std::to_string(start) + ")");
        }
    }
    return {};
}

container_step open_link(const std::string& path, vmdk_handle& link)
{
    libvmdk_error_t* error = nullptr;
    if (libvmdk_handle_initialize(&link.handle, &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (libvmdk_handle_open(link.handle, path.c_str(), libvmdk_get_access_flags_read(), &error) != 1)
        return refused_step(path + ": a damaged or truncated VMDK image (" + take_reason(error) + ")");
    link.opened = true;
    link.reads_itself = holds_its_descriptor(path);
    if (container_step extents = check_extent_files(path, link.handle, link.reads_itself); !extents.ok())
        return extents;
    if (link.reads_itself) {
        libbfio_handle_t* file = nullptr;
        int entry = 0;
        if (libbfio_file_initialize(&file, nullptr) != 1 ||
            libbfio_file_set_name(file, path.c_str(), path.size(), nullptr) != 1 ||
            libbfio_pool_initialize(&link.pool, 0, 0, nullptr) != 1 ||
            libbfio_pool_append_handle(link.pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
            if (file)
                libbfio_handle_free(&file, nullptr);
            return refused_step(path + ": can't set up its reads");
        }
        if (libvmdk_handle_open_extent_data_files_file_io_pool(link.handle, link.pool, &error) != 1)
            return refused_step(path + ": a damaged or truncated VMDK extent (" + take_reason(error) + ")");
        return {};
    }
    const std::string directory = directory_of(path);
    if (libvmdk_handle_set_extent_data_files_path(link.handle, directory.c_str(), directory.size(), &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (libvmdk_handle_open_extent_data_files(link.handle, &error) != 1)
        return refused_step(path + ": a damaged or truncated VMDK extent (" + take_reason(error) + ")");
    return {};
}

std::string parent_hint(libvmdk_handle_t* handle)
{
    libvmdk_error_t* error = nullptr;
    size_t size = 0;
    if (libvmdk_handle_get_utf8_parent_filename_size(handle, &size, &error) != 1 || size <= 1) {
        drop(error);
        return {};
    }
    std::vector<uint8_t> name(size);
    if (libvmdk_handle_get_utf8_parent_filename(handle, name.data(), name.size(), &error) != 1) {
        drop(error);
        return {};
    }
    return reinterpret_cast<const char*>(name.data());
}

// The disk's extents in order, for reads of their own; empty when one is of
// a kind those leave to the library.
std::vector<vmdk_extent> extents_of(const std::string& path, const vmdk_handle& link)
{
    libvmdk_handle_t* handle = link.handle;
    std::vector<vmdk_extent> extents;
    libvmdk_error_t* error = nullptr;
    int count = 0;
    if (libvmdk_handle_get_number_of_extents(handle, &count, &error) != 1) {
        drop(error);
        return {};
    }
    for (int index = 0; index < count; ++index) {
        libvmdk_extent_descriptor_t* descriptor = nullptr;
        if (libvmdk_handle_get_extent_descriptor(handle, index, &descriptor, &error) != 1) {
            drop(error);
            return {};
        }
        int type = 0;
        off64_t offset = 0;
        size64_t size = 0;
        const bool described = libvmdk_extent_descriptor_get_type(descriptor, &type, &error) == 1 &&
            libvmdk_extent_descriptor_get_range(descriptor, &offset, &size, &error) == 1;
        drop(error);
        const std::string name = described ? extent_file_name(descriptor) : std::string();
        libvmdk_extent_descriptor_free(&descriptor, nullptr);
        if (name.empty() || offset < 0 || (type != LIBVMDK_EXTENT_TYPE_SPARSE && type != LIBVMDK_EXTENT_TYPE_FLAT))
            return {};
        extents.push_back({link.reads_itself ? path : path_beside(directory_of(path), name),
                           type == LIBVMDK_EXTENT_TYPE_SPARSE, size,
                           static_cast<uint64_t>(offset)});
    }
    return extents;
}

}  // namespace

open_image_result open_vmdk_image(const std::string& path)
{
    auto source = std::make_shared<vmdk_source>();
    std::string current = path, child_path;
    for (int depth = 0;; ++depth) {
        source->chain.push_back(std::make_unique<vmdk_handle>());
        vmdk_handle& link = *source->chain.back();
        if (container_step opened = open_link(current, link); !opened.ok())
            return refused(std::move(opened));
        libvmdk_error_t* error = nullptr;
        if (depth == 0) {
            int type = 0;
            if (libvmdk_handle_get_disk_type(link.handle, &type, &error) != 1)
                drop(error);
            source->format = disk_type_name(type);
            size64_t media_size = 0;
            if (libvmdk_handle_get_media_size(link.handle, &media_size, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->media_size = media_size;
        } else {
            // A delta disk records the content identifier its parent had when it was made.
            uint32_t wanted = 0, found = 0;
            vmdk_handle& child = *source->chain[source->chain.size() - 2];
            if (libvmdk_handle_get_parent_content_identifier(child.handle, &wanted, &error) == 1 &&
                libvmdk_handle_get_content_identifier(link.handle, &found, &error) == 1 && wanted != found)
                return refused(child_path + ": " + current +
                               " is not the parent this delta disk was made from (its content identifier differs)");
            drop(error);
        }
        const std::string hint = parent_hint(link.handle);
        if (hint.empty())
            break;
        const std::string parent = path_beside(directory_of(current), hint);
        if (::access(parent.c_str(), R_OK) != 0)
            return refused(current + ": its parent disk " + parent + " is missing");
        if (depth + 1 >= max_parent_depth)
            return refused(path + ": more than " + std::to_string(max_parent_depth) + " parents deep (or a loop)");
        child_path = current;
        current = parent;
    }
    for (size_t child = 0; child + 1 < source->chain.size(); ++child) {
        libvmdk_error_t* error = nullptr;
        if (libvmdk_handle_set_parent_handle(source->chain[child]->handle, source->chain[child + 1]->handle, &error) !=
            1)
            return refused(path + ": " + take_reason(error));
    }
    const std::vector<vmdk_extent> extents = extents_of(path, *source->chain.front());
    const bool has_parent = source->chain.size() > 1;
    return {map_vmdk_grains(extents, std::move(source), has_parent), image_problem::none, {}, {}};
}
