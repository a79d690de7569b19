// The host's command line around the three settings:
//   dbtree [OPTION]... [DISK]... [ROWS [NORMAL_ATTR [SELECT_ATTR]]]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volume/entry_lists.hpp"

struct drive_mapping {
    uint8_t drive;       // 0 = A
    std::string source;  // IMAGE or IMAGE@@OFFSET
};

enum class list_format { none, tree, paths, json };
enum class drives_format { none, text, json };
enum class catalog_format { none, text, csv, json };

// Colours on the terminal: automatic when it has them and NO_COLOR is unset.
enum class colour_choice { automatic, always, never };

struct command_line {
    std::vector<std::string> numbers;  // the positional settings, as typed
    std::vector<std::string> disks;    // DISK arguments and --disk files, in order
    std::vector<drive_mapping> drives;
    std::optional<uint8_t> start_drive;
    std::optional<std::string> keys;
    std::optional<std::string> dump_screen;
    std::optional<std::string> cwd_file;
    std::optional<std::string> pick_file;
    std::optional<std::string> extract;        // --extract DIR
    std::vector<std::string> from_paths;       // --from, in order
    std::vector<std::string> from_files;       // --from-file, in order; the host reads them
    std::optional<std::string> manifest;       // --manifest FILE, "-" for standard output
    list_format listing = list_format::none;
    drives_format drive_table = drives_format::none;
    catalog_format catalog = catalog_format::none;
    table_types tables;
    bool long_names = false;
    bool all_drives = false;
    bool deleted = false;      // deleted tables and directories too
    bool deleted_all = false;  // --deleted=all: overwritten ones' bytes written too, as they now are
    uint16_t codepage = 437;  // loaded by the host, which has the conversion tables
    colour_choice colours = colour_choice::automatic;
    bool mouse = false;
    bool help = false;
    bool version = false;
};

// Why the words don't make a command line.
enum class command_line_problem {
    none,
    unknown_option,    // no option of that name or letter
    ambiguous_option,  // a shortened name that starts several
    missing_value,     // an option that needs a value is the last word
    unwanted_value,    // a value given to an option that takes none
    bad_value,         // a value the option doesn't take
    modes_together,    // two ways of running, such as --list and --drives
    outside_its_mode,  // an option of another way of running, such as --from without --extract
};

struct [[nodiscard]] command_line_result {
    command_line line;  // as far as the words were read
    command_line_problem problem = command_line_problem::none;
    std::string words;  // the one-line problem: "--start takes a drive letter A-Z, not 'CD'"
    bool ok() const { return problem == command_line_problem::none; }
};

// A positional word that is wholly a decimal number is a setting: white
// space around it, one sign at most, and digits alone ("30", " 7", "+43",
// "-5", "065561"). Every other word is a DISK ("30x", "2019-05-01.img").
bool is_setting_word(std::string_view word);

// args are the words after the program's name.
command_line_result parse_command_line(std::span<const std::string> args);

// Why a --tables text is refused.
enum class table_types_problem {
    none,
    bad_extension,  // empty, longer than 3 characters, or a character no 8.3 name holds
    too_many,       // more than max_table_extensions
};

struct [[nodiscard]] table_types_result {
    table_types_problem problem = table_types_problem::none;
    std::string words;  // "takes up to 16 extensions of 1 to 3 characters, ..."
    bool ok() const { return problem == table_types_problem::none; }
};

// EXT[,EXT...] as --tables takes it: one to three characters each, any case,
// up to 16; or "*" for every file. tables is set only when the text is good.
table_types_result parse_table_types(std::string_view text, table_types& tables);

// The text of --help, its option list made from the parser's own table.
std::string usage_text();
