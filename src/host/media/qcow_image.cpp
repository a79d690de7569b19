// QEMU copy-on-write images (qcow, qcow2) through libqcow, with the chain of
// backing files each names.
// The library's header declares its open through a libbfio handle only
// when asked; the library has it either way.
#define LIBQCOW_HAVE_BFIO 1
#include <libbfio.h>
#include <libqcow.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/media/containers.hpp"
#include "host/media/libyal.hpp"
#include "host/media/mapped_source.hpp"
#include "host/media/qcow_tables.hpp"

namespace {

std::string take_reason(libqcow_error_t*& error)
{
    return libyal::take_reason(error, libqcow_error_backtrace_sprint, libqcow_error_free);
}

// libqcow 20201213 reads a qcow2 data cluster that the file's end cuts
// short into a buffer of what is left, then copies a whole cluster's worth
// out of it: past the buffer's end. So the library is handed the file
// through reads of our own that report no end, 2^62 + 2^40 bytes (past any
// cluster offset the format can hold, plus any cluster that can be
// allocated): every cluster is then read whole, and one the file lacks fails
// as a read error.
constexpr size64_t endless_size = (size64_t{1} << 62) + (size64_t{1} << 40);

struct endless_file {
    int descriptor;
    off64_t offset = 0;
};

endless_file* as_file(intptr_t* io_handle)
{
    return reinterpret_cast<endless_file*>(io_handle);
}

int free_file(intptr_t** io_handle, libbfio_error_t**)
{
    if (io_handle && *io_handle) {
        ::close(as_file(*io_handle)->descriptor);
        delete as_file(*io_handle);
        *io_handle = nullptr;
    }
    return 1;
}

int clone_file(intptr_t** destination, intptr_t* source, libbfio_error_t**)
{
    const int descriptor = ::fcntl(as_file(source)->descriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    *destination = reinterpret_cast<intptr_t*>(new endless_file{descriptor, as_file(source)->offset});
    return 1;
}

int open_file(intptr_t*, int access_flags, libbfio_error_t**)
{
    return (access_flags & LIBBFIO_ACCESS_FLAG_WRITE) ? -1 : 1;
}

int close_file(intptr_t*, libbfio_error_t**)
{
    return 0;
}

ssize_t read_file(intptr_t* io_handle, uint8_t* buffer, size_t size, libbfio_error_t**)
{
    endless_file& file = *as_file(io_handle);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file.descriptor, buffer + done, size - done, file.offset + static_cast<off64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;  // the real end: a short read, which the library takes as a failure
        done += static_cast<size_t>(got);
    }
    file.offset += static_cast<off64_t>(done);
    return static_cast<ssize_t>(done);
}

ssize_t write_file(intptr_t*, const uint8_t*, size_t, libbfio_error_t**)
{
    return -1;
}

off64_t seek_file(intptr_t* io_handle, off64_t offset, int whence, libbfio_error_t**)
{
    endless_file& file = *as_file(io_handle);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.offset : static_cast<off64_t>(endless_size);
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    file.offset = base + offset;
    return file.offset;
}

int file_is_there(intptr_t*, libbfio_error_t**)
{
    return 1;
}

int file_size(intptr_t*, size64_t* size, libbfio_error_t**)
{
    *size = endless_size;
    return 1;
}

// The reads one image goes through, freed with it.
struct file_reads {
    libbfio_handle_t* reads = nullptr;
    file_reads() = default;
    file_reads(const file_reads&) = delete;
    file_reads& operator=(const file_reads&) = delete;
    ~file_reads()
    {
        if (reads)
            libbfio_handle_free(&reads, nullptr);
    }
};

// One image of the chain. Bases go in reverse order, so the library's handle
// is closed and freed before the reads it went through.
struct qcow_file : file_reads,
                   libyal::owned_handle<libqcow_file_t, libqcow_error_t, libqcow_file_close, libqcow_file_free> {};

using qcow_source =
    libyal::chain_source<qcow_file, libqcow_error_t, libqcow_file_read_buffer_at_offset, libqcow_error_free>;

bool is_qcow_file(const std::string& path)
{
    libqcow_error_t* error = nullptr;
    const int result = libqcow_check_file_signature(path.c_str(), &error);
    if (error)
        libqcow_error_free(&error);
    return result == 1;
}

// Opens path as the next link of the chain; the error names path.
container_step open_link(const std::string& path, qcow_file& link)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return refused_step(path + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error_number = errno;
        ::close(descriptor);
        return refused_step(path + ": " + std::strerror(error_number));
    }
    // The tables are checked before the library reads them: it trusts them.
    {
        const file_source tables(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0), static_cast<uint64_t>(status.st_size));
        if (const std::optional<std::string> fault = qcow_table_fault(tables)) {
            ::close(descriptor);
            return refused_step(path + ": " + *fault);
        }
    }
    auto* file = new endless_file{descriptor};
    if (libbfio_handle_initialize(&link.reads, reinterpret_cast<intptr_t*>(file), free_file, clone_file, open_file,
                                  close_file, read_file, write_file, seek_file, file_is_there, file_is_there,
                                  file_size, LIBBFIO_FLAG_IO_HANDLE_MANAGED, nullptr) != 1) {
        ::close(descriptor);
        delete file;
        return refused_step(path + ": can't set up its reads");
    }
    libqcow_error_t* error = nullptr;
    if (libqcow_file_initialize(&link.handle, &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (libqcow_file_open_file_io_handle(link.handle, link.reads, libqcow_get_access_flags_read(), &error) != 1)
        return refused_step(path + ": a damaged or truncated qcow image (" + take_reason(error) + ")");
    link.opened = true;
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (libqcow_file_get_encryption_method(link.handle, &method, &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE)
        return refused_step(path + ": an encrypted qcow image (" +
                            (method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES") +
                            "); encrypted images are not read");
    return {};
}

// The backing file's name as the image stores it into name, empty when it
// has none; a refusal names path.
container_step backing_name(qcow_file& link, const std::string& path, std::string& name)
{
    libqcow_error_t* error = nullptr;
    size_t size = 0;
    const int found = libqcow_file_get_utf8_backing_filename_size(link.handle, &size, &error);
    if (found < 0)
        return refused_step(path + ": " + take_reason(error));
    if (found == 0 || size <= 1)
        return {};
    std::vector<uint8_t> stored(size);
    if (libqcow_file_get_utf8_backing_filename(link.handle, stored.data(), stored.size(), &error) != 1)
        return refused_step(path + ": " + take_reason(error));
    name = reinterpret_cast<const char*>(stored.data());
    return {};
}

}  // namespace

open_image_result open_qcow_image(const std::string& path)
{
    auto source = std::make_shared<qcow_source>();
    std::string current = path;
    for (int depth = 0;; ++depth) {
        source->chain.push_back(std::make_unique<qcow_file>());
        qcow_file& link = *source->chain.back();
        if (container_step opened = open_link(current, link); !opened.ok())
            return refused(std::move(opened));
        if (depth == 0) {
            uint32_t version = 0;
            libqcow_error_t* error = nullptr;
            if (libqcow_file_get_format_version(link.handle, &version, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->format = version == 1 ? "qcow" : "qcow2";
            size64_t media_size = 0;
            if (libqcow_file_get_media_size(link.handle, &media_size, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->media_size = media_size;
        }
        std::string name;
        if (container_step named = backing_name(link, current, name); !named.ok())
            return refused(std::move(named));
        if (name.empty())
            break;
        // A relative backing file name is taken from the image's own folder, as QEMU takes it.
        const std::string backing = path_beside(directory_of(current), name);
        struct stat status {};
        if (::stat(backing.c_str(), &status) != 0)
            return refused(current + ": its backing file " + backing + " is missing");
        if (!is_qcow_file(backing))
            return refused(current + ": its backing file " + backing +
                           " is not a qcow image; only qcow backing files are read");
        if (depth + 1 >= max_parent_depth)
            return refused(path + ": more than " + std::to_string(max_parent_depth) +
                           " backing files deep (or a loop)");
        current = backing;
    }
    // Each link reads what it lacks from the next.
    for (size_t child = 0; child + 1 < source->chain.size(); ++child) {
        libqcow_error_t* error = nullptr;
        if (libqcow_file_set_parent_file(source->chain[child]->handle, source->chain[child + 1]->handle, &error) != 1)
            return refused(path + ": " + take_reason(error));
    }
    const bool has_backing_file = source->chain.size() > 1;
    return {map_qcow_clusters(path, std::move(source), has_backing_file), image_problem::none, {}, {}};
}
