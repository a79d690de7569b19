// Output files (screen dump, current directory, pick file): opened and
// checked before anything is read, and written only once the program has
// its result. A file is never truncated before then, nor does a new one get
// its name: it is made unnamed in its folder and linked in with the result.
// (Where the file system can't make unnamed files, a new file is made empty
// at the start and removed again when no result comes, which a SIGKILL or a
// crash can't do.) An output is never a file the program reads.
#pragma once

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

    // Opens path for writing without changing it. /dev/stdout and /dev/stderr
    // stand for the program's own streams, written where they stand; /dev/null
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
    const file_identity& folder() const { return folder_; }
    const std::string& leaf() const { return leaf_; }

    // Replaces the file's contents with text, names a new file, and closes
    // it; a failure says why ("cannot write out.txt: No space left on
    // device"; "...: File exists" when a new file's name was taken while the
    // program ran: that file is left alone).
    output_result write(std::string_view text);
    // Ends without a result: a file this run created is removed, any other is
    // left exactly as it was.
    void abandon();

private:
    std::string option_;
    std::string path_;
    int descriptor_ = -1;
    bool created_ = false;   // made by this run with its name: removed again if never written
    bool unnamed_ = false;   // made by this run without a name: named once written
    file_identity folder_;   // of an unnamed file: the folder it is named in
    std::string leaf_;       // and the name it gets there
    bool by_name_ = false;   // opened by its name, not one of the program's streams
    bool truncate_ = false;  // a regular file by name: emptied just before the result goes in
    file_identity identity_;
};

// Whether standard output may take what the program prints: not when it is
// one of the sources (a shell's >> onto the image). A terminal, a pipe, a
// socket and /dev/null change no file and are not checked.
output_result check_standard_output(std::span<const source_file> sources);

// Two outputs that name one file would overwrite each other: refused for the
// first such pair.
output_result check_shared_outputs(std::span<const output_file* const> outputs);
