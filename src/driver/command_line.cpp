// Parsing the host's command line: one table of options drives both the
// parser (the C library's getopt_long) and the option list of the help.
#include "driver/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <string_view>

namespace {

// Stores a single problem and its message, replacing any earlier one. The parse loop runs only
// while parsed.ok(), and check_combination returns right after calling this, so the first refusal
// found is the one reported.
void refuse(command_line_result& parsed, command_line_problem problem, std::string words)
{
    parsed.problem = problem;
    parsed.words = std::move(words);
}

// Shorthand for the apply functions, whose refusals are about the text of a value and not about
// the option itself.
void refuse_value(command_line_result& parsed, std::string words)
{
    refuse(parsed, command_line_problem::bad_value, std::move(words));
}

// Maps A-Z and a-z to 0-25, so "C" and "c" both give 2. The text must be exactly one character: ""
// and "C:" give nullopt. Comparing the ranges directly keeps the locale out of it.
std::optional<uint8_t> drive_letter(std::string_view text)
{
    if (text.size() != 1)
        return std::nullopt;
    const char letter = text[0];
    if (letter >= 'A' && letter <= 'Z')
        return static_cast<uint8_t>(letter - 'A');
    if (letter >= 'a' && letter <= 'z')
        return static_cast<uint8_t>(letter - 'a');
    return std::nullopt;
}

// Splits L=SOURCE at the first '=', so a source may hold further ones: "d=a=b.img" gives drive 3
// and source "a=b.img". A letter given twice is stored twice, in the order given; nothing here
// merges the two.
void apply_drive(command_line_result& parsed, const char* text)
{
    command_line& line = parsed.line;
    const std::string_view value = text;
    const size_t equals = value.find('=');
    // Without an '=' the whole text is tried as a letter, only to have a value to test; the
    // condition below refuses that case anyway.
    const std::optional<uint8_t> drive =
        drive_letter(value.substr(0, equals == std::string_view::npos ? value.size() : equals));
    // The three refusals are no '=', a bad letter and an empty source. The npos test comes first,
    // so equals + 1 is computed only from a real position.
    if (equals == std::string_view::npos || !drive || equals + 1 == value.size())
        refuse_value(parsed, "--drive takes L=SOURCE with a drive letter A-Z, not '" + std::string(value) + "'");
    else
        line.drives.push_back({*drive, std::string(value.substr(equals + 1))});
}

// The letter is stored as an index from 0 for A, and a later --start replaces an earlier one.
// Whether that drive is mapped isn't checked here.
void apply_start(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    if (const std::optional<uint8_t> drive = drive_letter(value))
        line.start_drive = drive;
    else
        refuse_value(parsed, "--start takes a drive letter A-Z, not '" + std::string(value) + "'");
}

// --list alone is the tree; an empty value (--list=) is refused like any other.
void apply_list(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    // A string_view can't be made from a null pointer, so a missing value becomes nullopt while
    // "--list=" stays an empty string. That difference lets the first pass as the default and the
    // second fall through to the refusal.
    const std::optional<std::string_view> format = value ? std::optional<std::string_view>(value) : std::nullopt;
    if (!format || *format == "tree")
        line.listing = list_format::tree;
    else if (*format == "paths")
        line.listing = list_format::paths;
    else if (*format == "json")
        line.listing = list_format::json;
    else
        refuse_value(parsed, "--list takes tree, paths or json, not '" + std::string(*format) + "'");
}

// The characters an 8.3 name may hold besides letters and digits.
bool is_name_character(char character)
{
    // Takes upper case only, so the caller must fold letters first. The dot, the comma, the blank,
    // '*' and bytes from 0x80 up are not in the set, which is why ".DB" is refused as an
    // extension.
    return (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
        std::string_view("!#$%&'()-@^_`{}~").find(character) != std::string_view::npos;
}

// A decimal number of one to three digits; the host knows which it has.
void apply_codepage(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    const std::string_view text = value;
    // These checks must come before std::stoi, which throws on text without digits and would
    // accept a sign or trailing letters. Leading zeros pass, so "037" reads as 37.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        refuse_value(parsed, "--codepage takes a DOS code page number such as 850, not '" + std::string(text) + "'");
        return;
    }
    // Three digits make at most 999, so the narrowing to 16 bits loses nothing.
    line.codepage = static_cast<uint16_t>(std::stoi(std::string(text)));
}

void apply_tables(command_line_result& parsed, const char* value)
{
    // The parser writes to parsed.line.tables only when the whole list is good, so a refused value
    // leaves the earlier setting in place. Its words start at "takes", and the prefix here
    // completes the sentence.
    if (const table_types_result tables = parse_table_types(value, parsed.line.tables); !tables.ok())
        refuse_value(parsed, "--tables " + tables.words);
}

void apply_drives(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    // As with --list, a null value means the option stood alone and an empty one was typed as
    // "--drives=", which matches no format and is refused.
    const std::optional<std::string_view> format = value ? std::optional<std::string_view>(value) : std::nullopt;
    if (!format || *format == "text")
        line.drive_table = drives_format::text;
    else if (*format == "json")
        line.drive_table = drives_format::json;
    else
        refuse_value(parsed, "--drives takes text or json, not '" + std::string(*format) + "'");
}

void apply_catalog(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    const std::optional<std::string_view> format = value ? std::optional<std::string_view>(value) : std::nullopt;
    // The null case is tested first, so the comparisons after it and the message in the last
    // branch may dereference format.
    if (!format || *format == "text")
        line.catalog = catalog_format::text;
    else if (*format == "csv")
        line.catalog = catalog_format::csv;
    else if (*format == "json")
        line.catalog = catalog_format::json;
    else
        refuse_value(parsed, "--catalog takes text, csv or json, not '" + std::string(*format) + "'");
}

// --deleted alone takes what can come back; --deleted=all also what can't.
void apply_deleted(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    // An empty value, from "--deleted=", is not null and not "all", so it is refused too. The
    // return keeps both flags unchanged in that case.
    if (value && std::string_view(value) != "all") {
        refuse_value(parsed, "--deleted takes no value or all, not '" + std::string(value) + "'");
        return;
    }
    line.deleted = true;
    // Set from this occurrence alone, so the last one wins: "--deleted=all --deleted" ends with
    // deleted_all false.
    line.deleted_all = value != nullptr;
}

void apply_color(command_line_result& parsed, const char* value)
{
    command_line& line = parsed.line;
    // The option's value is required, so getopt_long hands over a non-null string and no null test
    // is needed. The words match in lower case only.
    const std::string_view when = value;
    if (when == "auto")
        line.colours = colour_choice::automatic;
    else if (when == "always")
        line.colours = colour_choice::always;
    else if (when == "never")
        line.colours = colour_choice::never;
    else
        refuse_value(parsed, "--color takes auto, always or never, not '" + std::string(when) + "'");
}

// Numbered as getopt_long's no_argument, required_argument and optional_argument,
// which are also the count of colons after a letter in its short options.
enum class value_kind { none = no_argument, required = required_argument, optional = optional_argument };

// One option as both the parser and the help see it. A long option is identified by its row's
// position, since getopt_long returns long_option_base plus the index. apply is a plain function
// pointer, so a lambda in the table can't capture anything and must reach its target through
// parsed.
struct option_row {
    const char* long_name;
    char short_name;  // 0 for an option with a long name only
    value_kind value;
    const char* value_name;  // how the help shows the value
    const char* help;        // lines of the help, each after the first starting a new line
    // value is null for an option without one, or an optional value not given.
    void (*apply)(command_line_result& parsed, const char* value);
};

// Every option, in the order the help lists them. Adding an option is adding a row.
constexpr option_row option_table[] = {
    {"drive", 'd', value_kind::required, "L=SOURCE",
     "drive L (A-Z) reads SOURCE, an image file or block device,\n"
     "read only; SOURCE@@OFFSET for a volume OFFSET bytes into it\n"
     "(suffix K, M, G or S for KiB, MiB, GiB or 512-byte\n"
     "sectors; 0x for hex, as mtools takes it). Repeatable.\n"
     "A VHD, VMDK, qcow2, VDI or E01 container is read through,\n"
     "the offset counted inside its virtual disk.\n"
     "Without any, drive C is a built-in sample volume.",
     apply_drive},
    {"start", 's', value_kind::required, "L",
     "the drive current at start (default C when mapped, else\n"
     "the lowest mapped letter)",
     apply_start},
    {"keys", 0, value_kind::required, "KEYS",
     "take keys from KEYS instead of the terminal: comma-separated\n"
     "names (Up Down Left Right PgUp PgDn Home End Enter Esc Space\n"
     "Tab Backspace Insert Delete F1..F12 Comma), single characters,\n"
     "or codes 0xHHHH",
     [](command_line_result& parsed, const char* value) { parsed.line.keys = value; }},
    {"dump-screen", 0, value_kind::required, "FILE", "when the browser ends, write the screen to FILE",
     [](command_line_result& parsed, const char* value) { parsed.line.dump_screen = value; }},
    {"cwd-file", 0, value_kind::required, "FILE",
     "when the browser ends, write the current drive and directory",
     [](command_line_result& parsed, const char* value) { parsed.line.cwd_file = value; }},
    {"pick-file", 0, value_kind::required, "FILE",
     "only when Enter ends the browser, write the chosen drive\n"
     "and directory as --cwd-file does; otherwise FILE is left\n"
     "as it was. A FILE of - is standard output, for all three:\n"
     "dir=$(dbtree --pick-file - disk.img)",
     [](command_line_result& parsed, const char* value) { parsed.line.pick_file = value; }},
    {"list", 0, value_kind::optional, "FORMAT",
     "print the start drive's tree and exit; FORMAT is tree\n"
     "(default), paths or json. Every directory and table is\n"
     "listed; names are shown as UTF-8 through the code page.\n"
     "Not with --drives, --catalog, --extract, --dump-screen,\n"
     "--cwd-file or --pick-file",
     apply_list},
    {"catalog", 0, value_kind::optional, "FORMAT",
     "print what each table of the start drive is, from its own\n"
     "header (.DB, dBASE and FoxPro .DBF, Access .MDB: see\n"
     "--tables), and exit: format, records, fields, dates,\n"
     "companion files and what is wrong with it. FORMAT is text\n"
     "(default), csv or json. Not with --list, --drives,\n"
     "--extract, --dump-screen, --cwd-file or --pick-file",
     apply_catalog},
    {"extract", 0, value_kind::required, "DIR",
     "copy the start drive's tables, each with its companion files\n"
     "(the files of the same 8.3 base name beside it: .PX, .MB,\n"
     ".X01, .VAL, ...), into DIR/C/ and their directories below it,\n"
     "and exit. Bytes and dates as on the disk; never over a file\n"
     "already there, never a half-written file. Not with --list,\n"
     "--drives, --catalog, --dump-screen, --cwd-file or --pick-file",
     [](command_line_result& parsed, const char* value) { parsed.line.extract = value; }},
    {"from", 0, value_kind::required, "PATH",
     "with --extract: only the directory PATH and those below it;\n"
     "PATH as the listings and --pick-file write it (C:\\STOCK,\n"
     "\\STOCK\\SOUTH, STOCK/SOUTH). Repeatable",
     [](command_line_result& parsed, const char* value) { parsed.line.from_paths.emplace_back(value); }},
    {"from-file", 0, value_kind::required, "FILE",
     "with --extract: the --from paths in FILE, one a line (a\n"
     "--pick-file is one)",
     [](command_line_result& parsed, const char* value) { parsed.line.from_files.emplace_back(value); }},
    {"manifest", 0, value_kind::required, "FILE",
     "with --extract: a JSON object per file written or refused,\n"
     "one a line, to FILE ('-' for standard output); without it a\n"
     "summary line goes to standard error",
     [](command_line_result& parsed, const char* value) { parsed.line.manifest = value; }},
    {"long-names", 0, value_kind::none, "",
     "--list=tree, --list=paths and --catalog name each directory\n"
     "and table by its long name where it has one, or in lower\n"
     "case where Windows NT marked an 8.3 name so (--list=json\n"
     "always gives them); --extract names the host files so; the\n"
     "screen keeps the 8.3 names",
     [](command_line_result& parsed, const char*) { parsed.line.long_names = true; }},
    {"all-drives", 0, value_kind::none, "",
     "with --list, --catalog or --extract: every mapped drive in\n"
     "letter order, each as alone (--extract: each into DIR/ and\n"
     "its letter); JSON as {\"drives\":[...]}, a drive that can't\n"
     "be read with its \"error\"; status 1 when any failed",
     [](command_line_result& parsed, const char*) { parsed.line.all_drives = true; }},
    {"deleted", 0, value_kind::optional, "all",
     "with --list, --catalog or --extract: deleted tables too\n"
     "(and their deleted companions), and deleted directories\n"
     "that still hold their entries; a lost first letter shows\n"
     "as '?' ('_' on the host), or comes back from the long name.\n"
     "Each says whether its clusters are still free: recoverable,\n"
     "overwritten (by the live file that holds them now) or\n"
     "unknown. --extract writes the recoverable ones; =all also\n"
     "the overwritten ones' bytes as they now are",
     apply_deleted},
    {"codepage", 0, value_kind::required, "N",
     "the DOS code page of the volume's names (default 437):\n"
     "437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862,\n"
     "863, 865, 866 or 869; it shows bytes 0x80 to 0xFF on the\n"
     "screen, in the dump, the listings and the cwd and pick files",
     apply_codepage},
    {"tables", 0, value_kind::required, "EXT[,EXT...]",
     "the extensions of the files that are tables (default DB):\n"
     "up to 16, one to three characters each, any case; '*' makes\n"
     "every file a table",
     apply_tables},
    {"disk", 0, value_kind::required, "FILE",
     "a DISK whose name is a number (25, or -5). Repeatable;\n"
     "disks are numbered in the order given",
     [](command_line_result& parsed, const char* value) { parsed.line.disks.emplace_back(value); }},
    {"drives", 0, value_kind::optional, "FORMAT",
     "print the drive table, every volume of the disks and -d,\n"
     "and exit; FORMAT is text (default) or json. Not with\n"
     "--list, --catalog, --extract, --dump-screen, --cwd-file or\n"
     "--pick-file",
     apply_drives},
    {"color", 0, value_kind::required, "WHEN",
     "colours: auto (the default: when the terminal has them and\n"
     "NO_COLOR is unset), always or never. Without colours the bar\n"
     "is shown in reverse video",
     apply_color},
    {"mouse", 0, value_kind::none, "",
     "use the mouse: a click on a directory moves the bar to it, a\n"
     "double click enters it, the wheel moves the bar three lines",
     [](command_line_result& parsed, const char*) { parsed.line.mouse = true; }},
    {"help", 'h', value_kind::none, "", "show this help and exit",
     [](command_line_result& parsed, const char*) { parsed.line.help = true; }},
    {"version", 'V', value_kind::none, "", "show the version and exit",
     [](command_line_result& parsed, const char*) { parsed.line.version = true; }},
};
// Held as an int because it bounds the index that is added to long_option_base to form
// getopt_long's int code.
constexpr int option_count = static_cast<int>(std::size(option_table));

// getopt_long reports a long option as this plus its row, a short one as its letter.
constexpr int long_option_base = 256;

// The raw string ends with a line break after "Options:", so usage_text can append the first
// option's row directly.
const char* const usage_head = R"(Usage: dbtree [OPTION]... [DISK]... [ROWS [NORMAL_ATTR [SELECT_ATTR]]]
Browse the directory tree of a FAT12, FAT16 or FAT32 volume and the tables (*.DB,
or see --tables) in it.

Disks (image files or block devices, read only): each FAT volume of a DISK
gets a drive letter from C as DOS gave them, over the disks in order: each
disk's first primary partition, then the logical drives, then the other
primaries. A disk that starts with a FAT boot sector is one volume.

Settings (decimal numbers; an absent one, or 0, keeps the default):
  ROWS          screen rows used, 8 to 204 (default: the window's height, and
                the screen follows it; 25 with --keys)
  NORMAL_ATTR   attribute of text (default 63: bright white on cyan)
  SELECT_ATTR   attribute of the selection bar (default 31: bright white on blue)
  An argument that is wholly a decimal number (blanks around it, a sign and
  digits: 30, +43, -5) is a setting; any other is a DISK, also 2019-05-01.img
  or 30x. A number that also names a file is read as the setting, with a note:
  give that disk with --disk. "--" ends the options.

Options:
)";

