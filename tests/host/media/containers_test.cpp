// Disks inside containers, made by qemu-img and ewfacquire from a raw disk
// that mkfs.fat and mtools filled: each lists as the raw disk does, is never
// written, and a broken one is refused with the file and the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "container_path.hpp"
#include "fat/little_endian.hpp"
#include "fatimage/disk_image.hpp"
#include "host/media/image_file.hpp"
#include "support/files.hpp"
#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

// A 4 MiB disk holding the mkfs.fat floppy in a FAT12 partition at sector
// 63: a container is read as a whole disk, or with -d at that offset inside
// its virtual disk.
constexpr uint64_t volume_sector = 63;
constexpr const char* at_volume = "@@63S";

std::string make_raw_disk(const scratch& where)
{
    std::string failure;
    const auto floppy = run_image_script("floppy1440", {}, failure);
    EXPECT_TRUE(floppy) << failure;
    std::vector<uint8_t> disk = blank_disk(8192);
    put_table(disk, 0, {{.type = 0x01, .first_sector = volume_sector, .sector_count = 2880}});
    if (floppy)
        put_volume(disk, volume_sector, *floppy);
    const std::string path = (where / "disk.img").string();
    write_file(path, disk);
    return path;
}

void run_or_fail(const std::string& command)
{
    const command_result result = run_command(command + " 2>&1");
    ASSERT_EQ(result.status, 0) << command << "\n" << result.out;
}

