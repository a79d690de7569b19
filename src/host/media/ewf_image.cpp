// EnCase and other Expert Witness images (E01 with its segments E02, ...)
// through libewf: the acquired media, as it was read.
#include <libewf.h>

#include <unistd.h>

#include <utility>
#include <vector>

#include "host/media/containers.hpp"
#include "host/media/libyal.hpp"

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

// The set's first file: the name with its extension's number made 01
// (case.E03 -> case.E01, case.s05 -> case.s01). A file named otherwise is
// taken as the first itself.
std::string first_segment(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4 || path.find('/', dot) != std::string::npos)
        return path;
    const char kind = path[dot + 1];
    if (kind != 'E' && kind != 'e' && kind != 's' && kind != 'S')
        return path;
    return path.substr(0, dot + 2) + "01";
}

}  // namespace

open_image_result open_ewf_image(const std::string& path)
{
    if (const std::string first = first_segment(path); ::access(first.c_str(), R_OK) != 0)
        return refused(path + ": its first segment file " + first + " is missing");
    libewf_error_t* error = nullptr;
    segment_names segments;
    // A file whose name isn't a segment's (evidence.img) is a set of one.
    char* alone[] = {const_cast<char*>(path.c_str())};
    char* const* names = alone;
    int count = 1;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &segments.names, &segments.count, &error) == 1) {
        names = segments.names;
        count = segments.count;
    } else if (error) {
        libewf_error_free(&error);
    }
    auto source = std::make_shared<ewf_source>();
    source->format = "EWF";
    source->chain.push_back(std::make_unique<ewf_handle>());
    ewf_handle& link = *source->chain.front();
    if (libewf_handle_initialize(&link.handle, &error) != 1)
        return refused(path + ": " + take_reason(error));
    if (libewf_handle_open(link.handle, names, count, LIBEWF_OPEN_READ, &error) != 1)
        return refused(path + ": a damaged, truncated or incomplete EWF image (" + take_reason(error) + ")");
    link.opened = true;
    // A set whose last file ends without the closing section: a segment
    // missing after it, or the file cut short. The library would read the
    // lost chunks as zeros.
    const int corrupted = libewf_handle_segment_files_corrupted(link.handle, &error);
    if (corrupted != 0) {
        if (error)
            libewf_error_free(&error);
        const std::string last = names[count - 1];
        return refused(path + ": an incomplete EWF image: the segment after " + last + " is missing, or " + last +
                       " is truncated");
    }
    size64_t media_size = 0;
    if (libewf_handle_get_media_size(link.handle, &media_size, &error) != 1)
        return refused(path + ": " + take_reason(error));
    source->media_size = media_size;
    return {std::move(source), image_problem::none, {}, {}};
}
