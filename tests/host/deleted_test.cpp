// dbtree --deleted end to end: an image where mtools deleted tables (one
// with a long name, one of no bytes, one fragmented), a directory of them,
// and a table whose clusters a new file took; listed, catalogued, and
// checked against what The Sleuth Kit finds deleted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

struct deleted_image {
    scratch where{"deleted"};
    std::string image;

    deleted_image()
    {
        std::string failure;
        const auto bytes = run_image_script("deleted", {}, failure);
        EXPECT_TRUE(bytes) << failure;
        if (bytes && write_file(where / "deleted.img", *bytes))
            image = (where / "deleted.img").string();
    }

    command_result run(std::vector<std::string> args) const
    {
        args.insert(args.end(), {"-d", "C=" + image});
        return run_dbtree(args, where);
    }
};

TEST(Deleted, TreeAndPathsMarkEachDeletedEntryWithWhetherItCanComeBack)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result tree = fixture.run({"--deleted", "--list"});
    EXPECT_EQ(tree.status, 0);
    EXPECT_EQ(tree.err, "");
    EXPECT_EQ(tree.out,
              "(root)\\\n"
              "│  ?VERWR.DB  [deleted, overwritten by C:\\NEW\\CLAIMS.TXT]\n"
              "├──KEEP\n"
              "│     LIVE.DB\n"
              "│     ?RAG.DB  [deleted, recoverable]\n"
              "├──NEW\n"
              "├──SALES\n"
              "│     QUARTE~1.DB  [deleted, recoverable]\n"
              "│     ?MPTY.DB  [deleted, recoverable]\n"
              "│     ?USTOMER.DB  [deleted, recoverable]\n"
              "└──?LD  [deleted]\n"
              "   │  ?TOCK.DB  [deleted, recoverable]\n"
              "   └──?NNER  [deleted]\n"
              "         ?EEP.DB  [deleted, recoverable]\n");
    const command_result paths = fixture.run({"--deleted", "--list=paths", "--long-names"});
    EXPECT_EQ(paths.status, 0);
    EXPECT_EQ(paths.out,
              "C:\\\n"
              "C:\\?VERWR.DB  [deleted, overwritten by C:\\NEW\\CLAIMS.TXT]\n"
              "C:\\KEEP\\\n"
              "C:\\KEEP\\LIVE.DB\n"
              "C:\\KEEP\\?RAG.DB  [deleted, recoverable]\n"
              "C:\\NEW\\\n"
              "C:\\SALES\\\n"
              "C:\\SALES\\Quarterly Sales.db  [deleted, recoverable]\n"
              "C:\\SALES\\?MPTY.DB  [deleted, recoverable]\n"
              "C:\\SALES\\?USTOMER.DB  [deleted, recoverable]\n"
              "C:\\?LD\\  [deleted]\n"
              "C:\\?LD\\?TOCK.DB  [deleted, recoverable]\n"
              "C:\\?LD\\?NNER\\  [deleted]\n"
              "C:\\?LD\\?NNER\\?EEP.DB  [deleted, recoverable]\n");
    // Without --deleted nothing deleted is listed.
    const command_result plain = fixture.run({"--list=paths"});
    EXPECT_EQ(plain.out, "C:\\\nC:\\KEEP\\\nC:\\KEEP\\LIVE.DB\nC:\\NEW\\\nC:\\SALES\\\n");
}

// "SALES/_USTOMER.DB" as the JSON listing spells the path: "C:\SALES\?USTOMER.DB".
std::string listing_path(const std::string& fls_path)
{
    std::string path = "C:\\";
    bool component_start = true;
    for (const char c : fls_path) {
        path += c == '/' ? '\\' : (component_start && c == '_' ? '?' : c);
        component_start = c == '/';
    }
    return path;
}

TEST(Deleted, EveryDeletedTableTheSleuthKitFindsIsListedWithItsClusterAndSize)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree", "fls", "istat");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.run({"--deleted", "--list=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json listing = nlohmann::json::parse(run.out);
    // (path, first cluster, size) of every deleted table, a long name where it has one.
    using found = std::tuple<std::string, uint64_t, uint64_t>;
    std::vector<found> ours;
    for (const auto& directory : listing["directories"])
        for (const auto& table : directory["tables"])
            if (table.value("deleted", false)) {
                const std::string name = table.contains("long_name")
                    ? table["long_name"].get<std::string>()
                    : table["name"].get<std::string>() + "." + table["ext"].get<std::string>();
                ours.emplace_back(directory["path"].get<std::string>() + name, table["cluster"], table["size"]);
            }
    // A 1.44 MB floppy: one reserved sector, two FATs of 9, 14 of root; a cluster is a sector.
    constexpr uint64_t first_data_sector = 33;
    std::vector<found> theirs;
    for (const fls_deleted_file& file : fls_deleted_files(fixture.image)) {
        std::string lower = file.path;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
        if (file.directory || !lower.ends_with(".db"))
            continue;
        theirs.emplace_back(listing_path(file.path), file.first_sector ? *file.first_sector - first_data_sector + 2 : 0,
                            file.size);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs.size(), 7u);
    EXPECT_EQ(ours, theirs);
}