// Every file of the folder but the program's own outputs, by name.
std::map<std::string, file_state> folder_state(const scratch& where)
{
    std::map<std::string, file_state> state;
    for (const auto& entry : std::filesystem::directory_iterator(where.dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout" || name == "stderr" || name == "dump")
            continue;
        state[name] = state_of(entry.path());
    }
    return state;
}

#define SKIP_WITHOUT_CONTAINER_TOOLS() DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "qemu-img", "ewfacquire")

TEST(Containers, EachFormatListsAndShowsAsItsRawDisk)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("containers");
    const std::string raw = make_raw_disk(where);
    const auto raw_listing = run_dbtree({"--list=paths", "-d", "C=" + raw + at_volume}, where);
    ASSERT_EQ(raw_listing.status, 0) << raw_listing.err;
    ASSERT_NE(raw_listing.out.find("C:\\STOCK\\SOUTH\\MOVES.DB"), std::string::npos);
    const auto raw_screen = run_dbtree(
        {"--keys", "Down,Down,Esc", "--dump-screen", (where / "dump").string(), "-d", "C=" + raw + at_volume}, where);
    const std::string raw_dump = read_text(where / "dump");

    struct format_case {
        const char* file;
        std::string make;  // run in the scratch folder
        const char* format;
    };
    const std::string convert = "qemu-img convert -f raw disk.img ";
    const format_case cases[] = {
        {"dynamic.vhd", convert + "-O vpc dynamic.vhd", "VHD dynamic"},
        {"fixed.vhd", convert + "-O vpc -o subformat=fixed fixed.vhd", "VHD fixed"},
        {"disk.vhdx", convert + "-O vhdx disk.vhdx", "VHDX dynamic"},
        {"sparse.vmdk", convert + "-O vmdk sparse.vmdk", "VMDK monolithicSparse"},
        {"stream.vmdk", convert + "-O vmdk -o subformat=streamOptimized stream.vmdk", "VMDK streamOptimized"},
        {"flat.vmdk", convert + "-O vmdk -o subformat=monolithicFlat flat.vmdk", "VMDK monolithicFlat"},
        {"split.vmdk", convert + "-O vmdk -o subformat=twoGbMaxExtentSparse split.vmdk", "VMDK twoGbMaxExtentSparse"},
        {"delta.vmdk", "qemu-img create -q -f vmdk -b sparse.vmdk -F vmdk delta.vmdk", "VMDK monolithicSparse"},
        {"base.qcow2", convert + "-O qcow2 base.qcow2", "qcow2"},
        {"overlay.qcow2", "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 overlay.qcow2", "qcow2"},
        {"old.qcow", convert + "-O qcow old.qcow", "qcow"},
        // Marked dirty (incompatible feature bit 0: refcounts to repair): read as it stands, never repaired.
        {"dirty.qcow2",
         convert + "-O qcow2 dirty.qcow2 && printf '\\001' | dd of=dirty.qcow2 bs=1 seek=79 conv=notrunc status=none",
         "qcow2"},
        {"dynamic.vdi", convert + "-O vdi dynamic.vdi", "VDI dynamic"},
        {"fixed.vdi", convert + "-O vdi -o static=on fixed.vdi", "VDI fixed"},
        {"whole.E01", "ewfacquire -u -q -c fast -t whole disk.img", "EWF"},
        {"split.E01", "ewfacquire -u -q -c none -S 1MiB -t split disk.img", "EWF"},  // E01 to E05
        // Told by content, not by name.
        {"evidence.img", "ewfacquire -u -q -c fast -t evidence disk.img && mv evidence.E01 evidence.img", "EWF"},
        {"qcow.vhd", convert + "-O qcow2 qcow.vhd", "qcow2"},
    };
    for (const auto& c : cases)
        run_or_fail("cd " + shell_quote(where.dir) + " && " + c.make + " >/dev/null");
    const auto before = folder_state(where);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (where / c.file).string();
        const open_image_result opened = open_image_file(path);
        ASSERT_NE(opened.source, nullptr) << opened.error;
        EXPECT_EQ(opened.source->format_name(), c.format);
        EXPECT_GE(opened.source->size_bytes(), 4u << 20);

        const auto listing = run_dbtree({"--list=paths", "-d", "C=" + path + at_volume}, where);
        EXPECT_EQ(listing.status, 0) << listing.err;
        EXPECT_EQ(listing.out, raw_listing.out);
        // As a whole disk: its partition table read through the container.
        const auto screen =
            run_dbtree({"--keys", "Down,Down,Esc", "--dump-screen", (where / "dump").string(), path}, where);
        EXPECT_EQ(screen.status, raw_screen.status) << screen.err;
        EXPECT_EQ(read_text(where / "dump"), raw_dump);
        // The drive table names the format for a -d drive and for a disk.
        const auto table = run_dbtree({"--drives=json", "-d", "C=" + path + at_volume, path}, where);
        EXPECT_EQ(table.status, 0) << table.err;
        const auto drives = nlohmann::json::parse(table.out, nullptr, false)["drives"];
        ASSERT_EQ(drives.size(), 2u) << table.out;
        for (const auto& row : drives)
            EXPECT_EQ(row["format"], c.format) << row.dump();
    }
    // Nothing the runs read was written: every container, segment, extent and backing file.
    EXPECT_TRUE(folder_state(where) == before) << "a file changed";
}

void store_be32(std::string& bytes, size_t at, uint32_t value)
{
    for (int n = 0; n < 4; ++n)
        bytes[at + n] = static_cast<char>(value >> (24 - 8 * n));
}

// A VHD checksum: the ones' complement of the byte sum, its own field counted as zero.
void seal(std::string& bytes, size_t at, size_t length, size_t checksum_at)
{
    store_be32(bytes, at + checksum_at, 0);
    uint32_t sum = 0;
    for (size_t n = 0; n < length; ++n)
        sum += uint8_t(bytes[at + n]);
    store_be32(bytes, at + checksum_at, ~sum);
}

