// Volumes that are no FAT volume, made by the real tools of each file
// system and compressor: each is named for what it is, with advice, on
// standard error, in the drive table and in a listing's error; a disk
// without a FAT volume gets no letter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

// One list serves both tests, though the partition test runs only a few of these tools. A new case
// whose command calls another tool needs that tool added here, so that its absence is checked
// before any image is made.
#define DBTREE_FILE_SYSTEM_TOOLS                                                                                    \
    "mkfs.fat", "mkntfs", "mkfs.exfat", "mke2fs", "xorriso", "mkfs.xfs", "mkfs.btrfs", "cryptsetup", "gzip", "xz", \
        "zstd", "bzip2", "zip", "7z", "qemu-img", "sfdisk"

// Closes standard error when none of the disks given yields a letter; a run that letters even one
// volume doesn't print it.
constexpr const char* no_fat_anywhere = "dbtree: no FAT volume on the disks given (dbtree --drives lists what they hold)\n";

// Each case checks the same finding four ways: a listing of the bare disk, the JSON drive table, a
// listing with the drive named by -d, and the browser with that same -d.
TEST(VolumeFindings, EachFileSystemAndCompressedFileIsNamedWithAdvice)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_FILE_SYSTEM_TOOLS);
    const scratch where("volume-findings");
    // Made before the loop because the compressor and archive cases pack this file, and the last
    // check lists it. It is a 1440 KiB floppy with no partition table and nothing in its root.
    run_or_fail("mkfs.fat -C fat.img 1440 >/dev/null", where);
    // The commands run in the scratch folder, so the file names are relative and appear unchanged
    // in the messages. For a file refused as a whole, reason repeats the name that note leaves to
    // the "disk 1 (FILE)" prefix.
    struct finding_case {
        const char* file;
        const char* make;
        const char* found;
        std::string note;    // after "dbtree: disk 1 (FILE) "
        std::string reason;  // after "drive C: "
    };
    // Shared by the file systems only; the blank, empty and compressed cases word their reasons
    // differently.
    const std::string not_fat = ", not FAT; DOS can't read it";
    // The order matters, as the rows share one folder: ntfs.qcow2 is converted from the ntfs.img
    // of the first row. The -k options keep fat.img in place for the rows after them. The name "my
    // fat.zip" has a space so that the suggested command must come out quoted for the shell, while
    // the message around it shows the bare name.
    const finding_case cases[] = {
        {"ntfs.img", "truncate -s 4M ntfs.img && mkntfs -q -F -Q ntfs.img", "ntfs",
         "has no FAT volume: an NTFS volume", "an NTFS volume" + not_fat},
        {"exfat.img", "truncate -s 4M exfat.img && mkfs.exfat exfat.img", "exfat",
         "has no FAT volume: an exFAT volume", "an exFAT volume" + not_fat},
        {"ext4.img", "truncate -s 4M ext4.img && mke2fs -q -t ext4 ext4.img", "ext4",
         "has no FAT volume: an ext4 volume", "an ext4 volume" + not_fat},
        {"ext2.img", "truncate -s 4M ext2.img && mke2fs -q -t ext2 ext2.img", "ext2",
         "has no FAT volume: an ext2 volume", "an ext2 volume" + not_fat},
        {"cd.iso", "mkdir -p cd && echo hi >cd/a && xorriso -as mkisofs -quiet -o cd.iso cd", "iso9660",
         "has no FAT volume: an ISO 9660 volume (a CD or DVD image)",
         "an ISO 9660 volume (a CD or DVD image)" + not_fat},
        {"xfs.img", "truncate -s 300M xfs.img && mkfs.xfs -q xfs.img", "xfs", "has no FAT volume: an XFS volume",
         "an XFS volume" + not_fat},
        {"btrfs.img", "truncate -s 120M btrfs.img && mkfs.btrfs -q btrfs.img", "btrfs",
         "has no FAT volume: a Btrfs volume", "a Btrfs volume" + not_fat},
        {"luks.img",
         "truncate -s 20M luks.img && printf pw | cryptsetup luksFormat --batch-mode --type luks2 --pbkdf pbkdf2 "
         "--pbkdf-force-iterations 1000 luks.img -",
         "luks", "has no FAT volume: a LUKS-encrypted volume", "a LUKS-encrypted volume" + not_fat},
        // Probed through the container, on its virtual disk's bytes.
        {"ntfs.qcow2", "qemu-img convert -f raw -O qcow2 ntfs.img ntfs.qcow2", "ntfs",
         "has no FAT volume: an NTFS volume", "an NTFS volume" + not_fat},
        {"empty.img", ": >empty.img", "empty", "is empty (0 bytes)", "empty.img is empty (0 bytes)"},
        {"zero.img", "truncate -s 1M zero.img", "zeros", "has no FAT volume: blank (its first sector is all zeros)",
         "blank (its first sector is all zeros), not a FAT volume"},
        {"fat.img.gz", "gzip -k fat.img", "gzip", "is gzip-compressed: decompress it first (zcat fat.img.gz > disk.img)",
         "fat.img.gz is gzip-compressed: decompress it first (zcat fat.img.gz > disk.img)"},
        {"fat.img.xz", "xz -k fat.img", "xz", "is xz-compressed: decompress it first (xzcat fat.img.xz > disk.img)",
         "fat.img.xz is xz-compressed: decompress it first (xzcat fat.img.xz > disk.img)"},
        {"fat.img.zst", "zstd -q fat.img", "zstd",
         "is zstd-compressed: decompress it first (zstdcat fat.img.zst > disk.img)",
         "fat.img.zst is zstd-compressed: decompress it first (zstdcat fat.img.zst > disk.img)"},
        {"fat.img.bz2", "bzip2 -k fat.img", "bzip2",
         "is bzip2-compressed: decompress it first (bzcat fat.img.bz2 > disk.img)",
         "fat.img.bz2 is bzip2-compressed: decompress it first (bzcat fat.img.bz2 > disk.img)"},
        {"my fat.zip", "zip -q 'my fat.zip' fat.img", "zip", "is a zip archive: unpack it first (unzip 'my fat.zip')",
         "my fat.zip is a zip archive: unpack it first (unzip 'my fat.zip')"},
        {"fat.7z", "7z a -bd fat.7z fat.img >/dev/null", "7z", "is a 7z archive: unpack it first (7z x fat.7z)",
         "fat.7z is a 7z archive: unpack it first (7z x fat.7z)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The parentheses make the redirection cover the whole && chain, not just its last
        // command.
        run_or_fail("(" + std::string(c.make) + ") >/dev/null", where);
        const auto listing = run_dbtree_here({"--list=paths", c.file}, where);
        EXPECT_EQ(listing.status, 2);
        EXPECT_EQ(listing.out, "");
        // For ntfs.img this is "dbtree: disk 1 (ntfs.img) has no FAT volume: an NTFS volume", then
        // the closing line.
        EXPECT_EQ(listing.err, "dbtree: disk 1 (" + std::string(c.file) + ") " + c.note + "\n" + no_fat_anywhere);

        const auto table = run_dbtree_here({"--drives=json", c.file}, where);
        // The table is still printed in full; status 1 tells that no row in it got a letter.
        EXPECT_EQ(table.status, 1) << table.err;
        const auto row = nlohmann::json::parse(table.out, nullptr, false)["drives"][0];
        EXPECT_TRUE(row["drive"].is_null()) << table.out;
        EXPECT_EQ(row["found"], c.found) << table.out;
        EXPECT_EQ(row["reason"], c.reason) << table.out;

        // Given with -d, the drive is the user's to name: the listing's error says what it holds.
        const auto drive = run_dbtree_here({"--list=paths", "-d", "C=" + std::string(c.file)}, where);
        // Status 1 here against 2 for the bare disk: the drive exists because the user named it,
        // and only reading it fails. The message is searched for, not compared whole, so other
        // text around it is allowed.
        EXPECT_EQ(drive.status, 1);
        EXPECT_NE(drive.err.find("drive C: " + c.reason + "\n"), std::string::npos) << drive.err;
        const auto browse = run_dbtree_here({"--keys", "Esc", "-d", "C=" + std::string(c.file)}, where);
        // The browser has nothing to show without its one drive, so it gives up with status 2 and
        // this single line.
        EXPECT_EQ(browse.status, 2);
        EXPECT_EQ(browse.err, "dbtree: drive C: " + c.reason + "\n");
    }
    // The FAT volume beside them keeps its letter.
    const auto both = run_dbtree_here({"--list=paths", "ntfs.img", "fat.img"}, where);
    // The NTFS disk comes first yet uses up no letter, so the floppy on disk 2 is C. Its empty
    // root is the whole listing, and one readable volume is enough for status 0.
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "C:\\\n");
    EXPECT_EQ(both.err, "dbtree: disk 1 (ntfs.img) has no FAT volume: an NTFS volume\n");
}

