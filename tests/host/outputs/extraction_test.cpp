// Extraction end to end: volumes made by mkfs.fat and mtools (and damaged
// or hostile ones by the builder), taken out with dbtree --extract and
// compared with what mcopy -s -m takes out of the same image, byte for byte
// and time for time; a folder that already holds files, symbolic links,
// read-only and full file systems, a partitioned disk in a qcow2.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fatimage/fat_image.hpp"
#include "support/program_runs.hpp"
#include "support/volumes.hpp"

namespace {

// The tools that make and check the volumes, as a bare list, so that a test can add its own names
// after them in the same macro call.
#define DBTREE_EXTRACT_TOOLS "bash", "mkfs.fat", "mmd", "mcopy", "mdel", "sha256sum"

// Runs dbtree from within the scratch folder, so that images and output folders can be given by
// short relative names and the messages expected below hold no path that changes from run to run.
// The time zone matters because a FAT volume stores local times without saying whose.
command_result run_here(const std::vector<std::string>& args, const scratch& where, const std::string& zone = "UTC")
{
    std::string command = "cd " + shell_quote(where.dir.string()) + " && TZ=" + zone + " " + shell_quote(DBTREE_BINARY);
    // Each argument is quoted by itself, which keeps '*', backslashes and blanks from the shell.
    for (const std::string& arg : args)
        command += " " + shell_quote(arg);
    return run_shell(command, where);
}

// For preparing volumes and mcopy's copies. It returns nothing because ASSERT needs that, and a
// failure shows the script with all it printed.
void run_mtools_or_fail(const std::string& script, const scratch& where)
{
    const command_result result =
        run_shell("cd " + shell_quote(where.dir.string()) + " && export MTOOLS_SKIP_CHECK=1 && " + script, where);
    ASSERT_EQ(result.status, 0) << script << "\n" << result.out << result.err;
}

// A FAT16 volume of tables as users have them, made under TZ=UTC: ITEMS.DB
// with its .PX and .MB, a note that is no table, a 3 MB table written over
// deleted files so that its chain runs in 31 pieces, an empty table, a
// long name, a name Windows NT marks lower case, and dates on either side of
// New York's daylight-saving changes.
std::string make_shop_image(const scratch& where)
{
    // Clusters are one sector of 512 bytes. The 60 files of 1,500 bytes take three clusters each,
    // and deleting every other one leaves 30 gaps. BIG.DB needs 5,860 clusters: 90 fill the gaps
    // and the rest follows behind, which makes 31 pieces. Only then do the other F files go. The
    // times have even seconds, as FAT keeps them in steps of two. The contents are random, so the
    // tests compare with mcopy's copy or with sizes, not with fixed bytes.
    const std::string script = R"(set -e
export TZ=UTC
mkfs.fat -C -F 16 -s 1 -i 12345678 shop.img 20000 >/dev/null
mmd -i shop.img ::STOCK ::STOCK/SOUTH '::Customer Records' ::EMPTY
mkdir -p files && cd files
stamp() { touch -d "$2" "$1"; }
head -c 7000 /dev/urandom >ITEMS.DB; stamp ITEMS.DB '1994-03-05 14:22:10'
head -c 300 /dev/urandom >ITEMS.PX; stamp ITEMS.PX '2010-03-13 23:59:58'
head -c 900 /dev/urandom >ITEMS.MB; stamp ITEMS.MB '2010-03-15 00:00:02'
echo 'no table' >NOTES.TXT; stamp NOTES.TXT '2010-11-06 10:00:00'
echo 'read me' >readme.txt; stamp readme.txt '2010-11-07 05:30:00'
: >EMPTY.DB; stamp EMPTY.DB '2010-11-08 10:00:00'
head -c 5000 /dev/urandom >'Orders 1993.db'; stamp 'Orders 1993.db' '1993-07-01 12:00:00'
head -c 3000000 /dev/urandom >BIG.DB; stamp BIG.DB '2003-07-15 08:30:20'
for i in $(seq 1 60); do head -c 1500 /dev/urandom >F$i.TMP; done
cd ..
for i in $(seq 1 60); do mcopy -i shop.img files/F$i.TMP ::STOCK/; done
for i in $(seq 1 2 60); do mdel -i shop.img ::STOCK/F$i.TMP; done
mcopy -m -i shop.img files/BIG.DB ::STOCK/
mdel -i shop.img '::STOCK/F*.TMP'
mcopy -m -i shop.img files/ITEMS.DB files/ITEMS.PX files/ITEMS.MB files/NOTES.TXT files/readme.txt ::STOCK/
mcopy -m -i shop.img files/EMPTY.DB ::STOCK/SOUTH/
mcopy -m -i shop.img 'files/Orders 1993.db' '::Customer Records/'
)";
    run_mtools_or_fail("bash -c " + shell_quote(script), where);
    // A name relative to the scratch folder, which is where run_here and run_mtools_or_fail start.
    return "shop.img";
}