// qemu-img makes no differencing VHD: this turns its empty dynamic VHD of
// the parent's size into one. Every block is unallocated, so the child reads
// all of its parent. The parent is named parent_name in the dynamic header
// and, when locator is given, by a relative Windows path (W2ru) in the
// first parent locator, stored in a sector of its own before the footer.
std::string differencing_child(const std::string& empty_dynamic, const std::string& parent,
                               const std::string& parent_name, const std::string& locator)
{
    std::string body = empty_dynamic.substr(0, empty_dynamic.size() - 512);
    std::string footer = empty_dynamic.substr(empty_dynamic.size() - 512);
    const size_t header = 512;  // the dynamic header follows the footer's copy
    if (!locator.empty()) {
        std::string sector(512, '\0');
        for (size_t n = 0; n < locator.size(); ++n)
            sector[2 * n] = locator[n];  // UTF-16LE
        const size_t entry = header + 0x240;
        store_be32(body, entry, 0x57327275);  // "W2ru"
        store_be32(body, entry + 4, 512);
        store_be32(body, entry + 8, static_cast<uint32_t>(2 * locator.size()));
        store_be32(body, entry + 16, 0);
        store_be32(body, entry + 20, static_cast<uint32_t>(body.size()));
        body += sector;
    }
    body.replace(header + 0x28, 16, parent.substr(parent.size() - 512 + 0x44, 16));  // the parent's identifier
    for (size_t n = 0; n < parent_name.size(); ++n)
        body[header + 0x40 + 2 * n + 1] = parent_name[n];  // UTF-16BE
    seal(body, header, 1024, 0x24);
    for (std::string* copy : {&footer, &body}) {
        store_be32(*copy, 0x3C, 4);  // disk type: differencing
        (*copy)[0x44] ^= 0x5A;       // an identifier of its own
        seal(*copy, 0, 512, 0x40);
    }
    return body + footer;
}

TEST(Containers, ADifferencingVhdReadsItsParentWhereTheFormatSays)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("container-vhd-parent");
    const std::string raw = make_raw_disk(where);
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    run_or_fail(in + "truncate -s 4M zero.img && qemu-img convert -f raw -O vpc zero.img empty.vhd");
    run_or_fail(in + "qemu-img convert -f raw -O vpc disk.img parent.vhd");
    run_or_fail(in + "qemu-img convert -f raw -O vpc disk.img stranger.vhd");  // the same disk, another identifier
    const std::string empty = read_text(where / "empty.vhd");
    const std::string parent = read_text(where / "parent.vhd");
    const auto raw_listing = run_dbtree({"--list=paths", "-d", "C=" + raw + at_volume}, where);
    std::filesystem::create_directories(where / "base");
    std::filesystem::create_directories(where / "elsewhere");

    struct parent_case {
        const char* name;
        const char* locator;   // W2ru path from the child's folder; "" for none
        const char* place_at;  // where the parent is put, from the scratch folder
        const char* stranger;  // where the disk of another identifier is put, or ""
        std::string error;     // "" when the child must list as the raw disk
    };
    const std::string child = (where / "child.vhd").string();
    const parent_case cases[] = {
        {"by its locator", ".\\base\\parent.vhd", "base/parent.vhd", "", ""},
        {"by its name beside it", "", "parent.vhd", "", ""},
        {"a locator path first", ".\\base\\parent.vhd", "base/parent.vhd", "parent.vhd", ""},
        {"missing", ".\\base\\parent.vhd", "elsewhere/parent.vhd", "",
         child + ": its parent disk parent.vhd is missing"},
        {"another disk in its place", ".\\base\\parent.vhd", "elsewhere/parent.vhd", "base/parent.vhd",
         child + ": " + (where / "base/parent.vhd").string() +
             " is not the parent this differencing disk was made from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* place : {"parent.vhd", "base/parent.vhd", "elsewhere/parent.vhd"})
            std::filesystem::remove(where / place);
        write_file(where / c.place_at, parent);
        if (*c.stranger)
            std::filesystem::copy_file(where / "stranger.vhd", where / c.stranger);
        write_file(child, differencing_child(empty, parent, "parent.vhd", c.locator));
        const auto result = run_dbtree({"--list=paths", "-d", "C=" + child + at_volume}, where);
        if (c.error.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, raw_listing.out);
            const open_image_result opened = open_image_file(child);
            ASSERT_NE(opened.source, nullptr);
            EXPECT_EQ(opened.source->format_name(), "VHD differencing");
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "dbtree: " + c.error + "\n");
        }
    }
}

