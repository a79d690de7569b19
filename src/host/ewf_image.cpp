// EnCase and other Expert Witness images (E01 with its segments E02, ...)
// through libewf: the acquired media, as it was read.
#include <libewf.h>

#include <utility>
#include <vector>

#include "host/containers.hpp"
#include "host/libyal.hpp"

namespace {

std::string take_reason(libewf_error_t*& error)
{
    return libyal::take_reason(error, libewf_error_backtrace_sprint, libewf_error_free);
}

using ewf_handle = libyal::owned_handle<libewf_handle_t, libewf_error_t, libewf_handle_close, libewf_handle_free>;
using ewf_source = libyal::chain_source<ewf_handle, libewf_error_t, libewf_handle_read_random, libewf_error_free>;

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
    source->format = "EWF";
    source->chain.push_back(std::make_unique<ewf_handle>());
    ewf_handle& link = *source->chain.front();
    if (libewf_handle_initialize(&link.handle, &error) != 1)
        return refused(path + ": " + take_reason(error));
    if (libewf_handle_open(link.handle, segments.names, segments.count, LIBEWF_OPEN_READ, &error) != 1)
        return refused(path + ": a damaged, truncated or incomplete EWF image (" + take_reason(error) + ")");
    link.opened = true;
    // A set whose last file ends without the closing section: a segment
    // missing after it, or the file cut short. The library would read the
    // lost chunks as zeros.
    const int corrupted = libewf_handle_segment_files_corrupted(link.handle, &error);
    if (corrupted != 0) {
        if (error)
            libewf_error_free(&error);
        const std::string last = segments.names[segments.count - 1];
        return refused(path + ": an incomplete EWF image: the segment after " + last + " is missing, or " + last +
                       " is truncated");
    }
    size64_t media_size = 0;
    if (libewf_handle_get_media_size(link.handle, &media_size, &error) != 1)
        return refused(path + ": " + take_reason(error));
    source->media_size = media_size;
    return {std::move(source), {}, {}};
}