// What is compared of a file or directory on the host. Equality takes in all three fields, so
// comparing two whole trees also compares the times of the directories.
struct host_entry {
    bool directory = false;
    std::string bytes;
    time_t modified = 0;
    bool operator==(const host_entry&) const = default;
};

// Everything below folder by its path there, without following links.
std::map<std::string, host_entry> host_tree(const std::filesystem::path& folder)
{
    // The map keeps its paths sorted by bytes, and the lists of paths expected in the tests follow
    // that order.
    std::map<std::string, host_entry> tree;
    // A run that made no folder counts as an empty tree instead of making the iterator throw.
    if (!std::filesystem::exists(folder))
        return tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        // lstat describes a link itself and not what it points to. A link to a directory is
        // therefore no directory here, and paths_of shows it without a slash.
        struct stat status {};
        EXPECT_EQ(::lstat(item.path().c_str(), &status), 0) << item.path();
        host_entry entry{.directory = S_ISDIR(status.st_mode), .bytes = {}, .modified = status.st_mtime};
        if (!entry.directory)
            entry.bytes = read_text(item.path());
        tree[item.path().lexically_relative(folder).string()] = entry;
    }
    return tree;
}

// Directories get a slash at the end, so that a file or a link standing where a directory should
// be shows in the comparison.
std::vector<std::string> paths_of(const std::map<std::string, host_entry>& tree)
{
    std::vector<std::string> paths;
    for (const auto& [path, entry] : tree)
        paths.push_back(entry.directory ? path + "/" : path);
    return paths;
}

std::vector<nlohmann::json> manifest_lines(const std::string& text)
{
    std::vector<nlohmann::json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // Without exceptions a line that can't be parsed gives a discarded value, which the next
        // check reports together with the line's text.
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(lines.back().is_discarded()) << line;
    }
    return lines;
}