// However short the cut, a container whose tables point past its end is
// refused when it opens, never read with what lies past the cut as zeros.
TEST(Containers, ACutContainerIsRefusedNamingTheFile)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("container-cuts");
    make_raw_disk(where);
    const std::string convert = "cd " + shell_quote(where.dir) + " && qemu-img convert -f raw disk.img ";
    struct format_case {
        const char* file;
        std::string make;
        const char* reason;
    };
    const format_case formats[] = {
        {"plain.qcow2", convert + "-O qcow2 plain.qcow2", "a truncated qcow2 image (its "},
        {"small.qcow2", convert + "-O qcow2 -o cluster_size=512 small.qcow2", "a truncated qcow2 image (its "},
        {"compressed.qcow2", convert + "-c -O qcow2 compressed.qcow2", "a truncated qcow2 image (its "},
        {"old.qcow", convert + "-O qcow old.qcow", "a truncated qcow image (its "},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.file);
        run_or_fail(format.make);
        const std::string whole = read_text(where / format.file);
        const auto listing = run_dbtree({"--list=paths", (where / format.file).string()}, where);
        ASSERT_EQ(listing.status, 0) << listing.err;
        for (const size_t cut : {size_t{1}, size_t{300} << 10}) {
            SCOPED_TRACE(cut);
            const std::string path = (where / "cut").string();
            write_file(path, whole.substr(0, whole.size() - std::min(cut, whole.size() / 2)));
            const auto result = run_dbtree({"--list=paths", path}, where);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(result.err.starts_with("dbtree: " + path + ": " + format.reason)) << result.err;
        }
    }
}

// libqcow 20201213 follows a null pointer on a qcow compressed cluster of
// no bytes: such a file is refused before the library reads it.
TEST(Containers, AQcowCompressedClusterOfNoBytesIsRefused)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("container-qcow-zero");
    make_raw_disk(where);
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    // qemu-img 7.2 ends a compressed qcow conversion with status 1 once the
    // file is whole (its closing alignment write is not in the qcow driver).
    (void)run_command(in + "qemu-img convert -f raw -c -O qcow disk.img c.qcow 2>&1");
    run_or_fail(in + "qemu-img compare -f raw -F qcow disk.img c.qcow");
    std::string bytes = read_text(where / "c.qcow");
    const auto be64 = [&bytes](size_t at) {
        uint64_t value = 0;
        for (size_t n = 0; n < 8; ++n)
            value = value << 8 | uint8_t(bytes[at + n]);
        return value;
    };
    const size_t l2_table = be64(be64(40));  // the first L1 entry, at the offset the header gives
    size_t entry = l2_table;
    while (entry < l2_table + 4096 && (be64(entry) >> 63) == 0)
        entry += 8;
    ASSERT_LT(entry, l2_table + 4096) << "no compressed cluster";
    // Bits 62 to 51 hold the size: the entry's two high bytes become 80 00.
    bytes[entry] = char(0x80);
    bytes[entry + 1] = 0;
    const std::string path = (where / "zero.qcow").string();
    write_file(path, bytes);
    const auto result = run_dbtree({"--list=paths", path}, where);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("dbtree: " + path + ": a damaged qcow image (a compressed cluster of 0 bytes"))
        << result.err;
}

