// Whole disks as users make them: sfdisk partition tables with mkfs.fat on
// each partition and mtools filling them. Every letter's tree equals mdir's
// listing of that partition, the table equals what sfdisk and mmls read, and the letters
// follow DOS's order over one, two and three disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

#define DBTREE_DISK_TOOLS "sfdisk", "mmls", "mkfs.fat", "mmd", "mcopy", "mdir"

// mtools commands giving the volume at (mtools' "disk.img@@OFFSET") a
// directory and tables named after tag: \TAG\T.DB and \TAG\SUB\TAG.DB.
std::string fill_volume(const std::string& at, const std::string& tag)
{
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    return mtools + "mmd -i " + at + " ::/" + tag + " ::/" + tag + "/SUB && " + mtools + "mcopy -i " + at +
        " t.db ::/" + tag + "/T.DB && " + mtools + "mcopy -i " + at + " t.db ::/" + tag + "/SUB/" + tag + ".DB && ";
}

// A FAT volume made on the partition from start, size sectors, and filled.
std::string fat_partition(const std::string& disk, uint64_t start, uint64_t size, int fat_bits, const std::string& tag)
{
    // One-sector clusters keep small FAT16 volumes past 4,085 clusters, and small FAT32 ones past 65,524.
    const std::string clusters = fat_bits != 12 && size < 1000000 ? " -s 1" : "";
    return "mkfs.fat -F " + std::to_string(fat_bits) + clusters + " --offset " + std::to_string(start) + " " + disk +
        " " + std::to_string(size / 2) + " >/dev/null && " +
        fill_volume(disk + "@@" + std::to_string(start * 512), tag);
}

std::string upper_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Orders "START TYPE" texts by the number of their start.
bool by_start(const std::string& a, const std::string& b)
{
    return std::stoull(a) < std::stoull(b);
}

// The partitions sfdisk -d lists: start sector by partition number.
std::map<int, uint64_t> sfdisk_starts(const std::string& disk, const scratch& where)
{
    const command_result dump = run_shell("sfdisk -d " + shell_quote((where / disk).string()), where);
    std::map<int, uint64_t> starts;
    size_t at = 0;
    while ((at = dump.out.find(disk, at)) != std::string::npos) {
        const size_t number_end = dump.out.find(' ', at);
        const size_t start = dump.out.find("start=", at);
        if (number_end == std::string::npos || start == std::string::npos)
            break;
        const std::string number = dump.out.substr(at + disk.size(), number_end - at - disk.size());
        if (!number.empty() && std::all_of(number.begin(), number.end(), ::isdigit))
            starts[std::stoi(number)] = std::stoull(dump.out.substr(start + 6));
        at = number_end;
    }
    return starts;
}

// The partitions The Sleuth Kit's mmls finds, as "START TYPE" sorted by
// start: "63 06" for an MBR or EBR entry, "2048 GPT" for a GPT one.
std::vector<std::string> mmls_partitions(const std::string& disk, const scratch& where)
{
    const command_result run = run_shell("mmls -a " + shell_quote((where / disk).string()), where);
    EXPECT_EQ(run.status, 0) << run.err;
    const bool gpt = run.out.find("GUID Partition Table") != std::string::npos;
    std::vector<std::string> partitions;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // "002:  000:000   0000000063   0000040062   0000040000   DOS FAT16 (0x06)"
        std::istringstream fields(line);
        std::string row, slot;
        uint64_t start = 0;
        if (!(fields >> row >> slot >> start) || row.back() != ':')
            continue;
        const size_t type = line.rfind("(0x");
        partitions.push_back(std::to_string(start) + " " +
                             (gpt || type == std::string::npos ? "GPT" : upper_case(line.substr(type + 3, 2))));
    }
    std::sort(partitions.begin(), partitions.end(), by_start);
    return partitions;
}