TEST(Extraction, EveryFileIsWhatMcopyTakesOutByteForByteAndTimeForTime)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS);
    // With no data for the zone the C library would quietly work in UTC, and the New York round
    // would prove nothing.
    if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York"))
        GTEST_SKIP() << "no time zone data (tzdata) for America/New_York";
    const scratch where("extract-mcopy");
    const std::string image = make_shop_image(where);
    // The same disk is read in two zones. The stored times are local ones, so dbtree and mcopy
    // must turn them into the same moments in either.
    for (const std::string zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // The length of the zone's name sets the folders apart, out-3 and out-16, because the name
        // itself has a slash in it.
        const std::string out = "out-" + std::to_string(zone.size());
        const std::string copy = "copy-" + std::to_string(zone.size());
        const command_result extracted =
            run_here({"--extract", out, "--tables", "*", "--long-names", "--manifest", "m.jsonl", image}, where, zone);
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(extracted.err, "");
        // -s copies directories with what is below them, and -m keeps the times. mcopy runs in the
        // same zone as dbtree, and '::*' is quoted so that mcopy and not the shell expands it.
        run_mtools_or_fail("mkdir " + copy + " && TZ=" + zone + " mcopy -s -m -i " + image + " '::*' " + copy, where);
        // dbtree puts a drive's files below a folder named by its letter, while mcopy copies
        // straight into the folder given.
        const auto ours = host_tree(where / out / "C");
        auto theirs = host_tree(where / copy);
        // A directory with nothing to copy in it isn't made.
        EXPECT_TRUE(theirs.erase("EMPTY"));
        EXPECT_EQ(paths_of(ours), paths_of(theirs));
        // Customer Records, STOCK and STOCK/SOUTH are the directories. The count keeps two trees
        // that lack the same things from passing as equal.
        EXPECT_EQ(ours.size(), 11u);  // 3 directories and 8 files
        for (const auto& [path, entry] : theirs) {
            SCOPED_TRACE(path);
            // Stops here when a path is missing, since at() below would throw.
            ASSERT_TRUE(ours.contains(path));
            EXPECT_EQ(ours.at(path).bytes, entry.bytes);
            EXPECT_EQ(ours.at(path).modified, entry.modified);
        }

        // The manifest: a line per file, each hash that of the file written.
        const std::vector<nlohmann::json> lines = manifest_lines(read_text(where / "m.jsonl"));
        ASSERT_EQ(lines.size(), 8u);
        for (const nlohmann::json& line : lines) {
            // The path in the manifest starts with the folder as given to --extract, so it is
            // resolved from the scratch folder, where dbtree ran.
            const std::string host_path = line["host_path"];
            const command_result sum = run_shell("cd " + shell_quote(where.dir.string()) + " && sha256sum " +
                                                     shell_quote(host_path),
                                                 where);
            // sha256sum prints 64 hex digits and then the name. Hashing the file on the host
            // checks what was really written and not just what was read from the disk.
            EXPECT_EQ(sum.out.substr(0, 64), line["sha256"]) << host_path;
            EXPECT_EQ(line["written"], true);
        }
        const nlohmann::json px = *std::find_if(lines.begin(), lines.end(),
                                                [](const nlohmann::json& line) { return line["dos_path"] == "C:\\STOCK\\ITEMS.PX"; });
        EXPECT_EQ(px["host_path"], out + "/C/STOCK/ITEMS.PX");
        // With '*' every file is a table, but an index beside its table stays that table's.
        EXPECT_EQ(px["table"], "C:\\STOCK\\ITEMS.DB");
        const nlohmann::json note = *std::find_if(lines.begin(), lines.end(), [](const nlohmann::json& line) {
            return line["dos_path"] == "C:\\STOCK\\NOTES.TXT";
        });
        EXPECT_EQ(note["table"], "C:\\STOCK\\NOTES.TXT");
        EXPECT_EQ(px["size"], 300);
        // The manifest gives the time as the disk has it, with no zone, so the text is the same in
        // both rounds although the moments differ.
        EXPECT_EQ(px["modified"], "2010-03-13T23:59:58");
        EXPECT_EQ(px["notes"], nlohmann::json::array());
        EXPECT_EQ(px["drive"], "C");
        // The second round has to write its own manifest, so that no line of the first can be
        // taken for one of its own.
        std::filesystem::remove(where / "m.jsonl");
    }

    // The default tables, by their 8.3 names: each .DB with its companions, and no note.
    const command_result tables = run_here({"--extract", "tables", image}, where);
    EXPECT_EQ(tables.status, 0);
    // The tables are BIG, ITEMS, ORDERS~1 and EMPTY; ITEMS.PX and ITEMS.MB make it six files.
    // Together they have 3,013,200 bytes, or 2.87 MiB, shown as 2.9.
    EXPECT_EQ(tables.err, "dbtree: 4 tables, 6 files, 2.9 MiB written to tables/\n");
    EXPECT_EQ(paths_of(host_tree(where / "tables")),
              (std::vector<std::string>{"C/", "C/CUSTOM~1/", "C/CUSTOM~1/ORDERS~1.DB", "C/STOCK/", "C/STOCK/BIG.DB",
                                        "C/STOCK/ITEMS.DB", "C/STOCK/ITEMS.MB", "C/STOCK/ITEMS.PX", "C/STOCK/SOUTH/",
                                        "C/STOCK/SOUTH/EMPTY.DB"}));
}

// The hour New York's clocks repeat and the hour they skip in 2026, each
// after a summer date, so that a conversion that remembers the last answer
// would place them in summer time.
TEST(Extraction, TimesAtDaylightSavingChangesAreMcopys)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS);
    if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York"))
        GTEST_SKIP() << "no time zone data (tzdata) for America/New_York";
    const scratch where("extract-dst");
    // Files are stamped and copied in under UTC, so that the disk holds exactly 01:30 and 02:30.
    // The order on the disk sets each doubtful time right after a summer one.
    run_mtools_or_fail("export TZ=UTC && mkfs.fat -C -F 12 d.img 1440 >/dev/null && mkdir files && "
                       "echo s >files/SUMMER.DB && touch -d '2026-07-01 12:00' files/SUMMER.DB && "
                       "echo r >files/REP.DB && touch -d '2026-11-01 01:30' files/REP.DB && "
                       "echo j >files/JULY.DB && touch -d '2026-07-02 12:00' files/JULY.DB && "
                       "echo k >files/SKIP.DB && touch -d '2026-03-08 02:30' files/SKIP.DB && "
                       "mcopy -m -i d.img files/SUMMER.DB files/REP.DB files/JULY.DB files/SKIP.DB ::/",
                       where);
    const command_result extracted = run_here({"--extract", "out", "d.img"}, where, "America/New_York");
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // mcopy reads the disk in New York's zone, as dbtree did above.
    run_mtools_or_fail("mkdir copy && TZ=America/New_York mcopy -s -m -i d.img '::*' copy", where);
    const auto ours = host_tree(where / "out" / "C");
    const auto theirs = host_tree(where / "copy");
    // The moments expected, in seconds since 1970. The two summer files are plain cases: 12:00 in
    // New York is 16:00 UTC.
    const struct {
        const char* path;
        time_t modified;
    } cases[] = {
        {"REP.DB", 1793514600},         // 01:30 the second time, standard time: 06:30 UTC
        {"SKIP.DB", 1772951400},  // 02:30 never shown: 06:30 UTC, as 01:30 standard time plus the hour
        {"SUMMER.DB", 1782921600},
        {"JULY.DB", 1783008000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(ours.contains(c.path));
        ASSERT_TRUE(theirs.contains(c.path));
        // mcopy is held to the fixed numbers first. If this line fails, the time zone data or
        // mcopy differs, and not dbtree.
        EXPECT_EQ(theirs.at(c.path).modified, c.modified);
        EXPECT_EQ(ours.at(c.path).modified, c.modified);
    }
}

