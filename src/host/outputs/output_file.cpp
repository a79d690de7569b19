// Output files: every check is made on the open descriptor, so the file
// that was checked is the file that is written, whatever happens to its name
// in between. Nothing is truncated or named before the result exists: an
// existing file is opened as it is and emptied only just before the result
// goes in, and a new one is made without a name in its folder and linked
// there once it holds the result.
#include "host/outputs/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "pc/shown_text.hpp"

namespace {

output_result cannot_write(const std::string& path, int error_number)
{
    return {output_problem::system_error, "cannot write " + shown_text(path) + ": " + std::strerror(error_number)};
}

output_result refused(const std::string& path, output_problem problem, const std::string& reason)
{
    return {problem, shown_text(path) + ": " + reason};
}

// The streams the program already has, by the names a shell user gives them.
int stream_for(const std::string& path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    return -1;
}

bool is_null_device(const struct stat& status)
{
    struct stat null_status {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_status) == 0 && S_ISCHR(null_status.st_mode) &&
        status.st_rdev == null_status.st_rdev;
}

// Why a file of this kind is no output; none when it may be one.
std::optional<std::string> kind_refusal(const struct stat& status)
{
    if (S_ISREG(status.st_mode) || is_null_device(status))
        return std::nullopt;
    if (S_ISBLK(status.st_mode))
        return "is a block device, not a file; not written";
    if (S_ISCHR(status.st_mode))
        return "is a device, not a file; not written";
    if (S_ISDIR(status.st_mode))
        return "is a directory; not written";
    if (S_ISFIFO(status.st_mode))
        return "is a FIFO, not a file; not written";
    if (S_ISSOCK(status.st_mode))
        return "is a socket, not a file; not written";
    return "is not a file; not written";
}

std::optional<std::string> source_refusal(const file_identity& identity, std::span<const source_file> sources)
{
    for (const source_file& source : sources)
        if (same_file(identity, source.identity))
            return "is the source of " + source.role + "; not overwritten";
    return std::nullopt;
}

// The folder and the last name of a path that names nothing yet; false for
// a last name that can't be a new file's ("dir/", "..").
bool split_path(const std::string& path, std::string& folder, std::string& leaf)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    return !leaf.empty() && leaf != "." && leaf != "..";
}

// The open file by its /proc name, which linkat can give a name to.
std::string proc_name(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

bool write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t done = ::write(descriptor, text.data(), text.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(done));
    }
    return true;
}

}  // namespace

output_file::~output_file()
{
    abandon();
}

