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
#include "host/media/mapped_source.hpp"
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
        {"small-blocks.vhdx", convert + "-O vhdx -o block_size=1M small-blocks.vhdx", "VHDX dynamic"},
        {"fixed.vhdx", convert + "-O vhdx -o subformat=fixed,block_size=2M fixed.vhdx", "VHDX fixed"},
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
        ASSERT_NE(opened.source, nullptr) << opened.words;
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

// A sparse VMDK holds its descriptor, and the descriptor names the file the
// disk was made as: a renamed or copied disk is still read from itself, and
// only itself counts as its source, not a file of the name it was made with.
TEST(Containers, ASparseVmdkIsReadFromItselfWhateverItsName)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    const scratch where("container-renamed");
    const std::string raw = make_raw_disk(where);
    const auto raw_listing = run_dbtree({"--list=paths", raw}, where);
    ASSERT_EQ(raw_listing.status, 0) << raw_listing.err;
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    run_or_fail(in + "mkfs.fat -C other.img 2048 >/dev/null && echo other >other.txt && mcopy -i other.img other.txt ::");
    for (const std::string subformat : {"monolithicSparse", "streamOptimized"}) {
        SCOPED_TRACE(subformat);
        const std::string convert = in + "qemu-img convert -f raw -O vmdk -o subformat=" + subformat + " ";
        // january.vmdk's descriptor names disk.vmdk, which now holds another disk.
        run_or_fail(convert + "disk.img disk.vmdk && mv disk.vmdk january.vmdk && " + convert +
                    "other.img disk.vmdk && mkdir -p away && cp january.vmdk away/copy.vmdk");
        for (const std::string name : {"january.vmdk", "away/copy.vmdk"}) {
            const auto listing = run_dbtree({"--list=paths", (where / name).string()}, where);
            EXPECT_EQ(listing.status, 0) << name << ": " << listing.err;
            EXPECT_EQ(listing.err, "") << name;
            EXPECT_EQ(listing.out, raw_listing.out) << name;
        }
        const std::string output = (where / "disk.vmdk").string();
        const auto dumped = run_dbtree(
            {"--keys", "Esc", "--dump-screen", output, "-d", "C=" + (where / "january.vmdk").string() + at_volume},
            where);
        EXPECT_EQ(dumped.status, 1) << dumped.err;  // Esc's status
        EXPECT_EQ(dumped.err, "");
    }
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
    std::filesystem::create_directories(where / "cut");
    const std::string convert = "cd " + shell_quote(where.dir) + " && qemu-img convert -f raw disk.img ";
    struct format_case {
        const char* file;
        std::string make;
        const char* reason;
        std::vector<size_t> cuts{1, 300 << 10};  // bytes off the end, at most half the file
    };
    const format_case formats[] = {
        {"plain.qcow2", convert + "-O qcow2 plain.qcow2", "a truncated qcow2 image (its "},
        {"small.qcow2", convert + "-O qcow2 -o cluster_size=512 small.qcow2", "a truncated qcow2 image (its "},
        {"compressed.qcow2", convert + "-c -O qcow2 compressed.qcow2", "a truncated qcow2 image (its "},
        {"old.qcow", convert + "-O qcow old.qcow", "a truncated qcow image (its "},
        {"sparse.vmdk", convert + "-O vmdk sparse.vmdk", "a truncated VMDK extent ("},
        {"stream.vmdk", convert + "-O vmdk -o subformat=streamOptimized stream.vmdk", "a truncated VMDK extent ("},
        {"dynamic.vhd", convert + "-O vpc dynamic.vhd", "a damaged or truncated VHD image"},
        {"dynamic.vhdx", convert + "-O vhdx dynamic.vhdx", "a truncated VHDX image (its block at byte "},
        {"fixed.vhdx", convert + "-O vhdx -o subformat=fixed fixed.vhdx", "a truncated VHDX image (its block at byte "},
        // Cut by a sector or more, a fixed VHD is a raw disk that ends early, and the listing says so.
        {"fixed.vhd", convert + "-O vpc -o subformat=fixed fixed.vhd", "a truncated VHD image (its footer is cut short",
         {1, 100, 504}},
        {"dynamic.vdi", convert + "-O vdi dynamic.vdi", "a truncated VDI image"},
        {"whole.E01", "cd " + shell_quote(where.dir) + " && ewfacquire -u -q -c fast -t whole disk.img >/dev/null",
         "an incomplete EWF image"},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.file);
        run_or_fail(format.make);
        const std::string whole = read_text(where / format.file);
        const auto listing = run_dbtree({"--list=paths", (where / format.file).string()}, where);
        ASSERT_EQ(listing.status, 0) << listing.err;
        for (const size_t cut : format.cuts) {
            SCOPED_TRACE(cut);
            // Under its own name in a folder of its own: a sparse VMDK names itself as its extent.
            const std::string path = (where / "cut" / format.file).string();
            write_file(path, whole.substr(0, whole.size() - std::min(cut, whole.size() / 2)));
            const auto result = run_dbtree({"--list=paths", path}, where);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(result.err.starts_with("dbtree: " + path + ": " + format.reason)) << result.err;
        }
    }
    // A flat VMDK's descriptor is whole; its extent file is what is cut, and named.
    run_or_fail(convert + "-O vmdk -o subformat=monolithicFlat flat.vmdk");
    const std::string extent = read_text(where / "flat-flat.vmdk");
    for (const size_t cut : {size_t{1}, size_t{300} << 10}) {
        SCOPED_TRACE(cut);
        write_file(where / "flat-flat.vmdk", extent.substr(0, extent.size() - cut));
        const auto result = run_dbtree({"--list=paths", (where / "flat.vmdk").string()}, where);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "dbtree: " + (where / "flat-flat.vmdk").string() + ": a truncated VMDK flat extent (" +
                                  std::to_string(extent.size() - cut) + " bytes; " + (where / "flat.vmdk").string() +
                                  " gives it " + std::to_string(extent.size()) + " from byte 0)\n");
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
    run_or_fail(in + "cp d.vhdx short-d.vhdx && truncate -s 200000 short-d.vhdx");
    // A sparse disk whose own descriptor has it read from another file.
    std::string sparse = read_text(where / "s.vmdk");
    if (const size_t extent = sparse.find("SPARSE \"s.vmdk\""); extent != std::string::npos)
        sparse.replace(extent, 15, "FLAT \"disk.img\"");
    write_file(where / "elsewhere.vmdk", sparse);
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
        {"cut-d.vhdx", "a damaged or truncated VHDX image"},
        {"short-d.vhdx", "a damaged or truncated VHDX image"},
        {"cut-s.vmdk", "a damaged or truncated VMDK image"},
        {"elsewhere.vmdk", "a sparse VMDK whose own descriptor names other extents than itself; it is not read"},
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