// The drive table's rows as mmls_partitions gives them.
std::vector<std::string> table_partitions(const nlohmann::json& table)
{
    std::vector<std::string> partitions;
    for (const auto& row : table["drives"]) {
        const std::string offset = row["offset"].get<std::string>();  // "@@63S"
        partitions.push_back(offset.substr(2, offset.size() - 3) + " " + row["type"].get<std::string>());
    }
    std::sort(partitions.begin(), partitions.end(), by_start);
    return partitions;
}

// The drive table of the disks; nothing is said on standard error, so every
// table, GPT CRCs included, reads as the tool that wrote it meant.
nlohmann::json drive_table(const std::vector<std::string>& disks, const scratch& where)
{
    std::vector<std::string> args{"--drives=json"};
    args.insert(args.end(), disks.begin(), disks.end());
    const command_result run = run_dbtree_here(args, where);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out, nullptr, false);
}

// "C=disk 1, primary 3 @@60063S" for every row, in the table's order.
std::vector<std::string> letters_of(const nlohmann::json& table)
{
    std::vector<std::string> rows;
    for (const auto& row : table["drives"]) {
        const std::string letter = row["drive"].is_null() ? "-" : row["drive"].get<std::string>();
        rows.push_back(letter + "=" + row["where"].get<std::string>() + " " + row["offset"].get<std::string>());
    }
    return rows;
}

// The drive's tree as --list=paths gives it, without the drive and the root,
// in mdir's form and sorted.
std::vector<std::string> listed(const std::vector<std::string>& disks, char letter, const scratch& where)
{
    std::vector<std::string> args{"--list=paths", "-s", std::string(1, letter)};
    args.insert(args.end(), disks.begin(), disks.end());
    const command_result run = run_dbtree_here(args, where);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < run.out.size()) {
        const size_t end = run.out.find('\n', start);
        std::string line = run.out.substr(start + 2, end - start - 2);  // without "C:"
        start = end + 1;
        if (line != "\\")
            paths.push_back(line);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void expect_tree_as_mdir(const std::vector<std::string>& disks, char letter, const std::string& image,
                         const scratch& where)
{
    SCOPED_TRACE(std::string("drive ") + letter + " = " + image);
    std::optional<std::vector<std::string>> theirs = list_image_with_mdir((where / image).string());
    ASSERT_TRUE(theirs);
    std::sort(theirs->begin(), theirs->end());
    EXPECT_EQ(listed(disks, letter, where), *theirs);
}

TEST(WholeDisks, EveryPartitionOfARealDiskUnderDosLetters)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    const scratch where("disks");
    // Primary 1 FAT16, 2 Linux, 3 FAT12 and active; an extended partition
    // holding three logical drives of types 06, 01 and 0E.
    run_or_fail("touch t.db && truncate -s 64M one.img && printf 'label: dos\\n"
                "start=63,size=40000,type=6\\nstart=40063,size=20000,type=83\\n"
                "start=60063,size=8000,type=1,bootable\\nstart=68063,type=f\\n"
                "start=68126,size=16000,type=6\\nstart=84189,size=16000,type=1\\n"
                "start=100252,size=16000,type=e\\n' | sfdisk -q one.img && " +
                    fat_partition("one.img", 63, 40000, 16, "PRIME") +
                    fat_partition("one.img", 60063, 8000, 12, "BOOT") +
                    fat_partition("one.img", 68126, 16000, 16, "LOGIC5") +
                    fat_partition("one.img", 84189, 16000, 12, "LOGIC6") +
                    fat_partition("one.img", 100252, 16000, 16, "LOGIC7") + "true",
                where);
    const std::map<int, uint64_t> starts = sfdisk_starts("one.img", where);
    ASSERT_EQ(starts.size(), 7u);  // four primaries (the extended one too) and three logical drives
    const auto at = [&](int partition) { return "@@" + std::to_string(starts.at(partition)) + "S"; };
    const nlohmann::json table = drive_table({"one.img"}, where);
    EXPECT_EQ(letters_of(table),
              (std::vector<std::string>{
                  "C=disk 1, primary 3 " + at(3),
                  "D=disk 1, logical 1 " + at(5),
                  "E=disk 1, logical 2 " + at(6),
                  "F=disk 1, logical 3 " + at(7),
                  "G=disk 1, primary 1 " + at(1),
                  "-=disk 1, primary 2 " + at(2),
              }));
    const std::pair<char, int> letters[] = {{'C', 3}, {'D', 5}, {'E', 6}, {'F', 7}, {'G', 1}};
    for (const auto& [letter, partition] : letters)
        expect_tree_as_mdir({"one.img"}, letter, "one.img@@" + std::to_string(starts.at(partition) * 512), where);
    EXPECT_EQ(table["drives"][0]["fat_bits"], 12);
    EXPECT_EQ(table["drives"][0]["total_sectors"], 8000);
    EXPECT_EQ(table["drives"][5]["reason"], "type 83 gets no DOS drive letter");
    EXPECT_EQ(table_partitions(table), mmls_partitions("one.img", where));

    // -d on the disk itself says where its volumes are; -d with the offset reads one.
    const command_result refused = run_dbtree_here({"--list", "-d", "C=one.img"}, where);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "\ndrive C: a partitioned disk; its FAT partitions start at 63S, 60063S, 68126S, "
              "84189S, 100252S (use C=one.img@@63S, or open the disk itself: dbtree one.img)\n");
    // The browser on the disk: d switches to the first logical drive, Enter there makes \LOGIC5 current.
    const command_result browsed = run_dbtree_here({"--keys", "d,Down,Enter", "--cwd-file", "cwd", "one.img"}, where);
    EXPECT_EQ(browsed.status, 1) << browsed.err;
    EXPECT_EQ(read_text(where / "cwd"), "D:\\LOGIC5\n");
    // -d takes C first; the disk fills D onwards.
    const command_result mixed = run_dbtree_here({"--drives", "-d", "C=one.img@@63S", "one.img"}, where);
    EXPECT_EQ(mixed.status, 0);
    EXPECT_NE(mixed.out.find("\nC:     -d one.img"), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find("\nD:     disk 1, primary 3"), std::string::npos) << mixed.out;
}

