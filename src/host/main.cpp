// Host set-up: the command line, the drive sources, the front end, and what
// the program leaves behind (screen dump, current directory, messages).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dos/source_name.hpp"
#include "driver/command_line.hpp"
#include "driver/drive_table.hpp"
#include "driver/listing.hpp"
#include "driver/pointer_keys.hpp"
#include "driver/program.hpp"
#include "driver/settings_args.hpp"
#include "fatimage/fat_image.hpp"
#include "host/code_page_tables.hpp"
#include "host/media/image_file.hpp"
#include "host/outputs/output_file.hpp"
#include "host/terminal/terminal.hpp"
#include "host/volume_findings.hpp"
#include "pc/code_page.hpp"
#include "pc/key_names.hpp"
#include "pc/screen_dump.hpp"
#include "pc/scripted_front_end.hpp"
#include "pc/shown_text.hpp"

#ifndef DBTREE_VERSION
#define DBTREE_VERSION "unknown"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DBTREE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DBTREE_ADDRESS_SANITIZER)
// When newterm fails (TERM unset or unknown), libtinfo keeps the screen it
// began for it (allocated in new_prescr) and offers no call that frees it:
// the sanitizer build's leak check passes over that one allocation.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:new_prescr\n";
}
// The list of suppressions used would follow the program's own message.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace {

// One message on standard error. What the user typed (file names, key
// items, TERM) comes back in messages: shown_text keeps any control byte of it
// from reaching the terminal.
void say(const std::string& message)
{
    std::fprintf(stderr, "dbtree: %s\n", shown_text(message).c_str());
}

int usage_error(const std::string& problem)
{
    say(problem);
    std::fputs("Try 'dbtree --help' for more information.\n", stderr);
    return status_usage;
}

// A standard descriptor the caller closed is held by /dev/null, opened the
// other way round: no file opened later can land on it (a message for
// standard output must never reach a source), and writing to it fails as
// writing to a closed descriptor would.
void hold_closed_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != descriptor) {
            ::dup2(held, descriptor);
            ::close(held);
        }
    }
}

// "C:\STOCK\SOUTH" for the current drive, names shown through the code page.
std::string current_directory_line(const dos_state& dos, const code_page& page)
{
    std::string line(1, static_cast<char>('A' + dos.current_drive));
    line += ':';
    if (const auto& drive = dos.drives[dos.current_drive]) {
        const std::string& path = drive->current_directory;
        line += to_utf8(page, path);
    } else {
        line += '\\';
    }
    return line + "\n";
}

struct opened_drive {
    uint8_t drive;
    std::shared_ptr<const sector_source> source;
    uint64_t volume_offset;
    std::string path;
    std::optional<content_finding> content;
};

// The files a source reads, which no output may be: the file itself and
// the others it opened (a VMDK's extents, a VHD's parent).
void record_source_files(const std::string& role, const open_image_result& opened, const std::vector<int>& before,
                         std::vector<source_file>& sources)
{
    sources.push_back({role, opened.identity});
    for (const int descriptor : open_descriptors()) {
        file_identity identity;
        if (!std::binary_search(before.begin(), before.end(), descriptor) && identity_of(descriptor, identity))
            sources.push_back({role, identity});
    }
}

// Opens every drive's source, without reading any yet.
bool open_drives(const command_line& line, std::vector<opened_drive>& drives, std::vector<source_file>& sources)
{
    for (const drive_mapping& mapping : line.drives) {
        const std::string role = "drive " + std::string(1, static_cast<char>('A' + mapping.drive));
        const source_name_result source = parse_source_name(mapping.source);
        if (!source.error.empty()) {
            usage_error(role + ": " + source.error);
            return false;
        }
        const std::vector<int> before = open_descriptors();
        open_image_result opened = open_image_file(source.name.path);
        if (!opened.source) {
            say(opened.error);
            return false;
        }
        record_source_files(role, opened, before, sources);
        std::optional<content_finding> content = find_drive_content(*opened.source, source.name.offset, source.name.path);
        drives.push_back({mapping.drive, std::move(opened.source), source.name.offset, source.name.path, std::move(content)});
    }
    return true;
}

// Opens every DISK and reads its partition table; a warning about a table
// is said and the disk read as it stands.
bool open_disks(const command_line& line, std::vector<opened_disk>& disks, std::vector<source_file>& sources)
{
    for (size_t index = 0; index < line.disks.size(); ++index) {
        const std::string& path = line.disks[index];
        const std::vector<int> before = open_descriptors();
        open_image_result opened = open_image_file(path);
        if (!opened.source) {
            say(opened.error);
            return false;
        }
        record_source_files("disk " + std::to_string(index + 1), opened, before, sources);
        const std::string format = opened.source->format_name();
        opened_disk disk{.name = path, .source = std::move(opened.source), .format = format, .map = {}};
        disk.map = read_disk_map(*disk.source);
        find_disk_contents(disk);
        for (const std::string& warning : disk.map.warnings)
            say(path + ": " + warning);
        disks.push_back(std::move(disk));
    }
    return true;
}

