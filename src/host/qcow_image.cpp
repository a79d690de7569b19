// QEMU copy-on-write images (qcow, qcow2) through libqcow, with the chain of
// backing files each names.
#include <libqcow.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "host/containers.hpp"
#include "host/libyal.hpp"

namespace {

std::string take_reason(libqcow_error_t*& error)
{
    return libyal::take_reason(error, libqcow_error_backtrace_sprint, libqcow_error_free);
}

using qcow_file = libyal::owned_handle<libqcow_file_t, libqcow_error_t, libqcow_file_close, libqcow_file_free>;
using qcow_source =
    libyal::chain_source<qcow_file, libqcow_error_t, libqcow_file_read_buffer_at_offset, libqcow_error_free>;

// A path that can't be read counts as no qcow file too: the error is freed unread, and only a
// result of 1, a signature found, gives true.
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
    if (libqcow_file_initialize(&link.handle, &error) != 1)
        return path + ": " + take_reason(error);
    if (libqcow_file_open(link.handle, path.c_str(), libqcow_get_access_flags_read(), &error) != 1)
        return path + ": a damaged or truncated qcow image (" + take_reason(error) + ")";
    // Set only after the open succeeded, so a link that was merely initialised is not marked as
    // open.
    link.opened = true;
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (libqcow_file_get_encryption_method(link.handle, &method, &error) != 1)
        return path + ": " + take_reason(error);
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE)
        return path + ": an encrypted qcow image (" + (method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES") +
            "); encrypted images are not read";
    // An empty string means success; every failure above returns words.
    return {};
}

// The backing file's name as the image stores it; empty when it has none.
std::string backing_name(qcow_file& link, std::string& failure, const std::string& path)
{
    // The outcome comes back in two ways: a libqcow failure fills failure, while an image that
    // stands alone gives an empty name and leaves failure untouched. The caller has to look at
    // failure first.
    libqcow_error_t* error = nullptr;
    size_t size = 0;
    const int found = libqcow_file_get_utf8_backing_filename_size(link.handle, &size, &error);
    if (found < 0) {
        failure = path + ": " + take_reason(error);
        return {};
    }
    // The size counts the closing zero byte, so a size of 1 is an empty name.
    if (found == 0 || size <= 1)
        return {};
    std::vector<uint8_t> name(size);
    if (libqcow_file_get_utf8_backing_filename(link.handle, name.data(), name.size(), &error) != 1) {
        failure = path + ": " + take_reason(error);
        return {};
    }
    return std::string(reinterpret_cast<const char*>(name.data()));
}

}  // namespace

// Walks from the named image down its backing files, opening each link before asking for its
// backing name, until one names none. The links are joined only after that, when all of them are
// open.
open_image_result open_qcow_image(const std::string& path)
{
    auto source = std::make_shared<qcow_source>();
    std::string current = path;
    for (int depth = 0;; ++depth) {
        // The chain owns the link before it is opened, so an early return releases it with the
        // source.
        source->chain.push_back(std::make_unique<qcow_file>());
        qcow_file& link = *source->chain.back();
        if (std::string failure = open_link(current, link); !failure.empty())
            return refused(failure);
        // Format and size come from the top image alone, whatever its backing files say.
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
        std::string failure;
        const std::string name = backing_name(link, failure, current);
        if (!failure.empty())
            return refused(failure);
        if (name.empty())
            break;
        // A relative backing file name is taken from the image's own folder, as QEMU takes it.
        const std::string backing = path_beside(directory_of(current), name);
        // Checked before the signature, since is_qcow_file answers false for a missing file as
        // well and the two get different messages.
        struct stat status {};
        if (::stat(backing.c_str(), &status) != 0)
            return refused(current + ": its backing file " + backing + " is missing");
        if (!is_qcow_file(backing))
            return refused(current + ": its backing file " + backing +
                           " is not a qcow image; only qcow backing files are read");
        // Images that name each other in a circle never reach an empty name; this count is what
        // ends the walk.
        if (depth + 1 >= max_parent_depth)
            return refused(path + ": more than " + std::to_string(max_parent_depth) +
                           " backing files deep (or a loop)");
        // The next relative name starts from this file's folder: /a/top naming b/mid, which names
        // base, leads to /a/b/base.
        current = backing;
    }
    // Each link reads what it lacks from the next.
    for (size_t n = 0; n + 1 < source->chain.size(); ++n) {
        // With three links this joins 0 to 1 and 1 to 2; a lone image needs no joining.
        libqcow_error_t* error = nullptr;
        if (libqcow_file_set_parent_file(source->chain[n]->handle, source->chain[n + 1]->handle, &error) != 1)
            return refused(path + ": " + take_reason(error));
    }
    return {std::move(source), {}, {}};
}