// --from limits an extraction to a directory and all below it. The folders above it are made on
// the host as well, but the files lying in them stay behind.
TEST(Extraction, FromPicksDirectoriesAndWhatIsBelowThem)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS);
    const scratch where("extract-from");
    const std::string image = make_shop_image(where);
    // The file ends its line as DOS does and has an empty line after it. Neither the carriage
    // return nor the empty line may become part of a name or a directory of its own.
    ASSERT_TRUE(write_file(where / "pick", std::string_view("C:\\STOCK\\SOUTH\r\n\n")));
    // The first three cases name the same directory: in full, without a drive in lower case with
    // slashes, and from a file. They must give the same paths. STOCK alone brings SOUTH along,
    // while NOTES.TXT stays out because it is neither a table nor a companion of one.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> paths;
    } cases[] = {
        {{"--from", "C:\\STOCK\\SOUTH"}, {"C/", "C/STOCK/", "C/STOCK/SOUTH/", "C/STOCK/SOUTH/EMPTY.DB"}},
        {{"--from", "stock/south/"}, {"C/", "C/STOCK/", "C/STOCK/SOUTH/", "C/STOCK/SOUTH/EMPTY.DB"}},
        {{"--from-file", "pick"}, {"C/", "C/STOCK/", "C/STOCK/SOUTH/", "C/STOCK/SOUTH/EMPTY.DB"}},
        {{"--from", "\\STOCK"},
         {"C/", "C/STOCK/", "C/STOCK/BIG.DB", "C/STOCK/ITEMS.DB", "C/STOCK/ITEMS.MB", "C/STOCK/ITEMS.PX",
          "C/STOCK/SOUTH/", "C/STOCK/SOUTH/EMPTY.DB"}},
        // A long name finds its directory too; the files keep their 8.3 names.
        {{"--from", "\\customer records", "--from", "C:\\STOCK\\SOUTH"},
         {"C/", "C/CUSTOM~1/", "C/CUSTOM~1/ORDERS~1.DB", "C/STOCK/", "C/STOCK/SOUTH/", "C/STOCK/SOUTH/EMPTY.DB"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[1]);
        // A new folder for each case, since files that exist are not written again and would stay
        // in the tree of the next.
        const std::string out = "out" + std::to_string(++run);
        std::vector<std::string> args{"--extract", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(image);
        const command_result result = run_here(args, where);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(paths_of(host_tree(where / out)), c.paths);
    }

    // Both names that match nothing are reported, one for the directory and one for the drive, and
    // the run still goes on to its summary. That gives status 1.
    const command_result missing = run_here({"--extract", "none", "--from", "\\NOPE", "--from", "E:\\X", image}, where);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "dbtree: --from \\NOPE: no such directory\ndbtree: --from E:\\X: no drive E\n"
              "dbtree: 0 tables, 0 files, 0 bytes written to none/\n");
    const command_result unread = run_here({"--extract", "none", "--from-file", "absent", image}, where);
    // A list that can't be read ends the run with status 2 and without a summary, as against names
    // that are merely not found.
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.err, "dbtree: --from-file absent: cannot be read\n");
}