// -d drives take their letters first; the disks' volumes fill the free ones.
std::vector<volume_letter> map_drives(program& p, std::vector<opened_drive>& drives,
                                      const std::vector<opened_disk>& disks)
{
    for (opened_drive& drive : drives)
        map_drive(p.dos, drive.drive, std::move(drive.source),
                  volume_extent{
                      .offset = drive.volume_offset, .bytes = {}, .source_name = drive.path, .content = drive.content});
    if (drives.empty() && disks.empty())
        map_drive(p.dos, 2, std::make_shared<memory_source>(build_sample_volume()));
    return map_disk_volumes(p.dos, disks);
}

bool any_drive(const dos_state& dos)
{
    return std::any_of(dos.drives.begin(), dos.drives.end(), [](const auto& drive) { return drive.has_value(); });
}

struct output_files {
    output_file dump;
    output_file cwd;
    output_file pick;
};

// Every output is opened and checked against the sources and against the
// others before any volume is scanned. Container headers and the disks'
// partition tables are read first: they say which files the sources are.
bool open_outputs(const command_line& line, std::span<const source_file> sources, output_files& outputs)
{
    const struct {
        const std::optional<std::string>& path;
        const char* option;
        output_file& file;
    } wanted[] = {
        {line.dump_screen, "--dump-screen", outputs.dump},
        {line.cwd_file, "--cwd-file", outputs.cwd},
        {line.pick_file, "--pick-file", outputs.pick},
    };
    for (const auto& output : wanted) {
        if (!output.path)
            continue;
        if (std::string error = output.file.open(output.option, *output.path, sources); !error.empty()) {
            say(error);
            return false;
        }
    }
    const output_file* const all[] = {&outputs.dump, &outputs.cwd, &outputs.pick};
    if (std::string error = shared_output_error(all); !error.empty()) {
        say(error);
        return false;
    }
    return true;
}

// Writes one output's result; false, with the message said, when it fails.
bool write_output(output_file& output, const std::string& text)
{
    const std::string error = output.write(text);
    if (!error.empty())
        say(error);
    return error.empty();
}

// Flushes and closes standard output, the last the program writes to it;
// false, with the reason on standard error, when what the program printed
// didn't all get there (a full disk, a closed pipe, a file system that
// reports its failure only at the close).
bool close_standard_output()
{
    // A write that already failed (a help text longer than the buffer) left its reason in errno.
    if (!std::ferror(stdout))
        errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    int error_number = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && !closed)
        error_number = errno;
    if (flushed && closed)
        return true;
    std::fprintf(stderr, "dbtree: standard output: %s\n", std::strerror(error_number != 0 ? error_number : EIO));
    return false;
}

bool choose_start_drive(program& p, const command_line& line)
{
    if (line.start_drive) {
        if (!p.dos.drives[*line.start_drive]) {
            usage_error(std::string("--start ") + static_cast<char>('A' + *line.start_drive) +
                        ": no such drive (map it with --drive)");
            return false;
        }
        p.dos.current_drive = *line.start_drive;
        return true;
    }
    if (p.dos.drives[2]) {
        p.dos.current_drive = 2;
        return true;
    }
    for (uint8_t d = 0; d < 26; ++d) {
        if (p.dos.drives[d]) {
            p.dos.current_drive = d;
            break;
        }
    }
    return true;
}

bool rows_given(const command_line& line)
{
    return !line.numbers.empty() && parse_setting(line.numbers[0]) != 0;
}

void set_up_terminal(terminal_front_end& terminal, program& p, const command_line& line)
{
    terminal.set_colours(line.colours);
    terminal.set_mouse(line.mouse);
    terminal.set_attributes(static_cast<uint8_t>(p.config.normal_attr), static_cast<uint8_t>(p.config.select_attr));
    terminal.set_row_limits(fewest_screen_rows, static_cast<uint16_t>(page_capacity_rows(p.pc)));
    terminal.set_pointer_keys([&p](const pointer_event& event) { return pointer_keys(p, event); });
}

// Without ROWS the screen is as high as the window, and follows it.
void take_window_rows(terminal_front_end& terminal, program& p)
{
    const auto capacity = static_cast<int>(page_capacity_rows(p.pc));
    const auto rows = static_cast<int16_t>(std::clamp(terminal.window_rows(), int{fewest_screen_rows}, capacity));
    p.config.screen_rows = rows;
    terminal.set_screen_size(p.pc.video_columns, static_cast<uint16_t>(rows));
    terminal.follow_window([&p](uint16_t window_rows) { resize_screen(p, static_cast<int16_t>(window_rows)); });
}

}  // namespace