// The bytes of a small disk written in pieces: each piece's byte from its
// offset on, zeros elsewhere.
struct written_piece {
    uint64_t offset, length;
    uint8_t byte;
};

std::vector<uint8_t> disk_of(uint64_t size, std::initializer_list<written_piece> pieces)
{
    std::vector<uint8_t> disk(size);
    for (const auto& piece : pieces)
        std::fill_n(disk.begin() + static_cast<ptrdiff_t>(piece.offset), piece.length, piece.byte);
    return disk;
}

void store_be64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    for (int n = 0; n < 8; ++n)
        bytes[at + n] = static_cast<uint8_t>(value >> (56 - 8 * n));
}

uint64_t load_be64_at(const std::vector<uint8_t>& bytes, size_t at)
{
    uint64_t value = 0;
    for (int n = 0; n < 8; ++n)
        value = value << 8 | bytes[at + n];
    return value;
}

// qemu-io writes each image's clusters, grains or blocks in an order of its
// own, so that a read across a boundary finds the next piece elsewhere in
// the file;
// some are unallocated (zeros, or the backing file's), marked as zeros
// (libqcow 20201213 reads such a cluster as the bytes still stored for it;
// QEMU reads zeros), compressed, or written in part.
TEST(Containers, ClustersGrainsAndBlocksReadStraightFromTheFileAsTheImageHoldsThem)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    DBTREE_SKIP_WITHOUT_TOOLS("qemu-io");
    const scratch where("container-tables");
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    // qcow2 in clusters of 512 bytes, over a backing file; VMDK in grains of 64 KiB, over a parent.
    run_or_fail(in + "qemu-img create -q -f qcow2 -o cluster_size=512 base.qcow2 8K && "
                     "qemu-io -f qcow2 -c 'write -P 0x55 3072 512' base.qcow2 && "
                     "qemu-img create -q -f qcow2 -o cluster_size=512 -b base.qcow2 -F qcow2 over.qcow2 && "
                     "qemu-io -f qcow2 -c 'write -P 0x11 1024 512' -c 'write -P 0x22 0 1024' "
                     "-c 'write -P 0x33 2048 512' -c 'write -z 2048 512' -c 'write -c -P 0x44 2560 512' "
                     "-c 'write -P 0x66 3584 700' over.qcow2 && "
                     "qemu-img create -q -f qcow2 -o cluster_size=512 alone.qcow2 8K && "
                     "qemu-io -f qcow2 -c 'write -P 0x11 1024 512' -c 'write -P 0x22 0 1024' alone.qcow2");
    run_or_fail(in + "qemu-img create -q -f vmdk base.vmdk 512K && "
                     "qemu-io -f vmdk -c 'write -P 0x55 196608 65536' base.vmdk && "
                     "qemu-img create -q -f vmdk -b base.vmdk -F vmdk delta.vmdk && "
                     "qemu-io -f vmdk -c 'write -P 0x11 65536 65536' -c 'write -P 0x22 0 65536' "
                     "-c 'write -P 0x66 262144 700' delta.vmdk");
    // VHD in blocks of 2 MiB, the second stored first.
    run_or_fail(in + "qemu-img create -q -f vpc -o force_size=on d.vhd 4M && "
                     "qemu-io -f vpc -c 'write -P 0x11 2097152 4096' -c 'write -P 0x22 2093056 4096' d.vhd");
    // VHDX in blocks of 1 MiB, the second stored first; the fourth written as zeros. Fixed, in blocks of 2 MiB.
    run_or_fail(in + "qemu-img create -q -f vhdx -o block_size=1M d.vhdx 4M && "
                     "qemu-io -f vhdx -c 'write -P 0x11 1048576 4096' -c 'write -P 0x22 1044480 4096' "
                     "-c 'write -P 0x33 3145728 512' -c 'write -z 3145728 1048576' d.vhdx && "
                     "qemu-img create -q -f vhdx -o subformat=fixed,block_size=2M f.vhdx 6M && "
                     "qemu-io -f vhdx -c 'write -P 0x11 2097152 4096' -c 'write -P 0x22 2093056 4096' "
                     "-c 'write -P 0x66 6290432 1024' f.vhdx");
    struct image_case {
        const char* file;
        std::vector<uint8_t> disk;
        std::vector<std::pair<uint64_t, uint64_t>> reads;  // offset, length
    };
    const image_case cases[] = {
        {"over.qcow2",
         disk_of(8192, {{0, 1024, 0x22}, {1024, 512, 0x11}, {2560, 512, 0x44}, {3072, 512, 0x55}, {3584, 700, 0x66}}),
         {{0, 8192}, {1000, 48}, {1023, 2}, {1535, 2}, {2047, 1026}, {3000, 1200}, {4283, 2}, {8191, 1}}},
        {"alone.qcow2", disk_of(8192, {{0, 1024, 0x22}, {1024, 512, 0x11}}), {{0, 8192}, {511, 1026}, {1535, 3}}},
        {"delta.vmdk",
         disk_of(512 << 10, {{0, 65536, 0x22}, {65536, 65536, 0x11}, {196608, 65536, 0x55}, {262144, 700, 0x66}}),
         {{0, 512 << 10}, {65535, 2}, {60000, 10000}, {131071, 2}, {196607, 65538}, {262143, 1000}}},
        {"d.vhd", disk_of(4 << 20, {{2093056, 4096, 0x22}, {2097152, 4096, 0x11}}),
         {{0, 4 << 20}, {2097151, 2}, {2093000, 8300}, {2101247, 2}}},
        {"d.vhdx", disk_of(4 << 20, {{1044480, 4096, 0x22}, {1048576, 4096, 0x11}}),
         {{0, 4 << 20}, {1048575, 2}, {1044000, 8300}, {3145727, 600}, {(4 << 20) - 1, 1}}},
        {"f.vhdx", disk_of(6 << 20, {{2093056, 4096, 0x22}, {2097152, 4096, 0x11}, {6290432, 1024, 0x66}}),
         {{0, 6 << 20}, {2097151, 2}, {2093000, 8300}, {4194303, 2}, {6290000, 1456}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const open_image_result opened = open_image_file((where / c.file).string());
        ASSERT_NE(opened.source, nullptr) << opened.words;
        EXPECT_NE(dynamic_cast<const mapped_source*>(opened.source.get()), nullptr) << "read through the library";
        ASSERT_EQ(opened.source->size_bytes(), c.disk.size());
        for (const auto& [offset, length] : c.reads) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
            std::vector<uint8_t> bytes(length, 0xEE);
            ASSERT_TRUE(opened.source->read_at(offset, bytes));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.disk.begin() + static_cast<ptrdiff_t>(offset)));
        }
        std::vector<uint8_t> past(2);
        EXPECT_FALSE(opened.source->read_at(c.disk.size() - 1, past));
    }
}

