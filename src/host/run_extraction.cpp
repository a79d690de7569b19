// --extract on the host: the --from files read, the extraction folder and
// the manifest opened and checked against the sources before any volume is
// read, and the manifest or the summary written at the end.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "driver/extraction.hpp"
#include "host/outputs/extraction_folder.hpp"
#include "host/run_modes.hpp"
#include "host/terminal/terminal_signals.hpp"

namespace {

// The paths of a --from file, one a line; blank lines and a line's ending
// (\n or \r\n) are left out. False, with the message said, when it can't be read.
bool read_from_file(const std::string& path, std::vector<std::string>& paths)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        say("--from-file " + path + ": cannot be read");
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            paths.push_back(line);
    }
    if (file.bad()) {
        say("--from-file " + path + ": cannot be read");
        return false;
    }
    return true;
}

}  // namespace

int run_extraction(program& p, const command_line& line, const opened_inputs& inputs)
{
    const std::vector<source_file>& sources = inputs.sources;
    extraction_choice choice{.folder_text = *line.extract,
                             .from = line.from_paths,
                             .long_names = line.long_names,
                             .all_drives = line.all_drives,
                             .manifest = line.manifest.has_value(),
                             .deleted = line.deleted,
                             .deleted_all = line.deleted_all};
    for (const std::string& file : line.from_files)
        if (!read_from_file(file, choice.from))
            return status_usage;
    extraction_folder folder;
    if (const output_result opened = folder.open(*line.extract, sources, line.manifest.has_value()); !opened.ok()) {
        say(opened.words);
        return status_usage;
    }
    output_file manifest;
    if (line.manifest) {
        const std::string path = *line.manifest == "-" ? "/dev/stdout" : *line.manifest;
        if (const output_result opened = manifest.open("--manifest", path, sources); !opened.ok()) {
            say(opened.words);
            return status_usage;
        }
    }
    folder.show_progress(::isatty(STDERR_FILENO) == 1);

    // Ctrl-C, a hang-up or a kill stops the run between two pieces of a
    // file: the file begun goes away, and what is done is reported.
    note_ending_signals();
    folder.stop_when([] { return noted_ending_signal() != 0; });
    extraction_report report;
    int status = extract_tables(p, choice, folder, report);
    folder.end_progress();
    if (line.manifest) {
        if (const output_result written = manifest.write(report.manifest); !written.ok()) {
            say(written.words);
            status = status_usage;
        }
    } else {
        say(report.summary);
    }
    release_ending_signals();
    // The status is that of the signal, as if it had ended the program.
    if (const int signal_number = noted_ending_signal(); signal_number != 0)
        std::raise(signal_number);
    return status;
}
