// The extraction folder: folders by descriptor, one level at a time;
// files unnamed (O_TMPFILE) and linked in whole, or where the file system
// can't make unnamed files, under a temporary name renamed into place with
// RENAME_NOREPLACE; times from the DOS stamps as local time; SHA-256 from
// OpenSSL's libcrypto.
#include "host/outputs/extraction_folder.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/shown_text.hpp"

namespace {

std::string error_words(int error_number)
{
    return std::strerror(error_number);
}

std::string proc_name(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// The moment a DOS stamp names, read as local time in TZ the way mtools -m
// reads it: the stamp as UTC moved by the zone's standard offset, then an
// hour back if daylight saving is in force at that moment. An hour the
// clocks skip and an hour they repeat so each have one answer, whatever
// was converted before; empty when the C library can't place it.
std::optional<timespec> host_time(const dos_stamp& stamp)
{
    std::tm written{};
    written.tm_year = stamp.year - 1900;
    written.tm_mon = stamp.month - 1;
    written.tm_mday = stamp.day;
    written.tm_hour = stamp.hour;
    written.tm_min = stamp.minute;
    written.tm_sec = stamp.second;
    const time_t as_utc = ::timegm(&written);
    if (as_utc == static_cast<time_t>(-1))
        return std::nullopt;
    ::tzset();
    time_t seconds = as_utc + static_cast<time_t>(::timezone);  // seconds west of Greenwich, standard time
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return std::nullopt;
    if (local.tm_isdst > 0)
        seconds -= 60 * 60;
    return timespec{.tv_sec = seconds, .tv_nsec = 0};
}

bool set_times(int descriptor, const std::optional<dos_stamp>& modified)
{
    if (!modified)
        return true;
    const std::optional<timespec> moment = host_time(*modified);
    if (!moment)
        return true;
    const timespec times[2] = {*moment, *moment};
    return ::futimens(descriptor, times) == 0;
}

std::string hex_digest(const unsigned char* digest, unsigned length)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

extraction_folder::~extraction_folder()
{
    (void)abandon_file();
    for (const open_folder& folder : folders_)
        if (folder.descriptor >= 0)
            ::close(folder.descriptor);
    if (root_ >= 0)
        ::close(root_);
    EVP_MD_CTX_free(digest_);
    EVP_MD_free(sha256_);
    end_progress();
}

output_result extraction_folder::open(const std::string& path, std::span<const source_file> sources, bool digests)
{
    sources_.assign(sources.begin(), sources.end());
    const std::string shown = shown_text(path);
    const auto refused = [](output_problem problem, std::string words) {
        return output_result{problem, std::move(words)};
    };
    root_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0 && errno == ENOENT) {
        if (::mkdir(path.c_str(), 0777) != 0)
            return refused(output_problem::system_error, "cannot make " + shown + ": " + error_words(errno));
        root_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (root_ < 0) {
        if (errno == ENOTDIR) {
            struct stat status {};
            if (::stat(path.c_str(), &status) == 0)
                for (const source_file& source : sources)
                    if (same_file(identity_from(status), source.identity))
                        return refused(output_problem::is_a_source,
                                       shown + ": is the source of " + source.role + "; not written");
            return refused(output_problem::not_a_file, shown + ": is not a folder; not written");
        }
        return refused(output_problem::system_error, "cannot open " + shown + ": " + error_words(errno));
    }
    file_identity identity;
    if (!identity_of(root_, identity))
        return refused(output_problem::system_error, "cannot open " + shown + ": " + error_words(errno));
    for (const source_file& source : sources)
        if (same_file(identity, source.identity))
            return refused(output_problem::is_a_source, shown + ": is the source of " + source.role + "; not written");
    // Asked of the file system, so a read-only mount is refused even to root.
    if (::faccessat(root_, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return refused(output_problem::system_error, "cannot write in " + shown + ": " + error_words(errno));
    digests_ = digests;
    if (digests_) {
        // The hash is the same whatever the system's OpenSSL configuration says.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        digest_ = EVP_MD_CTX_new();
        sha256_ = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (digest_ == nullptr || sha256_ == nullptr)
            return refused(output_problem::system_error, "cannot write in " + shown + ": OpenSSL gives no SHA-256");
    }
    start_ = std::chrono::steady_clock::now();
    return {};
}

folder_result extraction_folder::open_below(int parent, std::string_view name)
{
    const std::string leaf(name);
    folder_result result;
    bool made = ::mkdirat(parent, leaf.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        result.result = {target_outcome::failed, "cannot make the folder: " + error_words(errno)};
        return result;
    }
    const int descriptor = ::openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error_number = errno;
        struct stat status {};
        const bool link = ::fstatat(parent, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
        result.result = {target_outcome::failed,
                         link                          ? "is a symbolic link, not followed"
                             : error_number == ENOTDIR ? "is not a folder"
                                                       : "cannot open: " + error_words(error_number)};
        return result;
    }
    host_folder slot;
    if (!unused_.empty()) {
        slot = unused_.back();
        unused_.pop_back();
        folders_[slot] = {descriptor, made};
    } else {
        slot = static_cast<host_folder>(folders_.size());
        folders_.push_back({descriptor, made});
    }
    result.folder = slot;
    return result;
}

folder_result extraction_folder::open_drive(uint8_t drive)
{
    return open_below(root_, std::string(1, static_cast<char>('A' + drive)));
}

folder_result extraction_folder::make_folder(host_folder parent, std::string_view name)
{
    return open_below(folders_[parent].descriptor, name);
}

void extraction_folder::close_folder(host_folder folder, const std::optional<dos_stamp>& modified)
{
    open_folder& open = folders_[folder];
    if (open.made)
        (void)set_times(open.descriptor, modified);
    ::close(open.descriptor);
    open = {};
    unused_.push_back(folder);
}

target_result extraction_folder::begin_file(host_folder folder, std::string_view name)
{
    (void)abandon_file();
    const int parent = folders_[folder].descriptor;
    file_name_ = std::string(name);
    // A name taken is found before anything is read for it. In a folder
    // this run made, only this run's own names are taken, and those never
    // twice; the name is given with linkat or RENAME_NOREPLACE all the same.
    struct stat status {};
    if (!folders_[folder].made && ::fstatat(parent, file_name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        for (const source_file& source : sources_)
            if (same_file(identity_from(status), source.identity))
                return {target_outcome::exists, "the source of " + source.role};
        return {target_outcome::exists, {}};
    }
    if (!folders_[folder].made && errno != ENOENT)
        return {target_outcome::failed, error_words(errno)};
    if (proc_names_) {
        file_ = ::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return {target_outcome::failed, error_words(errno)};
        // Asked once: without /proc, or on a file system without unnamed files, temporary names serve.
        if (file_ < 0 || (!proc_checked_ && ::access(proc_name(file_).c_str(), F_OK) != 0)) {
            proc_names_ = false;
            if (file_ >= 0)
                ::close(file_);
            file_ = -1;
        }
        proc_checked_ = true;
    }
    // No unnamed files here: a name of the program's own, which no DOS name
    // takes (they are 8.3 or long names, and the folder is new to them).
    while (file_ < 0) {
        temporary_name_ = ".dbtree-" + std::to_string(::getpid()) + "-" + std::to_string(++temporary_count_);
        file_ = ::openat(parent, temporary_name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ < 0 && errno != EEXIST) {
            const int error_number = errno;
            temporary_name_.clear();
            return {target_outcome::failed, error_words(error_number)};
        }
    }
    file_folder_ = parent;
    write_error_ = 0;
    if (digests_ && EVP_DigestInit_ex(digest_, sha256_, nullptr) != 1) {
        (void)abandon_file();
        return {target_outcome::failed, "SHA-256 could not start"};
    }
    return {};
}

bool extraction_folder::write(std::span<const uint8_t> bytes)
{
    if (file_ < 0 || write_error_ != 0)
        return false;
    if (!write_all(file_, bytes)) {
        write_error_ = errno;
        return false;
    }
    if (digests_)
        EVP_DigestUpdate(digest_, bytes.data(), bytes.size());
    return true;
}

file_result extraction_folder::finish_file(const std::optional<dos_stamp>& modified)
{
    file_result result;
    if (file_ < 0) {
        result.result = {target_outcome::failed, "no file begun"};
        return result;
    }
    if (digests_) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned digest_length = 0;
        EVP_DigestFinal_ex(digest_, digest, &digest_length);
        result.sha256 = hex_digest(digest, digest_length);
    }
    if (!set_times(file_, modified)) {
        result.result = {target_outcome::failed, error_words(errno)};
        (void)abandon_file();
        return result;
    }
    // The name is given only now, and never over a file: a name taken
    // meanwhile fails with EEXIST and the file goes away unnamed.
    int named = 0;
    if (temporary_name_.empty()) {
        named = ::linkat(AT_FDCWD, proc_name(file_).c_str(), file_folder_, file_name_.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        named = ::renameat2(file_folder_, temporary_name_.c_str(), file_folder_, file_name_.c_str(), RENAME_NOREPLACE);
        if (named != 0 && (errno == EINVAL || errno == ENOSYS)) {
            named = ::linkat(file_folder_, temporary_name_.c_str(), file_folder_, file_name_.c_str(), 0);
            if (named == 0)
                ::unlinkat(file_folder_, temporary_name_.c_str(), 0);
        }
        if (named == 0)
            temporary_name_.clear();
    }
    if (named != 0) {
        const int error_number = errno;
        result.result = error_number == EEXIST ? target_result{target_outcome::exists, {}}
                                               : target_result{target_outcome::failed, error_words(error_number)};
        (void)abandon_file();
        return result;
    }
    // A file system that reports a failed write only at the close: the file is taken back.
    const int descriptor = file_;
    file_ = -1;
    if (::close(descriptor) != 0 && errno != EINTR) {
        result.result = {target_outcome::failed, error_words(errno)};
        ::unlinkat(file_folder_, file_name_.c_str(), 0);
    }
    return result;
}

target_result extraction_folder::abandon_file()
{
    target_result result;
    if (write_error_ != 0)
        result = {target_outcome::failed, error_words(write_error_)};
    write_error_ = 0;
    close_file();
    return result;
}

void extraction_folder::close_file()
{
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    if (!temporary_name_.empty()) {
        ::unlinkat(file_folder_, temporary_name_.c_str(), 0);
        temporary_name_.clear();
    }
}

void extraction_folder::directories_read(uint32_t count)
{
    if (progress_due())
        show_progress_line(std::to_string(count) + " directories read");
}

void extraction_folder::progress(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total)
{
    if (progress_due())
        show_progress_line(progress_text(files_done, files_total, bytes_done, bytes_total));
}

bool extraction_folder::progress_due()
{
    if (!progress_shown_)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_progress_ < std::chrono::milliseconds(100))
        return false;
    last_progress_ = now;
    return true;
}

void extraction_folder::show_progress_line(const std::string& text)
{
    std::fprintf(stderr, "\rdbtree: %s\033[K", text.c_str());
    std::fflush(stderr);
    progress_on_screen_ = true;
}

void extraction_folder::end_progress()
{
    if (!progress_on_screen_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_on_screen_ = false;
}

void extraction_folder::tell(std::string_view message)
{
    end_progress();
    std::fprintf(stderr, "dbtree: %s\n", shown_text(std::string(message)).c_str());
}