// The line break right after the opening parenthesis is part of the string and leaves a blank line
// between the last option and the keys.
const char* const usage_tail = R"(
Keys: Up, Down, PgUp, PgDn, Home, End move the bar; Enter makes the selected
directory current and ends; Esc ends; C to Z switch drives; Ctrl-L draws the
screen again; others beep.

Exit status:
  0  --list, --catalog or --drives done, every drive read and all written;
     --extract that wrote every file whole; --help, --version
  1  the browser ended with Enter or Esc; --list, --catalog or --drives met a
     drive that can't be read (its message on standard error, its "error" in
     JSON), or read no volume; --extract that left a file out (one already
     there, a write that failed), wrote one short, or could not read a drive
  2  refused before any volume is read: bad command line, a source that can't
     be opened, no FAT volume on the disks, a screen setting that doesn't fit,
     no terminal, an output that is refused (a source, a device, a directory,
     a FIFO); or an output (standard output too) that can't be written
  3  the key script ran out before the program ended, or the terminal closed
  4  the browser's volume could not be read (the message is on standard output)
)";

// An option's help starts in this column; a longer synopsis gets a line of its own.
constexpr size_t help_column = 25;

// A word such as "-5" is a setting, never an option: the numbers may be
// negative. "-5x" is no number, and so an option.
bool is_setting(std::string_view word)
{
    // Looks for the '-' in the first place only. A word with a blank before its sign, such as "
    // -5", is no option to getopt_long, so it comes back as a positional word and add_positional
    // recognises it there.
    return word.starts_with('-') && is_setting_word(word);
}

