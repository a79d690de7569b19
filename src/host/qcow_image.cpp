// QEMU copy-on-write images (qcow, qcow2) through libqcow, with the chain of
// backing files each names.
#include <libqcow.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "host/containers.hpp"
#include "host/libyal_error.hpp"

namespace {

std::string take_reason(libqcow_error_t*& error)
{
    return libyal::take_reason(error, libqcow_error_backtrace_sprint, libqcow_error_free);
}

// One opened image; its backing file, when it has one, is the next.
struct qcow_file {
    libqcow_file_t* file = nullptr;
    bool opened = false;
    qcow_file() = default;
    qcow_file(const qcow_file&) = delete;
    qcow_file& operator=(const qcow_file&) = delete;
    ~qcow_file()
    {
        if (opened)
            libqcow_file_close(file, nullptr);
        if (file)
            libqcow_file_free(&file, nullptr);
    }
};

struct qcow_source final : sector_source {
    // The image itself first, then its backing files; closed in that order.
    std::vector<std::unique_ptr<qcow_file>> chain;
    uint64_t media_size = 0;
    qcow_source() = default;
    qcow_source(const qcow_source&) = delete;
    qcow_source& operator=(const qcow_source&) = delete;
    ~qcow_source() override
    {
        for (auto& link : chain)
            link.reset();
    }
    std::string format;
    uint64_t size_bytes() const override { return media_size; }
    std::string format_name() const override { return format; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        if (offset > media_size || into.size() > media_size - offset)
            return false;
        libqcow_error_t* error = nullptr;
        const ssize_t got = libqcow_file_read_buffer_at_offset(chain.front()->file, into.data(), into.size(),
                                                               static_cast<off64_t>(offset), &error);
        if (error)
            libqcow_error_free(&error);
        return got >= 0 && static_cast<size_t>(got) == into.size();
    }
};

bool is_qcow_file(const std::string& path)
{
    libqcow_error_t* error = nullptr;
    const int result = libqcow_check_file_signature(path.c_str(), &error);
    if (error)
        libqcow_error_free(&error);
    return result == 1;
}

// Opens path as the next link of the chain; the error names path.
std::string open_link(const std::string& path, qcow_file& link)
{
    libqcow_error_t* error = nullptr;
    if (libqcow_file_initialize(&link.file, &error) != 1)
        return path + ": " + take_reason(error);
    if (libqcow_file_open(link.file, path.c_str(), libqcow_get_access_flags_read(), &error) != 1)
        return path + ": a damaged or truncated qcow image (" + take_reason(error) + ")";
    link.opened = true;
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (libqcow_file_get_encryption_method(link.file, &method, &error) != 1)
        return path + ": " + take_reason(error);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE)
        return path + ": an encrypted qcow image (" + (method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES") +
            "); encrypted images are not read";
    return {};
}

// The backing file's name as the image stores it; empty when it has none.
std::string backing_name(qcow_file& link, std::string& failure, const std::string& path)
{
    libqcow_error_t* error = nullptr;
    size_t size = 0;
    const int found = libqcow_file_get_utf8_backing_filename_size(link.file, &size, &error);
    if (found < 0) {
        failure = path + ": " + take_reason(error);
        return {};
    }
    if (found == 0 || size <= 1)
        return {};
    std::vector<uint8_t> name(size);
    if (libqcow_file_get_utf8_backing_filename(link.file, name.data(), name.size(), &error) != 1) {
        failure = path + ": " + take_reason(error);
        return {};
    }
    return std::string(reinterpret_cast<const char*>(name.data()));
}

}  // namespace

open_image_result open_qcow_image(const std::string& path)
{
    auto source = std::make_shared<qcow_source>();
    std::string current = path;
    for (int depth = 0;; ++depth) {
        source->chain.push_back(std::make_unique<qcow_file>());
        qcow_file& link = *source->chain.back();
        if (std::string failure = open_link(current, link); !failure.empty())
            return refused(failure);
        if (depth == 0) {
            uint32_t version = 0;
            libqcow_error_t* error = nullptr;
            if (libqcow_file_get_format_version(link.file, &version, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->format = version == 1 ? "qcow" : "qcow2";
            size64_t media_size = 0;
            if (libqcow_file_get_media_size(link.file, &media_size, &error) != 1)
                return refused(path + ": " + take_reason(error));
            source->media_size = media_size;
        }
        std::string failure;
        const std::string name = backing_name(link, failure, current);
        if (!failure.empty())
            return refused(failure);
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
    for (size_t n = 0; n + 1 < source->chain.size(); ++n) {
        libqcow_error_t* error = nullptr;
        if (libqcow_file_set_parent_file(source->chain[n]->file, source->chain[n + 1]->file, &error) != 1)
            return refused(path + ": " + take_reason(error));
    }
    return {std::move(source), {}, {}};
}