TEST(Deleted, JsonSaysWhatIsLostOfANameAndWhoHoldsAnOverwrittenRun)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.run({"--deleted", "--list=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json listing = nlohmann::json::parse(run.out);
    const auto& root = listing["directories"][0]["tables"][0];
    EXPECT_EQ(root["name"], "?VERWR");
    EXPECT_EQ(root["deleted"], true);
    EXPECT_EQ(root["name_lost_first"], true);
    EXPECT_EQ(root["first_from_long_name"], false);
    EXPECT_EQ(root["state"], "overwritten");
    EXPECT_EQ(root["overwritten_by"], "C:\\NEW\\CLAIMS.TXT");
    EXPECT_EQ(root["cluster"], 3);
    const auto sales = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                    [](const auto& directory) { return directory["path"] == "C:\\SALES\\"; });
    ASSERT_NE(sales, listing["directories"].end());
    const auto& quarterly = (*sales)["tables"][0];
    EXPECT_EQ(quarterly["name"], "QUARTE~1");
    EXPECT_EQ(quarterly["long_name"], "Quarterly Sales.db");
    EXPECT_EQ(quarterly["name_lost_first"], true);
    EXPECT_EQ(quarterly["first_from_long_name"], true);
    EXPECT_EQ(quarterly["state"], "recoverable");
    const auto old = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                  [](const auto& directory) { return directory["path"] == "C:\\?LD\\"; });
    ASSERT_NE(old, listing["directories"].end());
    EXPECT_EQ((*old)["deleted"], true);
    EXPECT_FALSE(old->contains("state"));
    // The live table carries none of the keys.
    const auto keep = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                   [](const auto& directory) { return directory["path"] == "C:\\KEEP\\"; });
    ASSERT_NE(keep, listing["directories"].end());
    EXPECT_EQ((*keep)["tables"][0]["name"], "LIVE");
    EXPECT_FALSE((*keep)["tables"][0].contains("deleted"));
}

TEST(Deleted, TheCatalogReadsARecoverableTablesHeaderAndGroupsItsDeletedCompanions)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.run({"--deleted", "--catalog=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json catalog = nlohmann::json::parse(run.out);
    std::map<std::string, nlohmann::json> by_path;
    for (const auto& table : catalog["tables"])
        by_path[table["path"]] = table;
    ASSERT_TRUE(by_path.contains("\\SALES\\?USTOMER.DB"));
    const nlohmann::json& customer = by_path["\\SALES\\?USTOMER.DB"];
    EXPECT_EQ(customer["format"], "db");
    EXPECT_EQ(customer["records"], 37);
    EXPECT_EQ(customer["fields"].size(), 6u);
    EXPECT_EQ(customer["companions"],
              nlohmann::json::parse(R"([{"name":"?USTOMER.PX","size":4096,"modified":"1993-07-03T00:00:00"}])"));
    EXPECT_EQ(customer["notes"], nlohmann::json::array());
    EXPECT_EQ(customer["state"], "recoverable");
    // An overwritten table's clusters hold another file's bytes: no header is read from them.
    const nlohmann::json& overwritten = by_path["\\?VERWR.DB"];
    EXPECT_EQ(overwritten["format"], "unknown");
    EXPECT_EQ(overwritten["state"], "overwritten");
    EXPECT_EQ(overwritten["overwritten_by"], "\\NEW\\CLAIMS.TXT");
    EXPECT_FALSE(by_path["\\KEEP\\LIVE.DB"].contains("deleted"));

    const command_result csv = fixture.run({"--deleted", "--catalog=csv"});
    EXPECT_NE(csv.out.find(",notes,deleted,name_lost_first,first_from_long_name,state,overwritten_by\r\n"),
              std::string::npos);
    EXPECT_NE(csv.out.find("\r\nC,\\?VERWR.DB,2500,"), std::string::npos);
    EXPECT_NE(csv.out.find(",true,true,false,overwritten,\\NEW\\CLAIMS.TXT\r\n"), std::string::npos);
}

}  // namespace