TEST(Extraction, NothingIsWrittenOverAFileOrThroughALink)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS);
    const scratch where("extract-over");
    const std::string image = make_shop_image(where);
    ASSERT_EQ(run_here({"--extract", "out", image}, where).status, 0);
    // The second run now finds one file changed by the user, one gone, and four as the first run
    // left them.
    ASSERT_TRUE(write_file(where / "out/C/STOCK/ITEMS.DB", std::string_view("mine")));
    std::filesystem::remove(where / "out/C/STOCK/ITEMS.PX");
    // Compared again after the run, to show that the user's file was left as it was.
    const file_state mine = state_of(where / "out/C/STOCK/ITEMS.DB");

    // "-" sends the manifest to standard output, which keeps it apart from the messages on
    // standard error.
    const command_result again = run_here({"--extract", "out", "--manifest", "-", image}, where);
    // One missing file was filled in, but five others were left alone, and that is enough for
    // status 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(state_of(where / "out/C/STOCK/ITEMS.DB"), mine);
    EXPECT_EQ(read_file(where / "out/C/STOCK/ITEMS.PX")->size(), 300u);
    EXPECT_NE(again.err.find("dbtree: out/C/STOCK/ITEMS.DB: exists, not written\n"), std::string::npos) << again.err;
    const std::vector<nlohmann::json> lines = manifest_lines(again.out);
    // Files that were not written have their lines too, so the manifest still covers all six.
    ASSERT_EQ(lines.size(), 6u);
    int written = 0;
    for (const nlohmann::json& line : lines) {
        if (line["written"] == true) {
            ++written;
            EXPECT_EQ(line["dos_path"], "C:\\STOCK\\ITEMS.PX");
            // The companion keeps the name of its table even though the table itself was not
            // written this time.
            EXPECT_EQ(line["table"], "C:\\STOCK\\ITEMS.DB");
        } else {
            EXPECT_EQ(line["notes"], nlohmann::json::array({"exists, not written"}));
            // No hash is given where nothing was written, so the line can't pass for a record of
            // the user's own file.
            EXPECT_TRUE(line["sha256"].is_null());
        }
    }
    EXPECT_EQ(written, 1);

    // A symbolic link inside DIR is never followed, nor is a file made through it.
    std::filesystem::create_directory(where / "elsewhere");
    std::filesystem::create_directories(where / "linked/C/CUSTOM~1");
    // A link's target counts from the folder the link is in: from linked/C two steps up lead to
    // the scratch folder.
    std::filesystem::create_directory_symlink("../../elsewhere", where / "linked/C/STOCK");
    // This link points to a file that doesn't exist. Simply creating ORDERS~1.DB would make
    // ORDERS.DB in elsewhere, so the link itself has to count as something that exists.
    std::filesystem::create_symlink("../../../elsewhere/ORDERS.DB", where / "linked/C/CUSTOM~1/ORDERS~1.DB");
    const command_result linked = run_here({"--extract", "linked", image}, where);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("dbtree: linked/C/STOCK: is a symbolic link, not followed\n"), std::string::npos)
        << linked.err;
    EXPECT_NE(linked.err.find("dbtree: linked/C/CUSTOM~1/ORDERS~1.DB: exists, not written\n"), std::string::npos)
        << linked.err;
    // The real proof: whatever the messages say, nothing came through either link.
    EXPECT_TRUE(std::filesystem::is_empty(where / "elsewhere"));
    // STOCK has no slash, so it is still the link and was not replaced by a directory.
    EXPECT_EQ(paths_of(host_tree(where / "linked")),
              (std::vector<std::string>{"C/", "C/CUSTOM~1/", "C/CUSTOM~1/ORDERS~1.DB", "C/STOCK"}));

    // DIR given as a link into the source's folder is the user's: followed,
    // and the source is only read. The source itself is no DIR.
    std::filesystem::create_directory(where / "images");
    std::filesystem::copy_file(where / image, where / "images/disk.img");
    std::filesystem::create_directory_symlink("images", where / "beside");
    const file_state source = state_of(where / "images/disk.img");
    const command_result beside = run_here({"--extract", "beside", "images/disk.img"}, where);
    EXPECT_EQ(beside.status, 0) << beside.err;
    // Files were written right beside the source, which has to be the same afterwards.
    EXPECT_EQ(state_of(where / "images/disk.img"), source);
    EXPECT_EQ(read_file(where / "images/C/STOCK/ITEMS.PX")->size(), 300u);
    // The source given as the output folder is refused before anything is written, with status 2.
    const command_result onto = run_here({"--extract", "images/disk.img", "images/disk.img"}, where);
    EXPECT_EQ(onto.status, 2);
    EXPECT_EQ(onto.err, "dbtree: images/disk.img: is the source of disk 1; not written\n");
    EXPECT_EQ(state_of(where / "images/disk.img"), source);
}