int main(int argc, char** argv)
{
    hold_closed_standard_descriptors();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const command_line line = parse_command_line(args);
    if (!line.error.empty())
        return usage_error(line.error);
    // Like a listing, help that can't be written ends with status 1.
    if (line.help) {
        std::fputs(usage_text().c_str(), stdout);
        return close_standard_output() ? 0 : 1;
    }
    if (line.version) {
        std::puts("dbtree " DBTREE_VERSION);
        return close_standard_output() ? 0 : 1;
    }

    auto p = std::make_unique<program>();
    p->dos.record_calls = false;
    p->pc.record_ports = false;
    p->config = parse_settings(line.numbers);
    p->scanning.tables = line.tables;
    code_page_result page = load_code_page(line.codepage);
    if (!page.page)
        return usage_error("--codepage " + page.error);
    p->pc.loaded_code_page = *page.page;
    std::vector<opened_drive> drives;
    std::vector<opened_disk> disks;
    std::vector<source_file> sources;
    if (!open_drives(line, drives, sources) || !open_disks(line, disks, sources))
        return status_usage;
    // The command line gives a listing and the drive table no output file.
    output_files outputs;
    if (!open_outputs(line, sources, outputs))
        return status_usage;
    // What the program prints (a listing, the drive table, a volume's
    // message) must not land in a source either.
    if (std::string error = standard_output_refusal(sources); !error.empty()) {
        say(error);
        return status_usage;
    }
    std::vector<option_drive> option_drives;
    for (const opened_drive& drive : drives)
        option_drives.push_back({drive.drive, drive.source->format_name()});
    const std::vector<volume_letter> letters = map_drives(*p, drives, disks);
    for (const std::string& note : no_fat_volume_notes(disks))
        say(note);
    if (line.drive_table != drives_format::none) {
        const std::vector<drive_row> rows = drive_rows(p->dos, disks, letters, option_drives);
        std::string out;
        const code_page& names = p->pc.loaded_code_page;
        int status = line.drive_table == drives_format::json ? drive_table_json(rows, names, out)
                                                             : drive_table_text(rows, names, out);
        std::fputs(out.c_str(), stdout);
        if (!close_standard_output())
            status = 1;
        return status;
    }
    if (!any_drive(p->dos)) {
        std::fputs("dbtree: no FAT volume on the disks given (dbtree --drives lists what they hold)\n", stderr);
        return status_usage;
    }
    if (!choose_start_drive(*p, line))
        return status_usage;

    if (line.listing != list_format::none) {
        std::string out, err;
        int status =
            list_volume(*p, line.listing, out, err, {.long_names = line.long_names, .all_drives = line.all_drives});
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        if (!close_standard_output())
            status = status_list_unreadable;
        return status;
    }

    if (const std::vector<std::string> reasons = reasons_no_drive_is_fat(p->dos); !reasons.empty()) {
        for (const std::string& reason : reasons)
            say(reason);
        return status_usage;
    }
    if (std::string error = screen_settings_error(p->pc, p->config); !error.empty())
        return usage_error(error);

    std::unique_ptr<scripted_front_end> script;
    std::unique_ptr<terminal_front_end> terminal;
    if (line.keys) {
        key_script_result keys = parse_key_script(*line.keys);
        if (!keys.error.empty())
            return usage_error("--keys: " + keys.error);
        script = std::make_unique<scripted_front_end>(std::move(keys.codes));
        p->pc.front_end = script.get();
    } else {
        if (!isatty(STDIN_FILENO)) {
            std::fputs("dbtree: not a terminal (use --keys for a scripted run)\n", stderr);
            return status_usage;
        }
    }

    if (!script) {
        terminal =
            std::make_unique<terminal_front_end>(p->pc.video_columns, static_cast<uint16_t>(p->config.screen_rows));
        set_up_terminal(*terminal, *p, line);
        if (std::string error = terminal->open(); !error.empty()) {
            say(error);
            return status_usage;
        }
        if (!rows_given(line))
            take_window_rows(*terminal, *p);
        p->pc.front_end = terminal.get();
    }

    int status = run_program(*p);
    int ending_signal = 0;
    if (terminal) {
        ending_signal = terminal->ending_signal();
        terminal->close();
    }

    bool written = write_output(
        outputs.dump, dump_screen(p->pc, p->screen.screen_columns, static_cast<uint16_t>(p->config.screen_rows)));
    written = write_output(outputs.cwd, current_directory_line(p->dos, p->pc.loaded_code_page)) && written;
    // Only Enter gives a pick; every other ending leaves the file as it was.
    if (p->browse.directory_chosen)
        written = write_output(outputs.pick, current_directory_line(p->dos, p->pc.loaded_code_page)) && written;
    else
        outputs.pick.abandon();
    std::fputs(p->standard_output.c_str(), stdout);
    std::fputs(p->standard_error.c_str(), stderr);
    written = close_standard_output() && written;
    if (ending_signal != 0)
        std::raise(ending_signal);
    if (status == status_input_ended)
        std::fputs(script ? "dbtree: key script ended\n" : "dbtree: the terminal gave no more keys\n", stderr);
    return written ? status : status_usage;
}
