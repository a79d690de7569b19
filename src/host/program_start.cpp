// What every mode starts from: the sources opened and mapped under their
// letters, the outputs opened and checked against them, the start drive,
// and standard output closed at the end.
#include "host/program_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "driver/settings_args.hpp"
#include "driver/shown_text.hpp"
#include "driver/source_name.hpp"
#include "fatimage/fat_image.hpp"
#include "host/code_page_tables.hpp"
#include "host/media/image_file.hpp"
#include "host/volume_findings.hpp"

namespace {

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
        if (!source.parsed()) {
            usage_error(role + ": " + source.words);
            return false;
        }
        const std::vector<int> before = open_descriptors();
        open_image_result opened = open_image_file(source.name.path);
        if (!opened.ok()) {
            say(opened.words);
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
        if (!opened.ok()) {
            say(opened.words);
            return false;
        }
        record_source_files("disk " + std::to_string(index + 1), opened, before, sources);
        const std::string format = opened.source->format_name();
        opened_disk disk{.name = path, .source = std::move(opened.source), .format = format, .map = {}};
        disk.map = read_disk_map(*disk.source);
        find_disk_contents(disk);
        for (const std::string& warning : disk.map.warnings)
            say(path + ": " + warning);
        for (const std::string& note : lost_volume_notes(index, disk.map))
            say(note);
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
        if (const output_result opened = output.file.open(output.option, *output.path, sources); !opened.ok()) {
            say(opened.words);
            return false;
        }
    }
    const output_file* const all[] = {&outputs.dump, &outputs.cwd, &outputs.pick};
    if (const output_result shared = check_shared_outputs(all); !shared.ok()) {
        say(shared.words);
        return false;
    }
    return true;
}

}  // namespace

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

bool open_inputs(const command_line& line, program& p, opened_inputs& inputs)
{
    const auto names_file = [](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    };
    for (const std::string& note : setting_file_notes(line.numbers, names_file))
        say(note);
    p.dos.record_calls = false;
    p.pc.record_ports = false;
    p.config = parse_settings(line.numbers);
    p.scanning.tables = line.tables;
    code_page_result page = load_code_page(line.codepage);
    if (!page.ok()) {
        usage_error("--codepage " + page.words);
        return false;
    }
    p.pc.loaded_code_page = page.page;
    std::vector<opened_drive> drives;
    std::vector<source_file>& sources = inputs.sources;
    if (!open_drives(line, drives, sources) || !open_disks(line, inputs.disks, sources))
        return false;
    // The command line gives a listing and the drive table no output file.
    if (!open_outputs(line, sources, inputs.outputs))
        return false;
    // What the program prints (a listing, the drive table, a volume's
    // message) must not land in a source either.
    if (const output_result standard_output = check_standard_output(sources); !standard_output.ok()) {
        say(standard_output.words);
        return false;
    }
    for (const opened_drive& drive : drives)
        inputs.option_drives.push_back({drive.drive, drive.source->format_name()});
    inputs.letters = map_drives(p, drives, inputs.disks);
    for (const std::string& note : no_fat_volume_notes(inputs.disks))
        say(note);
    return true;
}

bool choose_start_drive(program& p, const command_line& line)
{
    if (!any_drive(p.dos)) {
        std::fputs("dbtree: no FAT volume on the disks given (dbtree --drives lists what they hold)\n", stderr);
        return false;
    }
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