// A tmpfs mounted for the test, and unmounted again; mounted() is false
// where the test may not mount one (not root, or no right to).
struct tmpfs_mount {
    std::filesystem::path point;
    bool is_mounted = false;
    tmpfs_mount(const std::filesystem::path& where, unsigned long flags) : point(where)
    {
        std::filesystem::create_directory(point);
        // The mount is tried by root alone. Its size of 64 KiB holds the small files of the shop
        // image but not BIG.DB.
        is_mounted = ::geteuid() == 0 && ::mount("tmpfs", point.c_str(), "tmpfs", flags, "size=64k") == 0;
    }
    ~tmpfs_mount()
    {
        // A detached unmount works even if something is still open there. The tests declare the
        // mount after the scratch folder, so it is gone before that folder is.
        if (is_mounted)
            ::umount2(point.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same place a second time when it ends.
    tmpfs_mount(const tmpfs_mount&) = delete;
    tmpfs_mount& operator=(const tmpfs_mount&) = delete;
};

TEST(Extraction, AReadOnlyOrFullFileSystemLeavesNoHalfFile)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS);
    const scratch where("extract-full");
    const std::string image = make_shop_image(where);
    // Uses ITEMS.MB, 900 bytes, which make_shop_image left in the files folder. In the root it
    // comes before the tables of the directories.
    run_mtools_or_fail("mcopy -m -i " + image + " files/ITEMS.MB ::/FIRST.DB", where);
    tmpfs_mount full(where / "full", 0);
    if (!full.is_mounted)
        GTEST_SKIP() << "can't mount a tmpfs here (needs root and the right to mount)";

    // FIRST.DB (in the root, copied first) and CUSTOM~1\ORDERS~1.DB fit;
    // STOCK\BIG.DB, 3 MB, doesn't, and nothing after it is tried.
    const command_result stopped = run_here({"--extract", "full", image}, where);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("dbtree: full/C/STOCK/BIG.DB: No space left on device; extraction stopped\n"),
              std::string::npos)
        << stopped.err;
    // STOCK was made before the copy of BIG.DB began and stays, but no piece of BIG.DB does.
    // ITEMS.DB would have fitted, and its absence shows that the run really stopped.
    EXPECT_EQ(paths_of(host_tree(where / "full")), (std::vector<std::string>{"C/", "C/CUSTOM~1/", "C/CUSTOM~1/ORDERS~1.DB", "C/FIRST.DB", "C/STOCK/"}));
    EXPECT_EQ(read_file(where / "full/C/FIRST.DB")->size(), 900u);

    tmpfs_mount read_only(where / "ro", MS_RDONLY);
    // An ASSERT and not a skip, since the mount above has shown that mounting works here.
    ASSERT_TRUE(read_only.is_mounted);
    const command_result refused = run_here({"--extract", "ro", image}, where);
    // Status 2, because the folder can't be written at all; a disk that fills up on the way gives
    // 1.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "dbtree: cannot write in ro: Read-only file system\n");
}

// Clusters of 512 bytes: \T.DB, 5,000 bytes on clusters 10 to 19, its
// bytes counting up; damage cuts its chain after cluster 13.
TEST(Extraction, ADamagedChainGivesTheBytesThereWere)
{
    const scratch where("extract-short");
    // What the FAT entry of cluster 13 is set to, and the words dbtree must use for it. In FAT12
    // 0xFFF ends a chain, 0 marks a free cluster and 0xFF7 a bad one; 10 leads back to the file's
    // first cluster.
    const struct {
        const char* damage;
        uint32_t entry_13;
    } cases[] = {
        {"end of chain", 0xFFF},
        {"free cluster", 0},
        {"bad cluster", 0xFF7},
        {"chain loops", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        fat_image image = make_fat12();
        add_file(image, "\\T.DB", 5000);
        place_chain(image, "\\T.DB", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
        // 5,000 bytes need ten clusters of 512, so all 5,120 bytes of them are filled.
        std::vector<uint8_t> bytes(5120);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
        patch_bytes(image, cluster_offset(image, 10), bytes);
        patch_fat_entry(image, 13, c.entry_13);
        write_image(where, "short.img", image);
        // Needed because a file left by the case before would not be written over.
        std::filesystem::remove_all(where / "out");
        const command_result result = run_here({"--extract", "out", "--manifest", "-", "short.img"}, where);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "dbtree: out/C/T.DB: short: 2048 of 5000 bytes (" + std::string(c.damage) + ")\n");
        const auto written = read_file(where / "out/C/T.DB");
        ASSERT_TRUE(written);
        // Clusters 10 to 13 are still in the chain, 4 times 512 bytes. In the case of the loop
        // nothing may be added from a second pass.
        EXPECT_EQ(*written, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048));
        const std::vector<nlohmann::json> lines = manifest_lines(result.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["notes"], nlohmann::json::array({"short: 2048 of 5000 bytes", c.damage}));
        // The size the directory entry claims, not that of the shorter file; only the note tells
        // how much was there.
        EXPECT_EQ(lines[0]["size"], 5000);
        EXPECT_EQ(lines[0]["first_cluster"], 10);
    }
}