TEST(WholeDisks, LettersRunOverThreeDisksInDosOrder)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    const scratch where("disks");
    // a: a primary and a logical drive; b: a floppy (no table); c: GPT with two FAT partitions.
    run_or_fail("touch t.db && truncate -s 16M a.img c.img && "
                "printf 'start=2048,size=8192,type=6\\nstart=10240,type=5\\nstart=12288,size=8192,type=6\\n' "
                "| sfdisk -q a.img && " +
                    fat_partition("a.img", 2048, 8192, 12, "APRIM") + fat_partition("a.img", 12288, 8192, 12, "ALOG") +
                    "mkfs.fat -C b.img 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i b.img ::/FLOPPY && "
                    "printf 'label: gpt\\nstart=2048,size=8192,type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
                    "start=10240,size=8192,type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n' | sfdisk -q c.img && " +
                    fat_partition("c.img", 2048, 8192, 12, "CONE") + fat_partition("c.img", 10240, 8192, 16, "CTWO") +
                    "true",
                where);
    const std::vector<std::string> disks = {"a.img", "b.img", "c.img"};
    EXPECT_EQ(table_partitions(drive_table({"c.img"}, where)), mmls_partitions("c.img", where));
    EXPECT_EQ(letters_of(drive_table(disks, where)),
              (std::vector<std::string>{
                  "C=disk 1, primary 1 @@2048S",
                  "D=disk 2, whole disk @@0S",
                  "E=disk 3, primary 1 @@2048S",
                  "F=disk 1, logical 1 @@12288S",
                  "G=disk 3, primary 2 @@10240S",
              }));
    expect_tree_as_mdir(disks, 'C', "a.img@@" + std::to_string(2048 * 512), where);
    expect_tree_as_mdir(disks, 'D', "b.img", where);
    expect_tree_as_mdir(disks, 'F', "a.img@@" + std::to_string(12288 * 512), where);
    expect_tree_as_mdir(disks, 'G', "c.img@@" + std::to_string(10240 * 512), where);
    // The same two disks the other way round.
    EXPECT_EQ(letters_of(drive_table({"c.img", "a.img"}, where)),
              (std::vector<std::string>{
                  "C=disk 1, primary 1 @@2048S",
                  "D=disk 2, primary 1 @@2048S",
                  "E=disk 2, logical 1 @@12288S",
                  "F=disk 1, primary 2 @@10240S",
              }));

    // A GPT whose header CRC is wrong, as in old images: said once, and read as it stands.
    run_or_fail("dd if=/dev/zero of=c.img bs=1 seek=528 count=4 conv=notrunc 2>/dev/null", where);
    const command_result warned = run_dbtree_here({"--drives", "c.img"}, where);
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, "dbtree: c.img: GPT header CRC does not match; read as it stands\n");
    EXPECT_NE(warned.out.find("D:     disk 1, primary 2"), std::string::npos) << warned.out;
}

