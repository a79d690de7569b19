// Extracting tables for the host: dbtree --extract DIR. Each drive asked
// for is scanned as a listing scans it, every file kept; the tables of the
// directories chosen, each with its companion files, are read through
// their FAT chains and handed to a target that puts them on the host
// (host/outputs), which writes nothing that is not complete and nothing
// over a file already there. The front end writes the manifest and the
// summary; it opens no file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.hpp"
#include "fat/dos_time.hpp"
#include "volume/tree_loader.hpp"

constexpr int status_extracted = 0;
constexpr int status_extraction_incomplete = 1;  // a file not written, a short one, a drive unread

// A folder on the host, as the target numbers them.
using host_folder = uint32_t;

enum class target_outcome : uint8_t {
    done,
    exists,  // the name is taken on the host: nothing written
    failed,  // words say why
};

struct target_result {
    target_outcome outcome = target_outcome::done;
    std::string words;  // "Permission denied", "is the source of drive C"
};

struct folder_result {
    target_result result;
    host_folder folder = 0;
};

struct file_result {
    target_result result;
    std::string sha256;  // of the bytes written, in hexadecimal
};

// What the host does with what the volume holds. Folders form a path from
// the drive's own folder (DIR/C) down: the front end opens each below one it
// holds and closes it once it is done with what lies below it. Each drive's
// scan reports to it as to any scan_progress.
struct extraction_target : scan_progress {
    virtual ~extraction_target() = default;
    // The drive's folder, DIR/C for drive 2.
    [[nodiscard]] virtual folder_result open_drive(uint8_t drive) = 0;
    // The folder name inside parent, made when it isn't there.
    [[nodiscard]] virtual folder_result make_folder(host_folder parent, std::string_view name) = 0;
    // Lets the folder go; one this run made gets modified as its time.
    virtual void close_folder(host_folder folder, const std::optional<dos_stamp>& modified) = 0;
    // A new file that will get name in folder once it is finished; one at a time.
    [[nodiscard]] virtual target_result begin_file(host_folder folder, std::string_view name) = 0;
    // The next bytes of the file begun; false once a write has failed.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Dates the file (when modified is given) and names it.
    [[nodiscard]] virtual file_result finish_file(const std::optional<dos_stamp>& modified) = 0;
    // Drops the file begun; the words of a write that failed, if one did.
    virtual target_result abandon_file() = 0;
    // How far the extraction has come, after each piece of a file.
    virtual void progress(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total) = 0;
    // A message for the user (a file not written, a drive that can't be read).
    virtual void tell(std::string_view message) = 0;
};

struct extraction_choice {
    std::string folder_text;        // DIR as typed, the start of each manifest's host path
    std::vector<std::string> from;  // --from paths: C:\STOCK, \STOCK, STOCK/SOUTH; empty: every directory
    bool long_names = false;        // long names on the host where entries have them
    bool all_drives = false;        // every mapped drive, not only the current one
    bool manifest = false;          // manifest gets a line per file; otherwise summary is set
    // Deleted tables and their deleted companions too: those whose clusters
    // are still free, read as the run from their first cluster; with
    // deleted_all also the overwritten ones, their clusters as they are now.
    bool deleted = false;
    bool deleted_all = false;
};

struct extraction_report {
    std::string manifest;  // JSON Lines
    std::string summary;   // "12 tables, 31 files, 4.2 MiB written to out/; 1 exists, not written"
};

// The progress line: "12 of 31 files, 4.2 of 9.0 MiB".
std::string progress_text(uint64_t files_done, uint64_t files_total, uint64_t bytes_done, uint64_t bytes_total);

// Extracts the tables of the current drive, or of every mapped drive, and
// of the drives the --from paths name; returns the exit status.
int extract_tables(program& p, const extraction_choice& choice, extraction_target& target, extraction_report& report);