// An 8.3 entry with a date. The name is eight characters and three more, padded with blanks and
// without a dot. Date and size are stored low byte first at 24 and 28; just the low 16 bits of the
// size are set, which is enough for the empty files made here.
std::array<uint8_t, 32> dated_entry(std::string_view name_ext, uint32_t cluster, uint32_t size, uint16_t date)
{
    std::array<uint8_t, 32> entry = make_raw_entry(name_ext, 0x20, cluster);
    entry[28] = static_cast<uint8_t>(size);
    entry[29] = static_cast<uint8_t>(size >> 8);
    entry[24] = static_cast<uint8_t>(date);
    entry[25] = static_cast<uint8_t>(date >> 8);
    return entry;
}

// Names no host should take as they are, in entries the builder writes as given.
TEST(Extraction, HostileNamesGetSafeFormsInsideTheFolder)
{
    const scratch where("extract-hostile");
    fat_image image = make_fat12();
    // A FAT date has the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day
    // below: 14, 3 and 5 are 5 March 1994.
    constexpr uint16_t march_1994 = (14 << 9) | (3 << 5) | 5;
    // The month has four bits, so 13 fits into the entry although there is no such month.
    constexpr uint16_t month_13 = (14 << 9) | (13 << 5) | 5;
    add_raw_entry(image, "\\", dated_entry("A/B     DB ", 0, 0, march_1994));
    // The literal is split because \x takes all the hex digits that follow, and D is one.
    add_raw_entry(image, "\\", dated_entry("C\x01" "D     DB ", 0, 0, march_1994));
    add_raw_entry(image, "\\", dated_entry("SAME    DB ", 0, 0, march_1994));
    // A second entry of the same name, which a damaged directory can hold. Its impossible date
    // checks that one file can carry two notes.
    add_raw_entry(image, "\\", dated_entry("SAME    DB ", 0, 0, month_13));
    // The 8.3 field itself holds small letters here. On a host that ignores case it would clash
    // with the LOW.DB that follows, so the later one has to give way.
    add_raw_entry(image, "\\", dated_entry("low     db ", 0, 0, march_1994));
    add_raw_entry(image, "\\", dated_entry("LOW     DB ", 0, 0, march_1994));
    const struct {
        std::u16string long_name;
        const char* short_name;
    } long_names[] = {{u"..", "DOTS    DB "}, {u"x/y\x1B.db", "XY      DB "}, {u"Data.db", "DATA1   DB "},
                      {u"DATA.DB", "DATA2   DB "}};
    for (const auto& named : long_names) {
        const std::array<uint8_t, 32> entry = dated_entry(named.short_name, 0, 0, march_1994);
        // The pieces of a long name stand right before their 8.3 entry and carry a checksum of its
        // name, which is why the entry is made first and added last.
        for (const auto& slot : long_name_slots(named.long_name, entry))
            add_raw_entry(image, "\\", slot);
        add_raw_entry(image, "\\", entry);
    }
    write_image(where, "hostile.img", image);

    const command_result result = run_here({"--extract", "out", "--long-names", "--tables", "*", "--manifest", "m", "hostile.img"}, where);
    EXPECT_EQ(result.status, 0) << result.err;
    // In a clash the first file keeps its name and the later one gets ~2, also where only the case
    // differs, as with Data.db and DATA.DB. ".." becomes "__" and so can't lead out of the folder.
    EXPECT_EQ(paths_of(host_tree(where / "out")),
              (std::vector<std::string>{"C/", "C/A_B.DB", "C/C_D.DB", "C/DATA~2.DB", "C/Data.db", "C/LOW~2.DB",
                                        "C/SAME.DB", "C/SAME~2.DB", "C/__", "C/low.db", "C/x_y←.db"}));
    std::map<std::string, std::vector<std::string>> notes;
    for (const nlohmann::json& line : manifest_lines(read_text(where / "m")))
        notes[line["host_path"]] = line["notes"];
    EXPECT_EQ(notes["out/C/A_B.DB"], (std::vector<std::string>{"name made safe: A/B.DB written as A_B.DB"}));
    EXPECT_EQ(notes["out/C/C_D.DB"], (std::vector<std::string>{"name made safe: C☺D.DB written as C_D.DB"}));
    EXPECT_EQ(notes["out/C/__"], (std::vector<std::string>{"name made safe: .. written as __"}));
    // The scan shows the escape as the PC's picture of it already.
    EXPECT_EQ(notes["out/C/x_y←.db"], (std::vector<std::string>{"name made safe: x/y←.db written as x_y←.db"}));
    EXPECT_EQ(notes["out/C/DATA~2.DB"], (std::vector<std::string>{"name made safe: DATA.DB written as DATA~2.DB"}));
    EXPECT_EQ(notes["out/C/SAME~2.DB"], (std::vector<std::string>{"name made safe: SAME.DB written as SAME~2.DB",
                                                                 "impossible date, time of copying kept"}));
    // The first of two clashing names is written as it is and gets no note.
    EXPECT_EQ(notes["out/C/Data.db"], std::vector<std::string>{});
    struct stat status {};
    ASSERT_EQ(::stat((where / "out/C/SAME.DB").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 762825600);  // 1994-03-05 00:00:00 UTC
}

// A folder named in bytes that are no UTF-8 is written to as named; the
// manifest stays valid JSON, showing U+FFFD for them.
TEST(Extraction, AFolderNameThatIsNoUtf8KeepsTheManifestValid)
{
    const scratch where("extract-no-utf8");
    fat_image image = make_fat12();
    add_raw_entry(image, "\\", dated_entry("ITEMS   DB ", 0, 0, (14 << 9) | (3 << 5) | 5));
    write_image(where, "c.img", image);
    // 0xFF can't occur in UTF-8, and 0xE2 0x82 is the start of a three-byte character that never
    // ends. These are two faults, so the manifest shows two U+FFFD.
    const command_result result = run_here({"--extract", "out\xff\xe2\x82", "--manifest", "m", "c.img"}, where);
    EXPECT_EQ(result.status, 0) << result.err;
    // Looks for the folder by its raw bytes: the replacement belongs to the manifest only.
    EXPECT_TRUE(std::filesystem::exists(where / "out\xff\xe2\x82" / "C" / "ITEMS.DB"));
    const std::vector<nlohmann::json> lines = manifest_lines(read_text(where / "m"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["host_path"], "out\uFFFD\uFFFD/C/ITEMS.DB");
    EXPECT_EQ(lines[0]["dos_path"], "C:\\ITEMS.DB");
}

TEST(Extraction, APartitionedDiskInAQcow2GivesEveryDrive)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_EXTRACT_TOOLS, "sfdisk", "qemu-img");
    const scratch where("extract-qcow2");
    // Two FAT16 partitions of 20,000 sectors, the second right after the first, each holding a
    // volume of 10,000 KiB. The directories are named for their partition's first sector, P2048
    // and P22048, so files given to the wrong drive would show. The qcow2 is made last, from the
    // finished disk.
    run_mtools_or_fail("truncate -s 32M disk.img && printf 'label: dos\\nstart=2048,size=20000,type=6\\n"
                "start=22048,size=20000,type=6\\n' | sfdisk -q disk.img && "
                "head -c 70000 /dev/urandom >A.DB && head -c 999 /dev/urandom >A.PX && "
                "for start in 2048 22048; do mkfs.fat -F 16 -s 1 --offset $start disk.img 10000 >/dev/null 2>&1 && "
                "mmd -i disk.img@@${start}S ::P$start && mcopy -m -i disk.img@@${start}S A.DB A.PX ::P$start/; "
                "done && qemu-img convert -f raw -O qcow2 disk.img disk.qcow2",
                where);
    const command_result result = run_here({"--extract", "out", "--all-drives", "disk.qcow2"}, where);
    ASSERT_EQ(result.status, 0) << result.err;
    // Twice 70,000 + 999 bytes are 141,998, or 138.7 KiB.
    EXPECT_EQ(result.err, "dbtree: 2 tables, 4 files, 138.7 KiB written to out/\n");
    // The partitions take their letters in the order of the table, starting at C.
    const std::pair<const char*, const char*> drives[] = {{"C", "2048"}, {"D", "22048"}};
    for (const auto& [letter, start] : drives) {
        SCOPED_TRACE(letter);
        const std::string copy = std::string("copy") + letter;
        // mtools reads the raw disk the qcow2 was made from, so the comparison also covers
        // dbtree's reading of the qcow2.
        run_mtools_or_fail("mkdir " + copy + " && TZ=UTC mcopy -s -m -i disk.img@@" + start + "S '::*' " + copy, where);
        const auto theirs = host_tree(where / copy);
        const auto ours = host_tree(where / "out" / letter);
        EXPECT_EQ(paths_of(ours), paths_of(theirs));
        // The paths are compared first because their difference is short to read. This then
        // compares bytes and times, those of the directories included.
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