// A table entry that points past the file's end fails the reads it covers,
// and only those. Opening such a file refuses it; the tables are read here
// as though the file had been cut after it opened, over a library that
// answers every read with 0xEE.
TEST(Containers, ATableThatPointsPastTheFilesEndFailsTheReadsItCovers)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    DBTREE_SKIP_WITHOUT_TOOLS("qemu-io");
    const scratch where("container-past-end");
    const std::string in = "cd " + shell_quote(where.dir) + " && ";
    run_or_fail(in + "qemu-img create -q -f qcow2 -o cluster_size=512 d.qcow2 1M && "
                     "qemu-io -f qcow2 -c 'write -P 0x22 0 1024' -c 'write -P 0x11 524288 512' d.qcow2 && "
                     "qemu-img create -q -f vmdk d.vmdk 1M && "
                     "qemu-io -f vmdk -c 'write -P 0x22 0 131072' -c 'write -P 0x11 524288 512' d.vmdk");
    const auto qcow = read_file(where / "d.qcow2").value_or(std::vector<uint8_t>(512));
    const auto vmdk = read_file(where / "d.vmdk").value_or(std::vector<uint8_t>(512));
    // qcow2: the first L1 entry names the only L2 table (64 entries of 512-byte clusters: 32 KiB each).
    const uint64_t l1 = load_be64_at(qcow, 40);
    const uint64_t l2 = load_be64_at(qcow, l1) & 0x00FFFFFFFFFFFE00;
    const uint64_t second_l2 = load_be64_at(qcow, l1 + 8 * 16) & 0x00FFFFFFFFFFFE00;  // for 512 KiB on
    ASSERT_NE(second_l2, 0u);
    // VMDK: the grain directory's first entry names the grain table of the first 32 MiB.
    const uint64_t grain_table = uint64_t{load_le32(vmdk.data() + 512 * load_le64(vmdk.data(), 56), 0)} * 512;
    const uint64_t beyond = (qcow.size() + vmdk.size()) / 512 + 64;  // in sectors, past either file
    struct patch_case {
        const char* name;
        bool qcow;
        uint64_t at;
        uint64_t value;
        std::vector<uint64_t> failing, reading;  // 512-byte reads at these guest offsets
    };
    const patch_case cases[] = {
        {"qcow2 cluster", true, l2, beyond * 512 | uint64_t{1} << 63, {0}, {512, 524288, 600000}},
        {"qcow2 L2 table", true, l1 + 8 * 16, beyond * 512 | uint64_t{1} << 63, {524288}, {0, 512}},
        {"VMDK grain", false, grain_table + 4, beyond, {65536}, {0, 524288, 600000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.qcow ? qcow : vmdk;
        if (c.qcow)
            store_be64(bytes, c.at, c.value);
        else
            store_le32(bytes.data(), c.at, static_cast<uint32_t>(c.value));
        const std::string path = (where / "patched").string();
        write_file(path, bytes);
        const auto library = std::make_shared<memory_source>(std::vector<uint8_t>(1 << 20, 0xEE));
        const std::shared_ptr<const sector_source> source = c.qcow
            ? map_qcow_clusters(path, library, false)
            : map_vmdk_grains({{path, true, 1 << 20, 0}}, library, false);
        ASSERT_NE(source, library) << "read through the library";
        std::vector<uint8_t> sector(512);
        for (const uint64_t offset : c.failing)
            EXPECT_FALSE(source->read_at(offset, sector)) << offset;
        for (const uint64_t offset : c.reading) {
            EXPECT_TRUE(source->read_at(offset, sector)) << offset;
            EXPECT_EQ(sector[0], offset == 524288 ? 0x11 : offset < 131072 ? 0x22 : 0) << offset;
        }
    }
}

// A VHDX block is read as its table entry's state says: stored whole from
// the file, never written (or marked as zeros, or unmapped) as zeros, any
// other state through the library, which answers every read with 0xEE here;
// an entry past the file's end fails the reads of its block. A disk whose
// header names a log is read through the library whole, the log being
// something the library may replay first.
TEST(Containers, AVhdxBlockIsReadAsItsTableEntrySays)
{
    SKIP_WITHOUT_CONTAINER_TOOLS();
    DBTREE_SKIP_WITHOUT_TOOLS("qemu-io");
    const scratch where("vhdx-states");
    run_or_fail("cd " + shell_quote(where.dir) +
                " && qemu-img create -q -f vhdx -o block_size=1M d.vhdx 4M && "
                "qemu-io -f vhdx -c 'write -P 0x22 0 1048576' -c 'write -P 0x11 1048576 4096' d.vhdx");
    const auto vhdx = read_file(where / "d.vhdx").value_or(std::vector<uint8_t>(512 << 10));
    // The region table at 192 KiB: entries of 32 bytes from byte 16, the BAT's identifier beginning 66 77 C2 2D.
    uint64_t bat = 0;
    for (size_t entry = (192 << 10) + 16; entry < (256 << 10) && bat == 0; entry += 32)
        if (load_le32(vhdx.data(), entry) == 0x2DC27766)
            bat = load_le64(vhdx.data(), entry + 16);
    ASSERT_NE(bat, 0u);
    const uint64_t first_block = load_le64(vhdx.data(), bat);
    ASSERT_EQ(first_block & 7, 6u);
    const uint64_t beyond = (vhdx.size() >> 20) + 2;  // in MiB, past the file's end
    constexpr int fails = -1;
    struct patch_case {
        const char* name;
        uint64_t at;
        uint64_t value;
        bool mapped;
        int first_block_reads;  // its first byte, or fails
    };
    const patch_case cases[] = {
        {"stored whole", bat, first_block, true, 0x22},
        {"not present", bat, 0, true, 0},
        {"unmapped", bat, first_block >> 3 << 3 | 3, true, 0},
        {"undefined", bat, 1, true, 0xEE},
        {"stored in part", bat, first_block >> 3 << 3 | 7, true, 0xEE},
        {"stored past the end", bat, beyond << 20 | 6, true, fails},
        {"a log named", (64 << 10) + 48, 1, false, 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = vhdx;
        store_le64(bytes.data(), c.at, c.value);
        const std::string path = (where / "patched").string();
        write_file(path, bytes);
        const auto library = std::make_shared<memory_source>(std::vector<uint8_t>(4 << 20, 0xEE));
        const std::shared_ptr<const sector_source> source = map_vhdx_blocks(path, library);
        EXPECT_EQ(source != library, c.mapped);
        std::vector<uint8_t> sector(512);
        for (const uint64_t offset : {uint64_t{0}, uint64_t{1048064}}) {
            EXPECT_EQ(source->read_at(offset, sector), c.first_block_reads != fails) << offset;
            if (c.first_block_reads != fails) {
                EXPECT_EQ(sector[0], c.first_block_reads) << offset;
            }
        }
        ASSERT_TRUE(source->read_at(1048576, sector));
        EXPECT_EQ(sector[0], c.mapped ? 0x11 : 0xEE);
        ASSERT_TRUE(source->read_at(3 << 20, sector));
        EXPECT_EQ(sector[0], c.mapped ? 0 : 0xEE);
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
