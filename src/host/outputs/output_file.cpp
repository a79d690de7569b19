// Output files: every check is made on the open descriptor, so the file
// that was checked is the file that is replaced or written. Nothing is
// truncated or named before the result exists: an existing file is opened
// as it is, and the result is written into a file beside it that is renamed
// over it once whole; a new one is made without a name in its folder and
// linked there once it holds the result.
#include "host/outputs/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "driver/shown_text.hpp"

namespace {

output_result cannot_write(const std::string& path, int error_number)
{
    return {output_problem::system_error, "cannot write " + shown_text(path) + ": " + std::strerror(error_number)};
}

output_result refused(const std::string& path, output_problem problem, const std::string& reason)
{
    return {problem, shown_text(path) + ": " + reason};
}

// The streams the program already has, by the names a shell user gives them
// ("-" as other tools take it: ./- is a file of that name).
int stream_for(const std::string& path)
{
    if (path == "-" || path == "/dev/stdout")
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

// Gives the unnamed file a name of its own beside leaf in folder, one that
// names nothing yet ("/out/.dump.txt.k3x9Qa"); empty when none can be given,
// errno then says why.
std::string link_passing_name(int descriptor, const std::string& folder, const std::string& leaf)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/." + leaf + ".";
        for (int i = 0; i < 6; ++i)
            name += letters[letter(pick)];
        if (::linkat(AT_FDCWD, proc_name(descriptor).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool write_text(int descriptor, std::string_view text)
{
    return write_all(descriptor, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

bool write_all(int descriptor, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t done = ::write(descriptor, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(done));
    }
    return true;
}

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
    // A file this run made is its own to write; any other is replaced.
    if (by_name && S_ISREG(status.st_mode) && !created && !unnamed) {
        if (const output_result prepared = prepare_replacement(); !prepared.ok()) {
            abandon();
            return prepared;
        }
    }
    return {};
}

output_result output_file::prepare_replacement()
{
    // A link is followed: the file it leads to is replaced, the link kept.
    char* const resolved = ::realpath(path_.c_str(), nullptr);
    if (resolved == nullptr)
        return cannot_write(path_, errno);
    target_ = resolved;
    std::free(resolved);
    std::string folder, leaf;
    if (!split_path(target_, folder, leaf))
        return cannot_write(path_, EISDIR);
    // The result's file is made now, so a folder that takes no new file is
    // found before anything is read.
    const int folder_descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_descriptor < 0)
        return cannot_write(path_, errno);
    int replacement = ::openat(folder_descriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const int error_number = errno;
    ::close(folder_descriptor);
    if (replacement < 0) {
        if (error_number != EOPNOTSUPP && error_number != EISDIR && error_number != EINVAL)
            return cannot_write(path_, error_number);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return cannot_write(path_, errno);
    } else if (::access(proc_name(replacement).c_str(), F_OK) != 0) {
        ::close(replacement);  // it could never be named: one is made with a name at the end
        replacement = -1;
    }
    replacement_ = replacement;
    replace_ = true;
    return {};
}

output_result output_file::replace_with(int old_descriptor, std::string_view text)
{
    const int replacement_made = replacement_;
    replacement_ = -1;
    replace_ = false;
    struct stat old_status {};
    std::string folder, leaf;
    split_path(target_, folder, leaf);
    int replacement = replacement_made;
    std::string passing;  // the result's name until it is renamed over the old file
    if (replacement < 0) {
        passing = folder + "/." + leaf + ".XXXXXX";
        replacement = ::mkostemp(passing.data(), O_CLOEXEC);
        if (replacement < 0)
            return cannot_write(path_, errno);
    }
    bool ok = ::fstat(old_descriptor, &old_status) == 0 && write_text(replacement, text) &&
        ::fchmod(replacement, old_status.st_mode & 07777) == 0;
    int error_number = errno;
    // The old file's owner, where this user may give it (root may); else the new file is this user's.
    if (ok) {
        struct stat new_status {};
        if (::fstat(replacement, &new_status) == 0 &&
            (new_status.st_uid != old_status.st_uid || new_status.st_gid != old_status.st_gid) &&
            ::fchown(replacement, old_status.st_uid, old_status.st_gid) == 0)
            ::fchmod(replacement, old_status.st_mode & 07777);  // a change of owner may clear set-ID bits
    }
    // A full disk may show only when the data goes out.
    if (ok && ::fsync(replacement) != 0 && errno != EINVAL && errno != EROFS) {
        ok = false;
        error_number = errno;
    }
    if (ok && passing.empty()) {
        passing = link_passing_name(replacement, folder, leaf);
        if (passing.empty()) {
            ok = false;
            error_number = errno;
        }
    }
    // The name must still lead to the file that was checked: one put there
    // meanwhile is left alone.
    struct stat named {};
    if (ok && (::lstat(target_.c_str(), &named) != 0 || !same_file(identity_from(named), identity_))) {
        if (!passing.empty())
            ::unlink(passing.c_str());
        ::close(replacement);
        return {output_problem::system_error,
                "cannot write " + shown_text(path_) + ": it was replaced while the program ran; left as it is"};
    }
    if (ok && ::rename(passing.c_str(), target_.c_str()) != 0) {
        ok = false;
        error_number = errno;
    }
    if (!ok && !passing.empty())
        ::unlink(passing.c_str());
    if (::close(replacement) != 0 && ok && errno != EINTR) {
        ok = false;
        error_number = errno;
    }
    return ok ? output_result{} : cannot_write(path_, error_number);
}

output_result output_file::write(std::string_view text)
{
    if (descriptor_ < 0)
        return {};
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // A file made with its name at the start stays this run's until it
    // holds the whole result: a write that fails takes it away again.
    const bool created = created_;
    created_ = false;
    if (replace_) {
        const output_result replaced = replace_with(descriptor, text);
        ::close(descriptor);  // opened for writing, never written
        return replaced;
    }
    bool ok = true;
    int error_number = 0;
    // A new file gets exactly the result; a stream is written where it
    // stands, as the shell set it up (>> appends).
    if (!write_text(descriptor, text)) {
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
    if (!ok && created)
        remove_created();
    return ok ? output_result{} : cannot_write(path_, error_number);
}

void output_file::remove_created() const
{
    // Only while the name still leads to the file this run made.
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && identity_from(named).device == identity_.device &&
        named.st_ino == identity_.inode)
        ::unlink(path_.c_str());
}

void output_file::abandon()
{
    if (descriptor_ < 0)
        return;
    if (created_)
        remove_created();
    // An unnamed file goes with its last descriptor.
    ::close(descriptor_);
    descriptor_ = -1;
    created_ = false;
    unnamed_ = false;
    if (replacement_ >= 0)
        ::close(replacement_);
    replacement_ = -1;
    replace_ = false;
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
