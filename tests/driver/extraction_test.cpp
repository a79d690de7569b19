// Extraction inside the program, against a target that only records what it
// is asked: a stop asked for (Ctrl-C on the host) in the middle of a file
// drops that file and begins no other, and one asked for during the scan
// takes nothing from half a tree.
#include <gtest/gtest.h>

#include "driver/extraction.hpp"
#include "support/volumes.hpp"

namespace {

struct recording_target final : extraction_target {
    std::vector<std::string> events;
    std::string file;             // the name of the file begun
    uint64_t pieces = 0;          // written so far, every file
    uint64_t stop_after = ~0ULL;  // pieces; 0: from the scan's first directory on
    host_folder next_folder = 0;

    bool stop_requested() override { return pieces >= stop_after; }
    folder_result open_drive(uint8_t drive) override
    {
        events.push_back(std::string("drive ") + static_cast<char>('A' + drive));
        return {{}, next_folder++};
    }
    folder_result make_folder(host_folder, std::string_view name) override
    {
        events.push_back("folder " + std::string(name));
        return {{}, next_folder++};
    }
    void close_folder(host_folder, const std::optional<dos_stamp>&) override {}
    target_result begin_file(host_folder, std::string_view name) override
    {
        file = name;
        events.push_back("begin " + file);
        return {};
    }
    bool write(std::span<const uint8_t> bytes) override
    {
        ++pieces;
        events.push_back("write " + std::to_string(bytes.size()));
        return true;
    }
    file_result finish_file(const std::optional<dos_stamp>&) override
    {
        events.push_back("finish " + file);
        return {};
    }
    target_result abandon_file() override
    {
        events.push_back("abandon " + file);
        return {};
    }
    void progress(uint64_t, uint64_t, uint64_t, uint64_t) override {}
    void tell(std::string_view message) override { events.push_back("tell " + std::string(message)); }
};

TEST(ExtractTables, AStopDropsTheFileBegunAndBeginsNoOther)
{
    // \STOCK\ITEMS.DB on two runs of clusters, then ITEMS.PX: 512-byte clusters.
    fat_image image = make_fat12();
    add_file(image, "\\STOCK\\ITEMS.DB", 1500);
    place_chain(image, "\\STOCK\\ITEMS.DB", {40, 41, 60});
    add_file(image, "\\STOCK\\ITEMS.PX", 100);
    const struct {
        uint64_t stop_after;
        int status;
        std::vector<std::string> events;
    } cases[] = {
        {~0ULL,
         status_extracted,
         {"drive C", "folder STOCK", "begin ITEMS.DB", "write 1024", "write 476", "finish ITEMS.DB", "begin ITEMS.PX",
          "write 100", "finish ITEMS.PX"}},
        {1,
         status_extraction_incomplete,
         {"drive C", "folder STOCK", "begin ITEMS.DB", "write 1024", "abandon ITEMS.DB",
          "tell out/C/STOCK/ITEMS.DB: interrupted; extraction stopped"}},
        // Between two files: the next is never begun.
        {2,
         status_extraction_incomplete,
         {"drive C", "folder STOCK", "begin ITEMS.DB", "write 1024", "write 476", "finish ITEMS.DB",
          "tell interrupted; extraction stopped"}},
        {0, status_extraction_incomplete, {"tell interrupted; extraction stopped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_after);
        program_fixture f(image);
        recording_target target;
        target.stop_after = c.stop_after;
        extraction_report report;
        const extraction_choice choice{.folder_text = "out", .from = {}};
        EXPECT_EQ(extract_tables(f.p, choice, target, report), c.status);
        EXPECT_EQ(target.events, c.events);
    }
}

// A deleted entry as mdel leaves it: the first byte 0xE5, the size kept, no chain.
std::array<uint8_t, 32> deleted_entry(std::string_view name_ext, uint32_t cluster, uint32_t size)
{
    std::array<uint8_t, 32> entry = make_raw_entry(name_ext, 0x20, cluster);
    entry[0] = 0xE5;
    for (int k = 0; k < 4; ++k)
        entry[entry_field::file_size + k] = static_cast<uint8_t>(size >> (8 * k));
    return entry;
}

TEST(ExtractTables, DeletedTablesComeFromTheirRunOnlyWhileItIsFree)
{
    // In \SALES, 512-byte clusters: a live LEDGER.DB; a deleted one on the
    // free run 100-102 with its deleted .PX on 110; one whose run 200-201 a
    // live file's chain took in part; one with bytes but no cluster.
    fat_image image = make_fat12();
    add_file(image, "\\SALES\\LEDGER.DB", 10);
    add_raw_entry(image, "\\SALES", deleted_entry("?EDGER  DB ", 100, 1500));
    add_raw_entry(image, "\\SALES", deleted_entry("?EDGER  PX ", 110, 20));
    add_raw_entry(image, "\\SALES", deleted_entry("?VERWR  DB ", 200, 1024));
    add_raw_entry(image, "\\SALES", deleted_entry("?OST    DB ", 0, 50));
    add_file(image, "\\NEW.TXT", 512);
    place_chain(image, "\\NEW.TXT", {201});
    const std::vector<std::string> common = {
        "drive C",    "folder SALES",     "begin LEDGER.DB",
        "write 10",   "finish LEDGER.DB", "begin _EDGER.DB",
        "write 1500", "finish _EDGER.DB", "begin _EDGER.PX",
        "write 20",   "finish _EDGER.PX", "tell out/C/SALES/_OST.DB: deleted, its clusters unknown, not written"};
    const struct {
        bool all;
        std::vector<std::string> events;  // after the common ones
        std::string summary;
    } cases[] = {
        {false,
         {"tell out/C/SALES/_VERWR.DB: deleted and overwritten by C:\\NEW.TXT, not written (--deleted=all writes its "
          "clusters as they are now)"},
         "2 tables, 3 files, 1.5 KiB written to out/; 2 deleted files among them; 2 deleted files overwritten or "
         "unknown, not written"},
        {true,
         {"begin _VERWR.DB", "write 1024", "finish _VERWR.DB"},
         "3 tables, 4 files, 2.5 KiB written to out/; 3 deleted files among them; 1 deleted file overwritten or "
         "unknown, not written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.all);
        program_fixture f(image);
        recording_target target;
        extraction_report report;
        const extraction_choice choice{.folder_text = "out", .from = {}, .deleted = true, .deleted_all = c.all};
        EXPECT_EQ(extract_tables(f.p, choice, target, report), status_extracted);
        std::vector<std::string> expected = common;
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(target.events, expected);
        EXPECT_EQ(report.summary, c.summary);
    }
}

}  // namespace