// Type 06, the usual DOS 4 to Windows 95 disk, with the 32-bit sector count:
// 2 GB in 32 KiB clusters, and just under 4 GiB in 64 KiB ones.
TEST(WholeDisks, LargeFat16PartitionsAreReadWhole)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    struct large_case {
        const char* file_size;
        uint64_t sectors;
        int cluster_bytes;
    };
    constexpr large_case cases[] = {{"2100M", 4096000, 32768}, {"4100M", 8300000, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_size);
        const scratch where("disks");
        const std::string size = std::to_string(c.sectors);
        run_or_fail(std::string("touch t.db && truncate -s ") + c.file_size +
                        " big.img && printf 'start=63,size=" + size + ",type=6,bootable\\n' | sfdisk -q big.img && " +
                        fat_partition("big.img", 63, c.sectors, 16, "LARGE") + "true",
                    where);
        const nlohmann::json table = drive_table({"big.img"}, where);
        ASSERT_EQ(table["drives"].size(), 1u);
        EXPECT_EQ(table["drives"][0]["fat_bits"], 16);
        // In the 32-bit field; mkfs.fat rounds down to whole tracks of 63 sectors.
        EXPECT_GT(table["drives"][0]["total_sectors"], c.sectors - 63);
        EXPECT_EQ(table["drives"][0]["cluster_bytes"], c.cluster_bytes);
        EXPECT_TRUE(table["drives"][0]["reason"].is_null()) << table.dump();
        expect_tree_as_mdir({"big.img"}, 'C', "big.img@@32256", where);
    }
}

// FAT32 partitions of types 0B and 0C as Windows 95 OSR2 made them: a
// primary one, and a logical drive in an extended partition of type 0F.
TEST(WholeDisks, Fat32PartitionsOfTypes0Band0CAreLetteredAndRead)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    const scratch where("disks");
    run_or_fail("touch t.db && truncate -s 80M f.img && printf 'start=2048,size=70000,type=b\\n"
                "start=73728,type=f\\nstart=75776,size=70000,type=c\\n' | sfdisk -q f.img && " +
                    fat_partition("f.img", 2048, 70000, 32, "OSR2") + fat_partition("f.img", 75776, 70000, 32, "LBA") +
                    "true",
                where);
    const nlohmann::json table = drive_table({"f.img"}, where);
    EXPECT_EQ(letters_of(table), (std::vector<std::string>{"C=disk 1, primary 1 @@2048S",
                                                           "D=disk 1, logical 1 @@75776S"}));
    for (const auto& row : table["drives"])
        EXPECT_EQ(row["fat_bits"], 32) << row.dump();
    expect_tree_as_mdir({"f.img"}, 'C', "f.img@@" + std::to_string(2048 * 512), where);
    expect_tree_as_mdir({"f.img"}, 'D', "f.img@@" + std::to_string(75776 * 512), where);
}

