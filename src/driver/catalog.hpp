// The catalog of the tables on a volume: dbtree --catalog. Each table's own
// header says what it is; the files beside it with its base name are its
// companions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/deleted_files.hpp"
#include "driver/listing_output.hpp"
#include "driver/program.hpp"
#include "fat/dos_time.hpp"
#include "tables/table_facts.hpp"

constexpr int status_catalogued = 0;
constexpr int status_catalog_unreadable = 1;

struct catalog_choice {
    bool long_names = false;  // paths by long names where they exist
    bool all_drives = false;  // every mapped drive in letter order
    bool deleted = false;     // deleted tables too, with their deleted companions
};

// What a front end hears while a catalog runs: the scan's count of
// directories, then a count of the tables read.
struct catalog_progress : scan_progress {
    virtual void table_read(uint32_t /*tables_read*/) {}
};

struct catalog_companion {
    std::string name;  // UTF-8 through the code page
    uint32_t size = 0;
    dos_date_time modified;
};

// What the catalog says of a deleted table.
struct catalog_deleted {
    bool name_lost_first = false;
    bool first_from_long_name = false;
    deleted_file_fate fate;  // its overwritten_by a path below the drive, as path is
};

struct catalog_record {
    char drive = 'C';
    // The path below the drive of the table's directory ("" for the root,
    // "\\SALES"), one string for all of its tables, and the table's name,
    // each UTF-8 through the code page.
    std::shared_ptr<const std::string> directory;
    std::string name;
    uint32_t size = 0;
    dos_date_time modified;
    uint8_t attr = 0;
    uint32_t cluster = 0;
    table_facts facts;  // field names already UTF-8
    std::vector<catalog_companion> companions;
    // A deleted table, whose header is read from the clusters its bytes are
    // taken to lie in, and only when they are still free.
    std::optional<catalog_deleted> deleted;

    // "\\SALES\\CUSTOMER.DB"
    void append_path(std::string& out) const;
    std::string path() const;
};

// The records of drive, in tree order: a directory's tables, then its
// subdirectories'. Reads each table's first bytes (the first cluster, or as
// much of the header as it announces) and follows its chain.
[[nodiscard]] open_result catalog_drive(program& p, uint8_t drive, catalog_choice choice,
                                        std::vector<catalog_record>& records, std::string& err,
                                        catalog_progress& progress);

// Reads the start drive (every mapped drive with all_drives) and writes the
// catalog to out (JSON block by block as each drive is read, text and CSV
// at the end), messages and the code-page hint to err; returns the status.
//   text  aligned columns under a header line: DRIVE PATH FORMAT RECORDS
//         FIELDS SIZE MODIFIED COMPANIONS NOTES
//   csv   RFC 4180, a header row, one row per table with its scalar facts
//   json  {"drive", "tables": [record...]}; with all_drives {"drives": [...]},
//         a drive that can't be read as {"drive", "error"}
// With deleted, a deleted table's record adds "deleted", "name_lost_first",
// "first_from_long_name", "state" and "overwritten_by" in JSON, those
// columns in CSV, and its state as the first note in text.
int catalog_volume(program& p, catalog_format format, text_sink& out, std::string& err, catalog_choice choice,
                   catalog_progress& progress);