// The name typed in a long option word, "--dr=C=x" giving "dr".
std::string_view typed_long_name(std::string_view word)
{
    // The word must start with "--", as the first two characters are skipped unseen. For
    // "--dr=C=x" the first '=' is at 4, so 4 - 2 = 2 characters are taken.
    const size_t equals = word.find('=');
    return word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
}

// A long word getopt_long refused without naming an option: unknown, or an
// abbreviation of more than one.
void refuse_long_word(command_line_result& parsed, std::string_view word)
{
    // Repeats the prefix search over the table, since getopt_long tells only that it refused the
    // word and not which options it might have meant. For "--dr=C=x" the name "dr" matches two
    // rows and the message ends in "--drive, --drives".
    const std::string_view name = typed_long_name(word);
    std::string matches;
    int match_count = 0;
    for (const option_row& row : option_table) {
        // An empty name, as in "--=x", is a prefix of every option, so without this test it would
        // be reported as ambiguous with the whole table listed.
        if (!name.empty() && std::string_view(row.long_name).starts_with(name)) {
            matches += std::string(match_count++ == 0 ? "" : ", ") + "--" + row.long_name;
        }
    }
    // getopt_long itself accepts an abbreviation that fits one option, and an exact name even when
    // it begins a longer one (--drive beside --drives), so what arrives here without several
    // matches is unknown.
    if (match_count > 1)
        refuse(parsed, command_line_problem::ambiguous_option,
               "option '" + std::string(word) + "' is ambiguous: " + matches);
    else
        refuse(parsed, command_line_problem::unknown_option, "unknown option '" + std::string(word) + "'");
}