// mkfs.fat's floppies of DOS 1.x's four formats, with the BPB then zeroed: the
// media byte in the FAT tells the layout.
TEST(WholeDisks, DosOneFloppiesWithoutABpbAreReadByTheirMediaByte)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    struct floppy_case {
        const char* format;
        const char* options;
        const char* kilobytes;
    };
    const floppy_case cases[] = {
        {"160K", "-M 0xFE -s 1 -r 64 -g 1/8", "160"},
        {"180K", "-M 0xFC -s 1 -r 64 -g 1/9", "180"},
        {"320K", "-M 0xFF -s 2 -r 112 -g 2/8", "320"},
        {"360K", "-M 0xFD -s 2 -r 112 -g 2/9", "360"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const scratch where("dos1");
        // The BPB and the extended boot record, bytes 11 to 61, zeroed.
        run_or_fail(std::string("touch t.db && mkfs.fat -C -F 12 -f 2 -R 1 ") + c.options + " f.img " + c.kilobytes +
                        " >/dev/null && " + fill_volume("f.img", "OLD") +
                        "cp f.img bpb.img && dd if=/dev/zero of=f.img bs=1 seek=11 count=51 conv=notrunc 2>/dev/null",
                    where);
        expect_tree_as_mdir({"f.img"}, 'C', "bpb.img", where);
        // DOS's own lookup knows the format too: Enter on \OLD makes it current.
        const command_result entered = run_dbtree_here({"--keys", "Down,Enter", "--cwd-file", "cwd", "f.img"}, where);
        EXPECT_EQ(entered.status, 1) << entered.err;
        EXPECT_EQ(read_text(where / "cwd"), "C:\\OLD\n");
    }
}

TEST(WholeDisks, APartitionShorterThanItsVolumeSaysWhereItEnds)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    // A partition of 20,000 sectors holding a volume of 60,000: 12 MB of
    // BIG.BIN put C's cluster, where FAR is, past the partition's end.
    const scratch where("disks");
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    run_or_fail("truncate -s 64M disk.img && printf 'start=2048,size=20000,type=6\\n' | sfdisk -q disk.img && "
                "mkfs.fat -F 16 --offset 2048 disk.img 30000 >/dev/null 2>&1 && head -c 12000000 /dev/zero >big.bin && " +
                    mtools + "mmd -i disk.img@@2048S ::/A && " + mtools + "mcopy -i disk.img@@2048S big.bin ::/A && " +
                    mtools + "mmd -i disk.img@@2048S ::/C ::/C/FAR",
                where);
    const command_result list = run_dbtree_here({"--list=paths", "disk.img"}, where);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "C:\\\nC:\\A\\\nC:\\C\\\n");
    EXPECT_EQ(list.err, "dbtree: C: the partition ends at sector 20,000 of 60,000; what lies past it shows empty\n");
    // The same volume bound by the image alone holds FAR.
    EXPECT_NE(run_dbtree_here({"--list=paths", "-d", "C=disk.img@@2048S"}, where).out.find("FAR"), std::string::npos);

    const command_result table = run_dbtree_here({"--drives", "disk.img"}, where);
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("FAT16  60000    2048     NO NAME  the partition ends at sector 20,000 of 60,000\n"),
              std::string::npos)
        << table.out;
}