output_result output_file::open(std::string_view option, const std::string& path, std::span<const source_file> sources)
{
    abandon();
    option_ = std::string(option);
    path_ = path;
    int descriptor = -1;
    bool created = false;
    bool unnamed = false;
    bool by_name = false;
    std::string folder, leaf;
    file_identity folder_identity;
    if (const int stream = stream_for(path); stream >= 0) {
        descriptor = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
        if (descriptor < 0)
            return cannot_write(path, errno);
    } else {
        by_name = true;
        // A device, FIFO or socket is refused before it is opened: opening
        // some devices does something (a tape may rewind on the close).
        if (struct stat named{}; ::stat(path.c_str(), &named) == 0) {
            if (const std::optional<std::string> reason = kind_refusal(named); reason && !S_ISDIR(named.st_mode)) {
                if (const std::optional<std::string> source = source_refusal(identity_from(named), sources))
                    return refused(path, output_problem::is_a_source, *source);
                return refused(path, output_problem::not_a_file, *reason);
            }
        }
        // A name that leads nowhere yet gets an unnamed file in its folder,
        // where the file system can make one and /proc can name it later.
        struct stat link_status {};
        if (::lstat(path.c_str(), &link_status) != 0 && errno == ENOENT && split_path(path, folder, leaf)) {
            const int folder_descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_descriptor < 0)
                return cannot_write(path, errno);
            descriptor = ::openat(folder_descriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            const int error_number = errno;
            const bool folder_known = identity_of(folder_descriptor, folder_identity);
            ::close(folder_descriptor);
            if (descriptor < 0 && error_number != EOPNOTSUPP && error_number != EISDIR && error_number != EINVAL)
                return cannot_write(path, error_number);
            if (descriptor >= 0 && (!folder_known || ::access(proc_name(descriptor).c_str(), F_OK) != 0)) {
                ::close(descriptor);
                descriptor = -1;
            }
            unnamed = descriptor >= 0;
        }
        // Checked again on the open file, which is what counts. O_NONBLOCK:
        // opening a FIFO that has no reader fails at once (ENXIO) instead of
        // waiting for one; it is cleared again below. Without an unnamed
        // file, a new one is made with its name now and removed again if no
        // result comes.
        constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
        if (!unnamed) {
            descriptor = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            created = descriptor >= 0;
            if (descriptor < 0 && errno == EEXIST)
                descriptor = ::open(path.c_str(), flags);
        }
        if (descriptor < 0) {
            const int error_number = errno;
            struct stat status {};
            if (error_number == ENXIO && ::stat(path.c_str(), &status) == 0)
                if (const std::optional<std::string> reason = kind_refusal(status))
                    return refused(path, output_problem::not_a_file, *reason);
            return cannot_write(path, error_number);
        }
    }
    // From here on the descriptor is ours: abandon() closes it, and removes a
    // file this run created.
    descriptor_ = descriptor;
    created_ = created;
    unnamed_ = unnamed;
    folder_ = folder_identity;
    leaf_ = leaf;
    by_name_ = by_name;
    truncate_ = false;

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error_number = errno;
        abandon();
        return cannot_write(path, error_number);
    }
    identity_ = identity_from(status);
    if (const std::optional<std::string> reason = source_refusal(identity_, sources)) {
        abandon();
        return refused(path, output_problem::is_a_source, *reason);
    }
    // The program's own streams go wherever the caller sent them.
    if (by_name) {
        if (const std::optional<std::string> reason = kind_refusal(status)) {
            abandon();
            return refused(path, output_problem::not_a_file, *reason);
        }
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (by_name && (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        const int error_number = errno;
        abandon();
        return cannot_write(path, error_number);
    }
    truncate_ = by_name && S_ISREG(status.st_mode);
    return {};
}

output_result output_file::write(std::string_view text)
{
    if (descriptor_ < 0)
        return {};
    const int descriptor = descriptor_;
    descriptor_ = -1;
    created_ = false;
    bool ok = true;
    int error_number = 0;
    // A file opened by its name gets exactly the result; a stream is written
    // where it stands, as the shell set it up (>> appends).
    if (truncate_ && ::ftruncate(descriptor, 0) != 0) {
        ok = false;
        error_number = errno;
    }
    if (ok && !write_all(descriptor, text)) {
        ok = false;
        error_number = errno;
    }
    // The name is given only now, and never taken from a file made
    // meanwhile: a name taken since the start fails with EEXIST.
    if (ok && unnamed_ &&
        ::linkat(AT_FDCWD, proc_name(descriptor).c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ok = false;
        error_number = errno;
    }
    if (::close(descriptor) != 0 && ok && errno != EINTR) {
        ok = false;
        error_number = errno;
    }
    return ok ? output_result{} : cannot_write(path_, error_number);
}

void output_file::abandon()
{
    if (descriptor_ < 0)
        return;
    if (created_) {
        // Removed only while the name still leads to the file this run made.
        struct stat named {};
        if (::lstat(path_.c_str(), &named) == 0 && identity_from(named).device == identity_.device &&
            named.st_ino == identity_.inode)
            ::unlink(path_.c_str());
    }
    // An unnamed file goes with its last descriptor.
    ::close(descriptor_);
    descriptor_ = -1;
    created_ = false;
    unnamed_ = false;
}

output_result check_standard_output(std::span<const source_file> sources)
{
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || ::isatty(STDOUT_FILENO) || is_null_device(status) ||
        S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return {};
    if (const std::optional<std::string> reason = source_refusal(identity_from(status), sources))
        return {output_problem::is_a_source, "standard output: " + *reason};
    return {};
}

output_result check_shared_outputs(std::span<const output_file* const> outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const output_file& a = *outputs[i];
            const output_file& b = *outputs[j];
            if (!a.is_open() || !b.is_open())
                continue;
            // /dev/null and a terminal take any number of writers, and two
            // writes to the program's own stream follow one another.
            if (a.identity().is_device || b.identity().is_device || (!a.by_name() && !b.by_name()))
                continue;
            // Two new files are one when they would get one name in one folder.
            const bool same = a.unnamed() && b.unnamed()
                ? same_file(a.folder(), b.folder()) && a.leaf() == b.leaf()
                : same_file(a.identity(), b.identity());
            if (same)
                return {output_problem::named_twice,
                        shown_text(b.path()) + ": named by both " + a.option() + " and " + b.option() +
                            "; not written"};
        }
    }
    return {};
}
