// The real FAT tools for tests: dosfstools and mtools on image files in a
// scratch folder, with no mount and no root. Tests that need a tool skip,
// saying which one, when it isn't installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.hpp"

// Runs one fixture of make_images.sh ("floppy1440", "random_tree" with its
// arguments, ...) and returns the image it made; empty when the script failed,
// and then failure holds its output. Callers skip first with
// DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS).
[[nodiscard]] std::optional<std::vector<uint8_t>>
run_image_script(std::string_view fixture, const std::vector<std::string>& arguments, std::string& failure);
#define DBTREE_IMAGE_SCRIPT_TOOLS "bash", "mkfs.fat", "mmd", "mcopy"

// fsck.fat -n on the bytes: status 0 when it finds nothing to mend; its report in out.
[[nodiscard]] command_result check_with_fsck(const std::vector<uint8_t>& bytes);

// Every directory and file of the volume as mdir -/ -a lists it, in the
// order it walks them: "\\STOCK\\" for a directory, "\\STOCK\\ITEMS.DB" for a file.
// Empty when mdir fails; an empty volume gives an empty list.
[[nodiscard]] std::optional<std::vector<std::string>> list_with_mdir(const std::vector<uint8_t>& bytes);
// The same for an image file, "disk.img" or "disk.img@@32256" as mtools takes it.
[[nodiscard]] std::optional<std::vector<std::string>> list_image_with_mdir(const std::string& image);
// What the browser shows of that: the directories and the *.DB files, sorted; empty when mdir fails.
[[nodiscard]] std::vector<std::string> mdir_tables_listing(const std::vector<uint8_t>& bytes);
// The same from The Sleuth Kit's fls -r -p, which reads the FAT its own way:
// its allocated directories and *.DB files, sorted; empty when fls fails.
[[nodiscard]] std::vector<std::string> fls_tables_listing(const std::vector<uint8_t>& bytes);
// The same for an image file.
[[nodiscard]] std::vector<std::string> fls_image_tables_listing(const std::string& image);

// A deleted file as The Sleuth Kit finds it: fls -r -d -p names it (a lost
// first letter as '_', a long name where its slots survive), istat gives its
// size and the first sector of the clusters it takes the file to lie in.
struct fls_deleted_file {
    std::string path;  // "SALES/_USTOMER.DB"
    uint64_t size = 0;
    std::optional<uint64_t> first_sector;  // none for a file of no clusters
    bool directory = false;
};
// Every deleted file and directory of the image, in fls's order; empty when fls fails.
[[nodiscard]] std::vector<fls_deleted_file> fls_deleted_files(const std::string& image);
