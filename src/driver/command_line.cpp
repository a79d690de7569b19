// Parsing the host's command line.
#include "driver/command_line.hpp"

#include <string_view>

const char* const usage_text =
    R"(Usage: dbtree [OPTION]... [ROWS [NORMAL_ATTR [SELECT_ATTR]]]
Browse the directory tree of a FAT12 or FAT16 volume and the tables (*.DB) in it.

Settings (decimal numbers; an absent one, or 0, keeps the default):
  ROWS          screen rows used, 8 to 204 (default 25)
  NORMAL_ATTR   attribute of text (default 63: bright white on cyan)
  SELECT_ATTR   attribute of the selection bar (default 31: bright white on blue)
  An argument that starts with "-" and a digit is a setting; "--" ends the options.

Options:
  -d, --drive L=SOURCE   drive L (A-Z) reads SOURCE, an image file or block device,
                         read only; SOURCE@@OFFSET for a volume OFFSET bytes into it
                         (suffix K, M, G or S for KiB, MiB, GiB or 512-byte
                         sectors; 0x for hex, as mtools takes it). Repeatable.
                         A VHD, VMDK, qcow2, VDI or E01 container is read through,
                         the offset counted inside its virtual disk.
                         Without any, drive C is a built-in sample volume.
  -s, --start L          the drive current at start (default C when mapped, else
                         the lowest mapped letter)
      --keys KEYS        take keys from KEYS instead of the terminal: comma-separated
                         names (Up Down Left Right PgUp PgDn Home End Enter Esc Space
                         Tab Backspace Insert Delete F1..F12 Comma), single characters,
                         or codes 0xHHHH
      --dump-screen FILE when the program ends, write the screen to FILE
      --cwd-file FILE    when the program ends, write the current drive and directory
      --list[=FORMAT]    print the start drive's tree and exit; FORMAT is tree
                         (default), paths or json. Every directory and table is
                         listed; names are code page 437 shown as UTF-8
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Keys: Up, Down, PgUp, PgDn, Home, End move the bar; Enter makes the selected
directory current and ends; Esc ends; C to Z switch drives; others beep.

Exit status:
  0  the volume could not be read (the message is on standard output), or --help,
     --version, or a listing that succeeded
  1  ended with Enter or Esc; a listing whose volume could not be read
  2  bad command line, a source that can't be opened, a screen that doesn't fit,
     or no terminal
  3  the key script ran out before the program ended, or the terminal closed
)";

namespace {

bool is_setting(std::string_view word)
{
    return word.size() >= 2 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

std::optional<uint8_t> drive_letter(std::string_view text)
{
    if (text.size() != 1)
        return std::nullopt;
    const char c = text[0];
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 'a');
    return std::nullopt;
}

struct option_form {
    std::string_view long_name;
    char short_name;
    bool takes_value;
};

constexpr option_form options[] = {
    {"drive", 'd', true},  {"start", 's', true}, {"keys", 0, true},       {"dump-screen", 0, true},
    {"cwd-file", 0, true}, {"help", 'h', false}, {"version", 'V', false},
};

void apply(command_line& line, std::string_view name, std::string_view value)
{
    if (name == "drive") {
        const size_t equals = value.find('=');
        const std::optional<uint8_t> drive =
            drive_letter(value.substr(0, equals == std::string_view::npos ? value.size() : equals));
        if (equals == std::string_view::npos || !drive || equals + 1 == value.size())
            line.error = "--drive takes L=SOURCE with a drive letter A-Z, not '" + std::string(value) + "'";
        else
            line.drives.push_back({*drive, std::string(value.substr(equals + 1))});
    } else if (name == "start") {
        if (const std::optional<uint8_t> drive = drive_letter(value))
            line.start_drive = drive;
        else
            line.error = "--start takes a drive letter A-Z, not '" + std::string(value) + "'";
    } else if (name == "keys") {
        line.keys = std::string(value);
    } else if (name == "dump-screen") {
        line.dump_screen = std::string(value);
    } else if (name == "cwd-file") {
        line.cwd_file = std::string(value);
    } else if (name == "help") {
        line.help = true;
    } else if (name == "version") {
        line.version = true;
    }
}

bool parse_list(command_line& line, std::string_view word)
{
    if (word == "--list") {
        line.listing = list_format::tree;
        return true;
    }
    if (!word.starts_with("--list="))
        return false;
    const std::string_view format = word.substr(7);
    if (format == "tree")
        line.listing = list_format::tree;
    else if (format == "paths")
        line.listing = list_format::paths;
    else if (format == "json")
        line.listing = list_format::json;
    else
        line.error = "--list takes tree, paths or json, not '" + std::string(format) + "'";
    return true;
}

}  // namespace

command_line parse_command_line(std::span<const std::string> args)
{
    command_line line;
    bool options_done = false;
    for (size_t i = 0; i < args.size() && line.error.empty(); ++i) {
        const std::string_view word = args[i];
        if (options_done || word.size() < 2 || word[0] != '-' || is_setting(word)) {
            line.numbers.emplace_back(word);
            continue;
        }
        if (word == "--") {
            options_done = true;
            continue;
        }
        if (parse_list(line, word))
            continue;

        const option_form* form = nullptr;
        std::optional<std::string_view> value;
        if (word.starts_with("--")) {
            std::string_view name = word.substr(2);
            if (const size_t equals = name.find('='); equals != std::string_view::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            for (const option_form& candidate : options)
                if (candidate.long_name == name)
                    form = &candidate;
        } else {
            for (const option_form& candidate : options)
                if (candidate.short_name != 0 && candidate.short_name == word[1])
                    form = &candidate;
            if (form && word.size() > 2) {
                if (!form->takes_value) {
                    line.error = "unknown option '" + std::string(word) + "'";
                    break;
                }
                value = word.substr(2);
            }
        }
        if (!form) {
            line.error = "unknown option '" + std::string(word) + "'";
            break;
        }
        if (form->takes_value && !value) {
            if (i + 1 == args.size()) {
                line.error = "option '" + std::string(word) + "' needs a value";
                break;
            }
            value = args[++i];
        } else if (!form->takes_value && value) {
            line.error = "option '--" + std::string(form->long_name) + "' takes no value";
            break;
        }
        apply(line, form->long_name, value.value_or(""));
    }
    return line;
}