// Finds the row for a letter getopt_long returned. Rows without a short name hold 0 and can't
// match, as a returned letter is never 0.
const option_row& short_row(int letter)
{
    for (const option_row& row : option_table)
        if (row.short_name == letter)
            return row;
    return option_table[0];  // getopt_long returns only the letters it was given
}

// Why getopt_long refused a word: got is its '?' or ':' and optopt says
// which option, 0 for a long word that names none. A long option's word is
// the one just passed, last_word; a short one is named by its letter.
void refuse_word(command_line_result& parsed, int got, std::string_view last_word)
{
    // The order of the tests matters: 0 has to be ruled out before optopt is used as a letter, and
    // the codes from long_option_base up before it is narrowed to a char.
    if (optopt == 0) {
        refuse_long_word(parsed, last_word);
        return;
    }
    // A known long option refused with '?' was given a value it doesn't take, as in "--help=x".
    // Its code less the base is its row, so the message shows the full name even when an
    // abbreviation was typed.
    if (optopt >= long_option_base && got == '?') {
        refuse(parsed, command_line_problem::unwanted_value,
               std::string("option '--") + option_table[optopt - long_option_base].long_name + "' takes no value");
        return;
    }
    // A short option is rebuilt from its letter because letters may be bundled: in "-hd" with
    // nothing after it, the one lacking a value is "-d", while the last word would read "-hd".
    // What remains for a long option here is a missing value, and the word is shown as typed.
    const std::string word =
        optopt >= long_option_base ? std::string(last_word) : std::string("-") + static_cast<char>(optopt);
    // The ':' arrives instead of '?' because the short option string has a colon after its leading
    // '-'. Without that colon a missing value would be reported as an unknown option.
    if (got == ':')
        refuse(parsed, command_line_problem::missing_value, "option '" + word + "' needs a value");
    else
        refuse(parsed, command_line_problem::unknown_option, "unknown option '" + word + "'");
}

