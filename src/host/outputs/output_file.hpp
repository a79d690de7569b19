// Output files (screen dump, current directory, pick file): opened and
// checked before anything is read, and written only once the program has
// its result. A file is never truncated: an existing one is replaced, as an
// editor saves, by a file written beside it in its folder and renamed over
// it when whole, with the old one's mode; a new one is made unnamed in its
// folder and linked in with the result. (Where the file system can't make
// unnamed files, a new file is made empty at the start and removed again
// when no result comes or the result can't be written whole, which a
// SIGKILL or a crash can't do; the file that
// replaces an old one gets a passing name of its own.) An output is never a
// file the program reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/media/file_identity.hpp"

// A file the program reads, which no output may be: what it is ("drive C")
// and the identity of its open handle.
struct source_file {
    std::string role;
    file_identity identity;
};

// Why an output can't take the program's result.
enum class output_problem {
    none,
    not_a_file,    // a device, a directory, a FIFO, a socket
    is_a_source,   // a file the program reads
    named_twice,   // by two options
    system_error,  // an open, a write or a close failed; the words give the system's reason
};

struct [[nodiscard]] output_result {
    output_problem problem = output_problem::none;
    std::string words;  // the whole message: "disk.img: is the source of drive C; not overwritten"
    bool ok() const { return problem == output_problem::none; }
};

class output_file {
public:
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Opens path for writing without changing it. - and /dev/stdout, and
    // /dev/stderr, stand for the program's own streams, written where they stand; /dev/null
    // is taken as it is. Anything else must be a regular file, or not exist
    // yet (then a file without a name is made in its folder). Refused:
    // a source, a device, a directory, a FIFO, a socket.
    output_result open(std::string_view option, const std::string& path, std::span<const source_file> sources);
    bool is_open() const { return descriptor_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& option() const { return option_; }
    const file_identity& identity() const { return identity_; }
    bool by_name() const { return by_name_; }
    // A new file not yet named: the folder and the name it gets when written.
    bool unnamed() const { return unnamed_; }
    // An existing file, replaced by the result.
    bool replaces() const { return replace_; }
    const file_identity& folder() const { return folder_; }
    const std::string& leaf() const { return leaf_; }

    // Gives the file the contents text: replaces an existing file, names a
    // new one, or writes a stream where it stands; then closes it. A failure
    // says why ("cannot write out.txt: No space left on device"; "...: File
    // exists" when a new file's name was taken while the program ran: that
    // file is left alone) and leaves an existing file as it was.
    output_result write(std::string_view text);
    // Ends without a result: a file this run created is removed, any other is
    // left exactly as it was.
    void abandon();

private:
    output_result prepare_replacement();
    output_result replace_with(int old_descriptor, std::string_view text);
    // Unlinks the file this run made with its name, unless another has taken the name since.
    void remove_created() const;

    std::string option_;
    std::string path_;
    int descriptor_ = -1;
    bool created_ = false;   // made by this run with its name: removed again if never written
    bool unnamed_ = false;   // made by this run without a name: named once written
    file_identity folder_;   // of an unnamed file: the folder it is named in
    std::string leaf_;       // and the name it gets there
    bool by_name_ = false;   // opened by its name, not one of the program's streams
    bool replace_ = false;   // a regular file by name: replaced by the result
    std::string target_;     // what is replaced: the path, its links followed
    int replacement_ = -1;   // an unnamed file beside target_ for the result; -1: one is named at the end
    file_identity identity_;
};

// Writes every byte, again after an interrupted write; false, with errno
// set, when one fails.
bool write_all(int descriptor, std::span<const uint8_t> bytes);

// Whether standard output may take what the program prints: not when it is
// one of the sources (a shell's >> onto the image). A terminal, a pipe, a
// socket and /dev/null change no file and are not checked.
output_result check_standard_output(std::span<const source_file> sources);

// Two outputs that name one file would overwrite each other: refused for the
// first such pair.
output_result check_shared_outputs(std::span<const output_file* const> outputs);
