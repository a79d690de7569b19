// Image files and block devices, opened read only.
#include "host/image_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Opens a path read only, finds its size and hands back a source that reads from the descriptor by
// position. open_image_file checks the file's type, takes the size from stat or the device,
// restores blocking mode, and only then gives the descriptor to a file_source, whose destructor
// closes it; until that point each failing branch closes it itself. Reads go through pread, so
// they neither use nor move the shared file position.
struct file_source final : sector_source {
    int descriptor;
    uint64_t size;
    file_source(int open_descriptor, uint64_t size_in_bytes) : descriptor(open_descriptor), size(size_in_bytes) {}
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;
    ~file_source() override { ::close(descriptor); }
    uint64_t size_bytes() const override { return size; }

    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        size_t done = 0;
        while (done < into.size()) {
            const uint64_t position = offset + done;
            // The first test catches a sum that wrapped past 64 bits, the second a position off_t
            // can't hold, which the cast below would garble.
            if (position < offset || position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
                return false;
            // pread may deliver less than asked: if 1024 bytes are wanted and 512 come, done
            // becomes 512 and the next call asks for the other 512 at offset + 512.
            const ssize_t got =
                ::pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;  // an I/O error, or the file ended early (shrunk since it was opened)
            done += static_cast<size_t>(got);
        }
        return true;
    }
};

std::string failure(const std::string& path, int error_number)
{
    return path + ": " + std::strerror(error_number);
}

}  // namespace

open_image_result open_image_file(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO given by mistake from waiting for a writer; it
    // is cleared again once the file is known to be an image.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return {nullptr, failure(path, errno), {}};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, since close may overwrite errno.
        const int error_number = errno;
        ::close(descriptor);
        return {nullptr, failure(path, error_number), {}};
    }
    uint64_t size = 0;
    if (S_ISREG(status.st_mode)) {
        size = static_cast<uint64_t>(status.st_size);
    } else if (S_ISBLK(status.st_mode)) {
        // stat gives no useful size for a block device, so the kernel is asked for its length in
        // bytes.
        if (::ioctl(descriptor, BLKGETSIZE64, &size) != 0) {
            const int error_number = errno;
            ::close(descriptor);
            return {nullptr, failure(path, error_number), {}};
        }
    } else {
        ::close(descriptor);
        if (S_ISDIR(status.st_mode))
            return {nullptr, failure(path, EISDIR), {}};
        return {nullptr, path + ": not a regular file or block device", {}};
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error_number = errno;
        ::close(descriptor);
        return {nullptr, failure(path, error_number), {}};
    }
    return {std::make_shared<file_source>(descriptor, size), {}, identity_from(status)};
}
