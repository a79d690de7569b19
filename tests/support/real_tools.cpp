/*
 * Runs outside FAT tools on image files and parses their text output into lists and records. The
 * functions that take bytes first write them as volume.img in a scratch folder, which lasts until
 * they return, and the listing ones then pass its name to the function that takes an image. The
 * mdir and fls listings share one path form, with backslashes and a trailing one on directories,
 * so they can be compared directly; fls_deleted_files keeps the forward slashes of fls.
 */
#include "support/real_tools.hpp"

#include <algorithm>

std::optional<std::vector<uint8_t>> run_image_script(std::string_view fixture,
                                                     const std::vector<std::string>& arguments, std::string& failure)
{
    const scratch where("image-script");
    if (where.dir.empty()) {
        failure = "no scratch folder";
        return std::nullopt;
    }
    const std::filesystem::path image = where / "volume.img";
    std::string command = "bash " + shell_quote(source_path("tests/images/make_images.sh").string()) + " " +
        shell_quote(std::string(fixture)) + " " + shell_quote(image.string());
    for (const auto& argument : arguments) {
        command += " " + shell_quote(argument);
    }
    // Standard error joins the output here because run_command captures only standard output, and
    // failure has to carry the script's messages.
    const command_result run = run_command(command + " 2>&1");
    if (run.status != 0) {
        failure = "make_images.sh " + std::string(fixture) + " failed: " + run.out;
        return std::nullopt;
    }
    // The image is read into memory before the scratch folder goes away on return. A script can
    // also succeed without writing the file, which is reported as a failure of its own.
    auto bytes = read_file(image);
    if (!bytes) {
        failure = "make_images.sh " + std::string(fixture) + " made no image";
    }
    return bytes;
}

command_result check_with_fsck(const std::vector<uint8_t>& bytes)
{
    const scratch where("fsck");
    const std::filesystem::path image = where / "volume.img";
    if (where.dir.empty() || !write_file(image, bytes)) {
        // The default result has status -1, so an image that couldn't be written can't pass for a
        // volume where fsck found nothing.
        return {};
    }
    return run_command("fsck.fat -n " + shell_quote(image.string()) + " 2>&1");
}