// Options that belong to another way of running: a listing and the drive
// table are runs of their own, and neither shows the browser, whose files
// the output options write.
void check_combination(command_line_result& parsed)
{
    // Runs once after all words are read, so the order of options doesn't matter: --manifest may
    // stand before --extract. Each refusal returns at once, which makes the order of the checks
    // decide which message is shown.
    const command_line& line = parsed.line;
    const bool extraction = line.extract.has_value();
    // The order of this array, not that of the command line, sets the order in the message:
    // "--extract out --list" is refused as "--list and --extract can't be given together".
    const struct {
        bool given;
        const char* option;
    } modes[] = {{line.listing != list_format::none, "--list"},
                 {line.drive_table != drives_format::none, "--drives"},
                 {line.catalog != catalog_format::none, "--catalog"},
                 {extraction, "--extract"}};
    // Stays null when the browser is to run; otherwise it names the one mode given, for the
    // message about output files below.
    const char* mode = nullptr;
    for (const auto& other : modes) {
        if (!other.given)
            continue;
        if (mode)
            return refuse(parsed, command_line_problem::modes_together,
                          std::string(mode) + " and " + other.option + " can't be given together");
        mode = other.option;
    }
    // Testing mode for null would not be enough here, because --drives is a mode too and
    // --all-drives doesn't go with it.
    if (line.all_drives && line.listing == list_format::none && line.catalog == catalog_format::none && !extraction)
        return refuse(parsed, command_line_problem::outside_its_mode,
                      "--all-drives goes with --list, --catalog or --extract");
    // The same three modes as for --all-drives. The flag is set by both "--deleted" and
    // "--deleted=all", so one test covers the two.
    if (line.deleted && line.listing == list_format::none && line.catalog == catalog_format::none && !extraction)
        return refuse(parsed, command_line_problem::outside_its_mode,
                      "--deleted goes with --list, --catalog or --extract");
    // These three only shape an extraction. They are refused beside another mode as well as with
    // the browser, so they are checked before the return for a run without a mode.
    if (!extraction) {
        if (!line.from_paths.empty())
            return refuse(parsed, command_line_problem::outside_its_mode, "--from goes with --extract");
        if (!line.from_files.empty())
            return refuse(parsed, command_line_problem::outside_its_mode, "--from-file goes with --extract");
        if (line.manifest)
            return refuse(parsed, command_line_problem::outside_its_mode, "--manifest goes with --extract");
    }
    // With no mode the browser runs, and the three output files below are its own, in any
    // combination.
    if (!mode)
        return;
    // The path member is a reference into parsed.line, so no string is copied and the array must
    // not outlive this call.
    const struct {
        const std::optional<std::string>& path;
        const char* option;
    } outputs[] = {{line.dump_screen, "--dump-screen"}, {line.cwd_file, "--cwd-file"}, {line.pick_file, "--pick-file"}};
    for (const auto& output : outputs)
        if (output.path)
            return refuse(parsed, command_line_problem::outside_its_mode,
                          std::string(output.option) + " goes with the browser, not " + mode);
}

