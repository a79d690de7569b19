// The extraction folder (--extract DIR): where extracted tables land. Nothing
// is made outside it: every folder below it is made and opened one level
// at a time relative to its parent, never through a symbolic link, and
// every file is made without a name (or under a temporary one) and given
// its name only once it is whole, never over a name already taken.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "driver/extraction.hpp"
#include "host/outputs/output_file.hpp"

struct evp_md_ctx_st;
struct evp_md_st;

class extraction_folder final : public extraction_target {
public:
    extraction_folder() = default;
    ~extraction_folder() override;
    extraction_folder(const extraction_folder&) = delete;
    extraction_folder& operator=(const extraction_folder&) = delete;

    // Opens DIR, made when it is missing (its parent must exist); DIR given
    // as a symbolic link is followed, as the user named it. Refused: a
    // source (is_a_source), anything but a folder (not_a_file), a folder that
    // can't be made, opened or written in (system_error). With digests, each
    // file finished gives the SHA-256 of its bytes; without, none is computed.
    output_result open(const std::string& path, std::span<const source_file> sources, bool digests);
    // Progress lines go to standard error when it is a terminal, from a
    // second after the start, at most ten a second.
    void show_progress(bool shown) { progress_shown_ = shown; }
    // Clears a progress line left on the terminal.
    void end_progress();
    // What says the run is to stop (a signal has come); asked before each
    // directory the scan reads and each piece of a file.
    void stop_when(bool (*asked)()) { stop_asked_ = asked; }
    bool stop_requested() override { return stop_asked_ != nullptr && stop_asked_(); }

    folder_result open_drive(uint8_t drive) override;
    folder_result make_folder(host_folder parent, std::string_view name) override;
    void close_folder(host_folder folder, const std::optional<dos_stamp>& modified) override;
    target_result begin_file(host_folder folder, std::string_view name) override;
    bool write(std::span<const uint8_t> bytes) override;
    file_result finish_file(const std::optional<dos_stamp>& modified) override;
    target_result abandon_file() override;
    void directories_read(uint32_t count) override;
    void progress(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total) override;
    void tell(std::string_view message) override;

private:
    struct open_folder {
        int descriptor = -1;
        bool made = false;  // by this run: dated when closed, and holding only what this run put there
    };
    folder_result open_below(int parent, std::string_view name);
    void close_file();
    // Whether the progress line is shown and its time has come: a second
    // after the start, a tenth of a second after the last.
    bool progress_due();
    void show_progress_line(const std::string& text);

    int root_ = -1;
    std::vector<open_folder> folders_;
    std::vector<host_folder> unused_;  // slots of folders_ closed again
    std::vector<source_file> sources_;
    // The file begun: its descriptor, its folder and final name, the
    // temporary name it has meanwhile (empty while it has none), its digest.
    int file_ = -1;
    int file_folder_ = -1;
    std::string file_name_;
    std::string temporary_name_;
    int write_error_ = 0;
    evp_md_ctx_st* digest_ = nullptr;
    evp_md_st* sha256_ = nullptr;  // fetched once: a fetch per file costs more than hashing a small one
    bool digests_ = false;
    bool proc_names_ = true;  // unnamed files can be made, and /proc names them for linkat
    bool proc_checked_ = false;
    uint64_t temporary_count_ = 0;

    bool (*stop_asked_)() = nullptr;
    bool progress_shown_ = false;
    bool progress_on_screen_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_progress_{};
};