TEST(Containers, BrokenContainersAreRefusedNamingTheFileAndTheReason)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("container-broken");
    make_raw_disk(where);
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    const std::string convert = in + "qemu-img convert -f raw disk.img ";
    run_or_fail(convert + "-O vpc d.vhd");
    run_or_fail(convert + "-O vhdx d.vhdx");
    run_or_fail(convert + "-O vmdk s.vmdk");
    run_or_fail(convert + "-O vmdk -o subformat=monolithicFlat f.vmdk");
    run_or_fail(convert + "-O qcow2 base.qcow2");
    run_or_fail(convert + "-O vdi d.vdi");
    run_or_fail(in + "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 orphan.qcow2");
    // A delta disk away from its parent, and beside a disk of another content identifier under its parent's name.
    run_or_fail(convert + "-O vmdk vparent.vmdk && mkdir lost strange && " + in +
                "qemu-img create -q -f vmdk -b vparent.vmdk -F vmdk delta.vmdk && cp delta.vmdk lost/ && "
                "cp delta.vmdk strange/ && qemu-img convert -f raw -O vmdk disk.img strange/vparent.vmdk");
    run_or_fail(in + "qemu-img create -q -f qcow2 -b disk.img -F raw raw-backed.qcow2");
    run_or_fail(in + "qemu-img create -q -f qcow2 -b loop-b.qcow2 -F qcow2 -u loop-a.qcow2 4M");
    run_or_fail(in + "qemu-img create -q -f qcow2 -b loop-a.qcow2 -F qcow2 -u loop-b.qcow2 4M");
    run_or_fail(in +
                "qemu-img create -q -f qcow2 --object secret,id=key,data=secret "
                "-o encrypt.format=aes,encrypt.key-secret=key aes.qcow2 4M");
    run_or_fail(in + "ewfacquire -u -q -c none -S 1MiB -t gap disk.img >/dev/null && rm gap.E03");
    run_or_fail(in + "ewfacquire -u -q -c fast -t cut disk.img >/dev/null && truncate -s 15000 cut.E01");
    for (const char* name : {"d.vhd", "d.vhdx", "s.vmdk", "base.qcow2", "d.vdi"}) {
        const std::string bytes = read_text(where / name);
        write_file(where / (std::string("cut-") + name), bytes.substr(0, 1000));
    }
    run_or_fail(in + "sed 's|\"f-flat.vmdk\"|\"./f-flat.vmdk\"|' f.vmdk >folder.vmdk");
    run_or_fail(in + "cp gap.E02 lone.E02 && rm f-flat.vmdk base.qcow2");
    // A block stored far past the map's count, with a block header size that
    // takes its offset round 64 bits to a place inside the file.
    std::vector<uint8_t> vdi = read_file(where / "d.vdi").value_or(std::vector<uint8_t>(1024));
    store_le32(vdi.data(), 0x17C, 0xFFF10000);
    store_le32(vdi.data(), load_le32(vdi.data(), 0x154), 0xFFFF0000);
    write_file(where / "wrapped.vdi", vdi);

    struct broken_case {
        const char* file;
        std::string reason;
    };
    const broken_case cases[] = {
        {"cut-d.vhd", "a damaged or truncated VHD image"},  // its footer is gone; the copy at the start names it
        {"cut-d.vhdx", "a damaged or truncated VHD image"},
        {"cut-s.vmdk", "a damaged or truncated VMDK image"},
        {"cut-base.qcow2", "a truncated qcow2 image (its "},
        {"cut-d.vdi", "a truncated VDI image"},
        {"wrapped.vdi", "a damaged VDI image (block 0 is stored at 4294901760 of 4)"},
        {"cut.E01", "an incomplete EWF image: the segment after"},
        {"gap.E01", "the segment after " + (where / "gap.E02").string() + " is missing"},
        {"lone.E02", "its first segment file " + (where / "lone.E01").string() + " is missing"},
        {"f.vmdk", "its extent file " + (where / "f-flat.vmdk").string() + " is missing"},
        {"folder.vmdk", "its extent file ./f-flat.vmdk is named with a folder; only extent files beside it are read"},
        {"lost/delta.vmdk", "its parent disk " + (where / "lost/vparent.vmdk").string() + " is missing"},
        {"strange/delta.vmdk",
         (where / "strange/vparent.vmdk").string() +
             " is not the parent this delta disk was made from (its content identifier differs)"},
        {"orphan.qcow2", "its backing file " + (where / "base.qcow2").string() + " is missing"},
        {"raw-backed.qcow2", "is not a qcow image; only qcow backing files are read"},
        {"loop-a.qcow2", "backing files deep (or a loop)"},
        {"aes.qcow2", "an encrypted qcow image (AES); encrypted images are not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (where / c.file).string();
        const auto result = run_dbtree({"--list=paths", "-d", "C=" + path + at_volume}, where);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("dbtree: " + path + ": ")) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

// What the container fuzzer once broke, opened and read as it read them.
TEST(Containers, TheFuzzersFindingsAreReadSafely)
{
    const std::filesystem::path folder = source_path("fuzz/regressions/container");
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(item.path().filename().string());
        const auto bytes = read_file(item.path());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(read_through_container(item.path().string(), *bytes), "");
    }
}

}  // namespace