TEST(VolumeFindings, APartitionedDiskOfFatAndNtfsLettersOnlyTheFat)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_FILE_SYSTEM_TOOLS);
    // The partitions touch: 2048 + 16384 = 18432. mkfs.fat counts in KiB, so its 8192 is the same
    // 16384 sectors. The NTFS volume is made in a file of its own and copied in, where
    // conv=notrunc keeps dd from cutting the disk off after it; -p tells mkntfs the sector it will
    // start at.
    const scratch where("volume-findings-partitions");
    // Primary 1 FAT at sector 2048, primary 2 NTFS at sector 18432, both 8 MiB; and one of NTFS alone.
    run_or_fail("truncate -s 20M disk.img && printf 'start=2048,size=16384,type=6\\nstart=18432,size=16384,type=7\\n' "
                "| sfdisk -q disk.img && mkfs.fat --offset 2048 disk.img 8192 >/dev/null 2>&1 && "
                "truncate -s 8M ntfs.part && mkntfs -q -F -Q -p 18432 -H 255 -S 63 ntfs.part >/dev/null && "
                "dd if=ntfs.part of=disk.img bs=512 seek=18432 conv=notrunc status=none && "
                "truncate -s 20M only.img && printf 'start=18432,size=16384,type=7\\n' | sfdisk -q only.img && "
                "dd if=ntfs.part of=only.img bs=512 seek=18432 conv=notrunc status=none",
                where);
    const auto table = run_dbtree_here({"--drives=json", "disk.img"}, where);
    // One lettered partition makes the run a success, and the NTFS one is reported in its row
    // alone, not on standard error.
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.err, "");
    const auto drives = nlohmann::json::parse(table.out, nullptr, false)["drives"];
    // Fatal, since the checks below index both rows.
    ASSERT_EQ(drives.size(), 2u) << table.out;
    EXPECT_EQ(drives[0]["drive"], "C");
    // Only its presence is checked: mkfs.fat was given no -F and chose the FAT width itself.
    EXPECT_FALSE(drives[0]["fat_bits"].is_null());
    EXPECT_TRUE(drives[0]["found"].is_null());
    EXPECT_TRUE(drives[1]["drive"].is_null());
    EXPECT_EQ(drives[1]["where"], "disk 1, primary 2");
    EXPECT_EQ(drives[1]["found"], "ntfs");
    EXPECT_EQ(drives[1]["reason"], "an NTFS volume, not FAT; DOS can't read it");

    const auto text = run_dbtree_here({"--drives", "disk.img"}, where);
    // The leading newline ties the dash to the start of a row, in the drive column; 07 is the
    // partition type in hexadecimal.
    EXPECT_NE(text.out.find("\n-      disk 1, primary 2  @@18432S  07"), std::string::npos) << text.out;
    // The note is the last column, so the reason runs up to the line's end.
    EXPECT_NE(text.out.find("an NTFS volume, not FAT; DOS can't read it\n"), std::string::npos) << text.out;

    const auto alone = run_dbtree_here({"--list=paths", "only.img"}, where);
    EXPECT_EQ(alone.status, 2);
    // On this disk the NTFS partition is primary 1, being the sole entry, though it starts at
    // sector 18432 as before. The message names the partition, which the whole-disk cases above
    // have no need to do.
    EXPECT_EQ(alone.err, "dbtree: disk 1 (only.img) has no FAT volume: primary 1, an NTFS volume\n" +
                             std::string(no_fat_anywhere));
}

}  // namespace