TEST(WholeDisks, WhatACutDiskLostIsNamed)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_DISK_TOOLS);
    // Primary 1, two logical drives and primary 3 on 64 MiB, cut to 36:
    // logical 1 ends early, logical 2's record and primary 3 lie past the cut.
    const scratch where("disks");
    run_or_fail("touch t.db && truncate -s 64M cut.img && printf 'label: dos\\nstart=2048,size=30000,type=6\\n"
                "start=43008,size=60000,type=5\\nstart=45056,size=32768,type=6\\nstart=79872,size=20000,type=6\\n"
                "start=110000,size=20000,type=6\\n' | sfdisk -q cut.img && " +
                    fat_partition("cut.img", 2048, 30000, 16, "ONE") + fat_partition("cut.img", 45056, 32768, 16, "TWO") +
                    fat_partition("cut.img", 79872, 20000, 16, "GONE") +
                    fat_partition("cut.img", 110000, 20000, 16, "AWAY") + "truncate -s 36M cut.img",
                where);
    const std::string lost = "dbtree: primary 3 past the end of disk 1: it starts at sector 110,000, the disk ends "
                             "at 73,728\n"
                             "dbtree: logical drive past the end of disk 1: EBR at sector 77,824 unreadable\n";
    const command_result list = run_dbtree_here({"--list=paths", "--all-drives", "cut.img"}, where);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "C:\\\nC:\\ONE\\\nC:\\ONE\\T.DB\nC:\\ONE\\SUB\\\nC:\\ONE\\SUB\\ONE.DB\n"
                        "D:\\\nD:\\TWO\\\nD:\\TWO\\T.DB\nD:\\TWO\\SUB\\\nD:\\TWO\\SUB\\TWO.DB\n");
    EXPECT_EQ(list.err, lost + "dbtree: D: the image ends at sector 28,672 of 32,768; what lies past it shows empty\n");

    const command_result table = run_dbtree_here({"--drives", "cut.img"}, where);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, lost);
    EXPECT_NE(table.out.find("-      disk 1, logical 2  @@77824S   -     raw     -      -        -        -        "
                             "logical drive past the end of disk 1: EBR at sector 77,824 unreadable\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("primary 3 past the end of disk 1: it starts at sector 110,000, the disk ends at 73,728"),
              std::string::npos);
}

TEST(WholeDisks, DisksThatCantBeReadAreRefusedBeforeAnything)
{
    const scratch where("disks");
    ASSERT_TRUE(write_file(where / "junk.img", std::vector<uint8_t>(4096, 0x5A)));
    std::vector<uint8_t> linux_only(1 << 20);
    linux_only[0x1BE + 4] = 0x83;
    linux_only[0x1BE + 8] = 1;
    linux_only[0x1BE + 12] = 100;
    linux_only[510] = 0x55;
    linux_only[511] = 0xAA;
    ASSERT_TRUE(write_file(where / "linux.img", linux_only));

    const command_result missing = run_dbtree_here({"--keys", "Esc", "nosuch.img", "junk.img"}, where);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "dbtree: cannot open 'nosuch.img': No such file or directory\n");

    // As DOS did, a disk with no FAT volume gets no letter: each is named, and nothing is shown.
    const std::string no_fat = "dbtree: no FAT volume on the disks given (dbtree --drives lists what they hold)\n";
    const command_result junk = run_dbtree_here({"--keys", "Esc", "junk.img"}, where);
    EXPECT_EQ(junk.status, 2);
    EXPECT_EQ(junk.out, "");
    EXPECT_EQ(junk.err,
              "dbtree: disk 1 (junk.img) has no FAT volume: no boot sector of FAT or of any file system known\n" +
                  no_fat);

    const command_result none = run_dbtree_here({"--keys", "Esc", "linux.img", "junk.img"}, where);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err,
              "dbtree: disk 1 (linux.img) has no FAT volume: primary 1, type 83\n"
              "dbtree: disk 2 (junk.img) has no FAT volume: no boot sector of FAT or of any file system known\n" +
                  no_fat);
    const command_result table = run_dbtree_here({"--drives", "linux.img", "junk.img"}, where);
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(
        table.out,
        "DRIVE  WHERE               OFFSET  TYPE  FORMAT  FAT  SECTORS  CLUSTER  LABEL  NOTE\n"
        "-      disk 1, primary 1   @@1S    83    raw     -    -        -        -      type 83 gets no DOS drive "
        "letter\n"
        "-      disk 2, whole disk  @@0S    -     raw     -    -        -        -      not a FAT volume\n");
    // A name that is wholly a number is a setting unless --disk says otherwise.
    ASSERT_TRUE(write_file(where / "1993", std::vector<uint8_t>(4096, 0)));
    const command_result numbered = run_dbtree_here({"--drives", "--disk", "1993"}, where);
    EXPECT_NE(numbered.out.find("disk 1, whole disk"), std::string::npos) << numbered.out;
}

}  // namespace
