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

}  // namespace
