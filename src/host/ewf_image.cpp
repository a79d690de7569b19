// EnCase and other Expert Witness images (E01 with its segments E02, ...)
// through libewf: the acquired media, as it was read.
#include <libewf.h>

#include <utility>
#include <vector>

#include "host/containers.hpp"
#include "host/libyal_error.hpp"

namespace {

std::string take_reason(libewf_error_t*& error)
{
    return libyal::take_reason(error, libewf_error_backtrace_sprint, libewf_error_free);
}

struct ewf_source final : sector_source {
    libewf_handle_t* handle = nullptr;
    bool opened = false;
    uint64_t media_size = 0;
    ewf_source() = default;
    ewf_source(const ewf_source&) = delete;
    ewf_source& operator=(const ewf_source&) = delete;
    ~ewf_source() override
    {
        if (opened)
            libewf_handle_close(handle, nullptr);
        if (handle)
            libewf_handle_free(&handle, nullptr);
    }
    uint64_t size_bytes() const override { return media_size; }
    std::string format_name() const override { return "EWF"; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        if (offset > media_size || into.size() > media_size - offset)
            return false;
        libewf_error_t* error = nullptr;
        const ssize_t got =
            libewf_handle_read_random(handle, into.data(), into.size(), static_cast<off64_t>(offset), &error);
        if (error)
            libewf_error_free(&error);
        return got >= 0 && static_cast<size_t>(got) == into.size();
    }
};

// The segment files of the set path belongs to, found by their names (E01,
// E02, ..., EAA, ...) beside it.
struct segment_names {
    char** names = nullptr;
    int count = 0;
    segment_names() = default;
    segment_names(const segment_names&) = delete;
    segment_names& operator=(const segment_names&) = delete;
    ~segment_names()
    {
        if (names)
            libewf_glob_free(names, count, nullptr);
    }
};

}  // namespace

open_image_result open_ewf_image(const std::string& path)
{
    libewf_error_t* error = nullptr;
    segment_names segments;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &segments.names, &segments.count, &error) != 1)
        return refused(path + ": " + take_reason(error));
    auto source = std::make_shared<ewf_source>();
    if (libewf_handle_initialize(&source->handle, &error) != 1)
        return refused(path + ": " + take_reason(error));
    if (libewf_handle_open(source->handle, segments.names, segments.count, LIBEWF_OPEN_READ, &error) != 1)
        return refused(path + ": a damaged, truncated or incomplete EWF image (" + take_reason(error) + ")");
    source->opened = true;
    // A set whose last file ends without the closing section: a segment
    // missing after it, or the file cut short. The library would read the
    // lost chunks as zeros.
    const int corrupted = libewf_handle_segment_files_corrupted(source->handle, &error);
    if (corrupted != 0) {
        if (error)
            libewf_error_free(&error);
        const std::string last = segments.names[segments.count - 1];
        return refused(path + ": an incomplete EWF image: the segment after " + last + " is missing, or " + last +
                       " is truncated");
    }
    size64_t media_size = 0;
    if (libewf_handle_get_media_size(source->handle, &media_size, &error) != 1)
        return refused(path + ": " + take_reason(error));
    source->media_size = media_size;
    return {std::move(source), {}, {}};
}
