// Image files as drive sources: read only, at an @@offset, and clear errors
// for what can't be an image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "dos/dos_services.hpp"
#include "driver/source_name.hpp"
#include "host/media/image_file.hpp"
#include "support/program_runs.hpp"

namespace {

// 4 KiB where byte i holds i / 512 + 1 (its sector number plus one), the
// word at 1024 + 11 giving the volume there 512-byte sectors.
std::vector<uint8_t> numbered_bytes()
{
    std::vector<uint8_t> bytes(4096);
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<uint8_t>(index / 512 + 1);
    // Bytes 11 and 12 of a FAT boot sector hold the sector size, low byte first, so 0x00 and 0x02
    // make 0x0200, 512. They replace two of the 3s in file sector 2, which is why the sector
    // checks below look at later sectors.
    bytes[1024 + 11] = 0x00;
    bytes[1024 + 12] = 0x02;
    return bytes;
}

TEST(OpenImageFile, ReadsSectorsAtTheOffsetAndNeverWrites)
{
    const scratch where("image-read");
    const std::vector<uint8_t> bytes = numbered_bytes();
    const std::string path = (where / "numbered.img").string();
    write_file(path, bytes);
    // Taken after the file is written, so a difference at the end can only come from opening or
    // reading the image.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // "@@2S" means two sectors of 512 bytes: the volume starts at byte 1024 of the file.
    const source_name_result source = parse_source_name(path + "@@2S");
    ASSERT_TRUE(source.parsed()) << source.words;
    const open_image_result image = open_image_file(source.name.path);
    ASSERT_TRUE(image.ok()) << image.words;
    ASSERT_NE(image.source, nullptr);
    EXPECT_EQ(image.source->size_bytes(), 4096u);

    dos_state dos;
    map_drive(dos, 2, image.source, source.name.offset);
    EXPECT_EQ(dos.drives[2]->sector_size, 512);
    std::vector<uint8_t> destination(1024);
    // Two sectors from volume sector 1 on: file sectors 3 and 4, filled with 4 and 5.
    ASSERT_TRUE(absolute_read(dos, 2, 2, 1, destination).ok);
    EXPECT_EQ(destination[0], 4);  // volume sector 1 is file sector 3
    EXPECT_EQ(destination[511], 4);
    EXPECT_EQ(destination[512], 5);
    EXPECT_EQ(destination[1023], 5);
    // From the offset on, 4096 - 1024 bytes are left, six sectors numbered 0 to 5, so sector 6 is
    // the first one outside.
    EXPECT_EQ(absolute_read(dos, 2, 1, 6, destination).error_value, error_sector_not_found);
    std::vector<uint8_t> whole(4096);
    EXPECT_TRUE(image.source->read_at(0, whole));
    EXPECT_EQ(whole, bytes);
    // 4000 + 97 is 4097, one byte past the end. Such a read must fail as a whole instead of giving
    // a short result.
    EXPECT_FALSE(image.source->read_at(4000, std::span<uint8_t>(whole).first(97)));

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(OpenImageFile, WhatIsNoImageGivesTheNameAndTheReason)
{
    struct failure_case {
        std::string path;
        const char* reason;
        image_problem problem;
    };
    const scratch where("image-failures");
    const std::string fifo = (where / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The first two reasons are the system's own words for the error; the other two come from a
    // check of what kind of file it is.
    const failure_case cases[] = {
        {(where / "no_such_image.img").string(), "No such file or directory", image_problem::cannot_open},
        {where.dir.string(), "Is a directory", image_problem::cannot_open},
        {"/dev/null", "not a regular file or block device", image_problem::not_a_disk},
        {fifo, "not a regular file or block device",
         image_problem::not_a_disk},  // and opening it doesn't wait for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const open_image_result image = open_image_file(c.path);
        EXPECT_EQ(image.source, nullptr);
        EXPECT_EQ(image.problem, c.problem);
        // The message has to name the file as well as the reason, so that it is of use where
        // several images are given.
        EXPECT_NE(image.words.find(c.path), std::string::npos) << image.words;
        EXPECT_NE(image.words.find(c.reason), std::string::npos) << image.words;
    }
}

}  // namespace