std::vector<std::string> mdir_tables_listing(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> listing;
    // A failed mdir becomes an empty list here, the same as a volume with nothing to show;
    // list_with_mdir tells the two apart.
    for (const std::string& entry : list_with_mdir(bytes).value_or(std::vector<std::string>{})) {
        // The match is case-sensitive, as in fls_image_tables_listing: a file listed as items.db
        // is left out of both.
        if (entry.back() == '\\' || entry.ends_with(".DB")) {
            listing.push_back(entry);
        }
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

std::vector<std::string> fls_tables_listing(const std::vector<uint8_t>& bytes)
{
    const scratch where("fls");
    const std::filesystem::path image = where / "volume.img";
    if (where.dir.empty() || !write_file(image, bytes)) {
        return {};
    }
    return fls_image_tables_listing(image.string());
}

std::vector<std::string> fls_image_tables_listing(const std::string& image)
{
    std::vector<std::string> listing;
    // Lines such as "d/d 4:\tSTOCK" and "r/r 7:\tSTOCK/ITEMS.DB"; deleted
    // entries carry a "*", and fls's own virtual files are "v/v" and "V/V".
    const command_result run = run_command("fls -r -p -f fat " + shell_quote(image) + " 2>/dev/null");
    if (run.status != 0) {
        return listing;
    }
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        // The last line may lack a newline: it then runs to the end of the output, and start moves
        // past that and ends the loop.
        if (end == std::string::npos) {
            end = run.out.size();
        }
        const std::string line = run.out.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        // Only a star before the tab marks a deleted entry: in "d/d * 5:\tOLD" it is at 4 and the
        // tab at 8. Without a star find gives npos, which is never below tab, so the line is kept.
        if (tab == std::string::npos || line.find('*') < tab) {
            continue;
        }
        std::string path = "\\" + line.substr(tab + 1);
        std::replace(path.begin(), path.end(), '/', '\\');
        if (line.starts_with("d/d")) {
            listing.push_back(path + "\\");
        } else if (line.starts_with("r/r") && path.ends_with(".DB")) {
            listing.push_back(path);
        }
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

std::optional<std::vector<std::string>> list_with_mdir(const std::vector<uint8_t>& bytes)
{
    const scratch where("mdir");
    const std::filesystem::path image = where / "volume.img";
    if (where.dir.empty() || !write_file(image, bytes)) {
        return std::nullopt;
    }
    return list_image_with_mdir(image.string());
}

std::optional<std::vector<std::string>> list_image_with_mdir(const std::string& image)
{
    // MTOOLS_SKIP_CHECK has mtools skip most of its sanity checks on the boot sector. -/ descends
    // into subdirectories, -b prints one bare path a line, and -a includes hidden files.
    const command_result run = run_command("MTOOLS_SKIP_CHECK=1 mdir -/ -b -a -i " + shell_quote(image) + " :: 2>&1");
    std::vector<std::string> paths;
    if (run.status != 0) {
        // mdir finds nothing to list in an empty root and says so.
        if (run.out == "mdir: File \"::\" not found\n") {
            return paths;
        }
        return std::nullopt;
    }
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos) {
            end = run.out.size();
        }
        std::string line = run.out.substr(start, end - start);
        start = end + 1;
        // Error messages share this output, and one line that isn't a path fails the whole
        // listing, so that a warning can't turn up as a file name.
        if (line.rfind("::", 0) != 0) {
            return std::nullopt;
        }
        // Without the drive prefix and with its slashes turned, "::/STOCK/ITEMS.DB" becomes
        // \STOCK\ITEMS.DB.
        line.erase(0, 2);
        for (char& c : line) {
            if (c == '/') {
                c = '\\';
            }
        }
        paths.push_back(line);
    }
    return paths;
}

std::vector<fls_deleted_file> fls_deleted_files(const std::string& image)
{
    std::vector<fls_deleted_file> files;
    // Lines such as "r/r * 325:\tSALES/_USTOMER.DB".
    const command_result run = run_command("fls -r -d -p -f fat " + shell_quote(image) + " 2>/dev/null");
    if (run.status != 0)
        return files;
    size_t start = 0;
    while (start < run.out.size()) {
        // find gives npos for a last line without a newline, and min brings that down to the
        // output's length.
        const size_t end = std::min(run.out.find('\n', start), run.out.size());
        const std::string line = run.out.substr(start, end - start);
        start = end + 1;
        const size_t star = line.find("* ");
        const size_t colon = line.find(':');
        const size_t tab = line.find('\t');
        if (star == std::string::npos || colon == std::string::npos || tab == std::string::npos)
            continue;
        fls_deleted_file file;
        file.path = line.substr(tab + 1);
        file.directory = line.starts_with("d/d");
        // The number lies between the star with its space and the colon: in "r/r * 325:\t" the
        // star is at 4 and the colon at 9, so 3 characters from 6 give 325.
        const std::string inode = line.substr(star + 2, colon - star - 2);
        // "Size: 6144", then the sectors after a line "Sectors:".
        const command_result stat = run_command("istat -f fat " + shell_quote(image) + " " + inode + " 2>/dev/null");
        // The newline in the search ties "Size: " to the start of a line, and the 7 skips exactly
        // that text. stoull stops at the first character that isn't a digit.
        if (const size_t size = stat.out.find("\nSize: "); size != std::string::npos)
            file.size = std::stoull(stat.out.substr(size + 7));
        if (const size_t sectors = stat.out.find("Sectors:\n"); sectors != std::string::npos) {
            const std::string first = stat.out.substr(sectors + 9);
            // stoull throws when it finds no number, and it skips leading blank lines, so it could
            // pick up a number from further down. Asking for a digit right after the heading rules
            // out both and leaves first_sector empty for a file without sectors.
            if (!first.empty() && first[0] >= '0' && first[0] <= '9')
                file.first_sector = std::stoull(first);
        }
        files.push_back(file);
    }
    return files;
}