// Sorts a word that is no option into settings or disks, keeping the order within each: "30"
// becomes a number, "30x" a disk. Numbers stay as text, unconverted. Words after "--" come here
// too, so "-5" is still a setting there while "-x" is a disk.
void add_positional(command_line& line, const char* word)
{
    if (is_setting_word(word))
        line.numbers.emplace_back(word);
    else
        line.disks.emplace_back(word);
}

}  // namespace

// Strips blanks at both ends, then one sign, and wants at least one digit and nothing else. " +43
// " passes as "43"; "- 5", "--5" and "30x" don't. The length isn't limited, so whoever converts
// the word must deal with a number too large for its type.
bool is_setting_word(std::string_view word)
{
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const size_t start = word.find_first_not_of(blanks);
    // Empty and all-blank words leave here, which is what makes reading word[0] below valid.
    if (start == std::string_view::npos)
        return false;
    // The length is the last non-blank position plus one, less the start: for " +43 " it is 3 + 1
    // - 1 = 3.
    word = word.substr(start, word.find_last_not_of(blanks) + 1 - start);
    if (word[0] == '+' || word[0] == '-')
        word.remove_prefix(1);
    // The emptiness test catches a lone sign, because a search in an empty string finds no wrong
    // character and would otherwise count as a match.
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads a comma-separated list into fixed three-byte extensions. The result is built in a local
// and assigned at the end, so on refusal tables keeps its former content. A good list replaces
// that content and doesn't add to it.
table_types_result parse_table_types(std::string_view text, table_types& tables)
{
    // Built before parsing because both kinds of refusal share the sentence. It has no option name
    // in front; the caller adds that.
    const std::string words =
        "takes up to 16 extensions of 1 to 3 characters, separated by commas, or '*', not '" + std::string(text) + "'";
    const auto refused = [&words](table_types_problem problem) { return table_types_result{problem, words}; };
    // The star counts only as the whole text. In a list such as "DB,*" it reaches
    // is_name_character and is refused.
    if (text == "*") {
        tables = table_types{.every_file = true, .count = 0};
        return {};
    }
    table_types parsed{.count = 0};
    size_t start = 0;
    for (;;) {
        // Without a further comma find gives npos, and the minimum turns that into the end of the
        // text. For "db,dbf" the items are at 0 to 2 and 3 to 6, and the loop ends when comma
        // reaches 6.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        // Tested before the item is looked at, so the write to extensions further down stays
        // inside the array. A surplus item is reported as too many even when it is malformed as
        // well.
        if (parsed.count == max_table_extensions)
            return refused(table_types_problem::too_many);
        // An empty item comes from an empty text, two commas in a row or a comma at either end:
        // after "DB," the start equals the size, which substr allows, and the item is empty.
        if (item.empty() || item.size() > 3)
            return refused(table_types_problem::bad_extension);
        // Short extensions are filled up with blanks, the way a FAT directory entry stores them:
        // "db" becomes 'D', 'B', ' '.
        std::array<uint8_t, 3> extension{' ', ' ', ' '};
        for (size_t i = 0; i < item.size(); ++i) {
            // Folds a-z by hand so that the locale has no say. Other characters pass unchanged to
            // the test below.
            const char upper = item[i] >= 'a' && item[i] <= 'z' ? static_cast<char>(item[i] - 'a' + 'A') : item[i];
            if (!is_name_character(upper))
                return refused(table_types_problem::bad_extension);
            extension[i] = static_cast<uint8_t>(upper);
        }
        // Duplicates are not looked for: "DB,db" takes two places and counts twice towards the
        // limit.
        parsed.extensions[parsed.count++] = extension;
        if (comma == text.size())
            break;
        start = comma + 1;
    }
    tables = parsed;
    return {};
}

// Builds the help from the same table the parser uses, so an option can't be accepted without
// being listed.
std::string usage_text()
{
    std::string text = usage_head;
    for (const option_row& row : option_table) {
        // Both forms are eight characters long, so long names line up whether or not a letter
        // stands before them.
        std::string synopsis = row.short_name != 0 ? std::string("  -") + row.short_name + ", --" : "      --";
        synopsis += row.long_name;
        // A required value is shown after a blank and an optional one as "[=...]", because
        // getopt_long takes an optional value only when it is joined on with '='.
        if (row.value == value_kind::required)
            synopsis += std::string(" ") + row.value_name;
        else if (row.value == value_kind::optional)
            synopsis += std::string("[=") + row.value_name + "]";
        // The comparison is strict so that at least one blank is left before the help.
        // "--dump-screen FILE" comes to 24 characters with its indent and gets one blank;
        // "--tables EXT[,EXT...]" comes to 27 and its help starts on the next line.
        if (synopsis.size() < help_column)
            synopsis.resize(help_column, ' ');
        else
            synopsis += "\n" + std::string(help_column, ' ');
        text += synopsis;
        // Copies the help character by character to put the indent after each line break, so the
        // table's strings carry no indent of their own.
        for (const char* c = row.help; *c != 0; ++c) {
            text += *c;
            if (*c == '\n')
                text += std::string(help_column, ' ');
        }
        text += '\n';
    }
    return text + usage_tail;
}

// Parses args, which leaves out the program's name, and returns either the filled line or the
// first problem. The scan's state is in the C library's globals (optind, optarg, optopt), so two
// calls must not run at the same time.
command_line_result parse_command_line(std::span<const std::string> args)
{
    // getopt_long wants a mutable argv led by the program's name.
    std::vector<std::string> words{"dbtree"};
    // All words have to be in place before the pointers below are taken. Growing the vector later
    // would move the strings, and short ones keep their characters inside the object.
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null matches the argv that main receives. It isn't counted, since argc comes
    // from words.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // "-" first: words that are not options come back in order, as 1, so
    // options and settings may be mixed. ":" next: a missing value is told
    // apart from an unknown option.
    std::string short_options = "-:";
    // The flag member stays null in every row, which makes getopt_long return the fourth member,
    // the code of the row, instead of storing it somewhere.
    std::vector<option> long_options;
    for (int k = 0; k < option_count; ++k) {
        const option_row& row = option_table[k];
        const int has_arg = static_cast<int>(row.value);
        long_options.push_back({row.long_name, has_arg, nullptr, long_option_base + k});
        // Appends one colon for a required value and none for an option without one. With the
        // present table the string ends up as "-:d:s:hV".
        if (row.short_name != 0)
            short_options += row.short_name + std::string(has_arg, ':');
    }
    // getopt_long finds the end of the array by this row of zeros.
    long_options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long keeps its scan in the C library's globals. optind = 0, not
    // 1, makes glibc start over completely, forgetting whatever an earlier
    // parse left half read; the call on the program's name alone does that
    // and reads nothing, so from here optind always names the next word and
    // the loop can take a setting ("-5") before getopt_long reads it as an
    // option.
    opterr = 0;
    optind = 0;
    (void)getopt_long(1, argv.data(), short_options.c_str(), long_options.data(), nullptr);

    command_line_result parsed;
    command_line& line = parsed.line;
    // Stops at the first refusal, whether it comes from getopt_long or from an apply function.
    while (parsed.ok()) {
        // Moving optind past the word keeps getopt_long from seeing it. This can't cut into a
        // bundle of letters still being read, because such a word is not wholly a number. A "-5"
        // that follows an option needing a value is already taken as that value and never gets
        // here.
        if (optind < argc && is_setting(argv[optind])) {
            line.numbers.emplace_back(argv[optind++]);
            continue;
        }
        const int got = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
        if (got == -1) {
            // The end, or "--": every word after it is a setting or a DISK.
            for (int k = optind; k < argc; ++k)
                add_positional(line, argv[k]);
            break;
        }
        // Settings without a minus, such as "30" or "+43", arrive this way and are told from disks
        // in add_positional.
        if (got == 1) {
            add_positional(line, optarg);
            continue;
        }
        // For a long option optind has already moved on, so the word before it is the refused one.
        // The test for less than 1 guards the index.
        if (got == '?' || got == ':') {
            refuse_word(parsed, got, optind < 1 ? "" : argv[optind - 1]);
            break;
        }
        // Codes from long_option_base up are row numbers once the base is taken off; anything
        // lower is a letter to look up.
        const option_row& row = got >= long_option_base ? option_table[got - long_option_base] : short_row(got);
        // optarg is null for an optional value that wasn't joined on with '='. So "--list json"
        // asks for the tree, and "json" comes back in a later round as a disk.
        row.apply(parsed, row.value == value_kind::none ? nullptr : optarg);
    }
    // Skipped after a refusal, as the line is then only partly filled and a second message would
    // replace the real cause.
    if (parsed.ok())
        check_combination(parsed);
    return parsed;
}
