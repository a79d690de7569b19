// dbtree --deleted end to end: an image where mtools deleted tables (one
// with a long name, one of no bytes, one fragmented), a directory of them,
// and a table whose clusters a new file took; listed, catalogued, and
// checked against what The Sleuth Kit finds deleted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

// One scratch folder holds the image and whatever a test extracts or writes as a manifest. As in
// any constructor, a fatal assertion isn't possible here, so a failed build leaves the image path
// empty and the tests stop on that.
struct deleted_image {
    scratch where{"deleted"};
    std::string image;

    // The "deleted" fixture, or one of the cases of "deleted_case".
    explicit deleted_image(const std::string& deleted_case = "")
    {
        std::string failure;
        // An empty name runs the script's "deleted" command without arguments. Another name
        // becomes the argument of "deleted_case", so a new case needs no change here.
        const auto bytes = deleted_case.empty() ? run_image_script("deleted", {}, failure)
                                                : run_image_script("deleted_case", {deleted_case}, failure);
        EXPECT_TRUE(bytes) << failure;
        if (bytes && write_file(where / "deleted.img", *bytes))
            image = (where / "deleted.img").string();
    }

    // Runs in the scratch folder, where an extraction's relative DIR lands.
    command_result run(std::vector<std::string> args) const
    {
        // The drive goes last, so tests pass only the options they are about and must not leave
        // one at the end that still waits for its value.
        args.insert(args.end(), {"-d", "C=" + image});
        return run_dbtree_here(args, where);
    }
};

TEST(Deleted, TreeAndPathsMarkEachDeletedEntryWithWhetherItCanComeBack)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    // Deleting a FAT file overwrites the first byte of its short name, hence the question marks.
    // QUARTE~1 has its first letter back from the long name, which survives beside it. Files carry
    // a state, while a directory is only marked as deleted. Live entries come before deleted ones,
    // as LIVE.DB does before ?RAG.DB and SALES before ?LD. NEW looks empty because CLAIMS.TXT is
    // no table.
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
    // The same entries in the same order, one full path to a line. A directory keeps its closing
    // backslash in front of the mark, and --long-names changes only the one table whose long name
    // is still complete.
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
    // The deleted directories go too, not just the tables: neither ?LD nor ?NNER is left as an
    // empty line.
    EXPECT_EQ(plain.out, "C:\\\nC:\\KEEP\\\nC:\\KEEP\\LIVE.DB\nC:\\NEW\\\nC:\\SALES\\\n");
}

// "SALES/_USTOMER.DB" as the JSON listing spells the path: "C:\SALES\?USTOMER.DB".
std::string listing_path(const std::string& fls_path)
{
    // The Sleuth Kit writes an underscore for the lost first byte where dbtree writes a question
    // mark. Only an underscore that begins a component is replaced, so one further inside a name
    // stays as it is.
    std::string path = "C:\\";
    // True at the start and again after each slash: in "_LD/_NNER/_EEP.DB" all three underscores
    // become question marks.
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
    // Both tools' findings are brought to the same three values, so that the two lists can be
    // compared whole.
    std::vector<found> ours;
    for (const auto& directory : listing["directories"])
        for (const auto& table : directory["tables"])
            if (table.value("deleted", false)) {
                // The listing keeps a short name and its extension apart, so they are joined with
                // a dot here; a long name already includes its ending.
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
        // Lower-cased for the comparison of the ending only, so that "Quarterly Sales.db" counts
        // as well as the .DB names. The path that is kept has its own case.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
        // Directories and other files, such as the deleted CUSTOMER.PX, are no tables in dbtree's
        // listing and would make the lists differ.
        if (file.directory || !lower.ends_with(".db"))
            continue;
        // The first data sector is cluster 2 in FAT numbering, so sector 34 becomes 34 - 33 + 2 =
        // 3. A file without a first sector, as one of no bytes, gets cluster 0, which is what its
        // directory entry holds.
        theirs.emplace_back(listing_path(file.path), file.first_sector ? *file.first_sector - first_data_sector + 2 : 0,
                            file.size);
    }
    // The tools walk the volume in different orders, so both lists are sorted before they are
    // compared.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Without this count two empty lists would pass as equal. The seven are one table in the root,
    // one in KEEP, three in SALES, one in ?LD and one in ?LD\?NNER.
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
    // The root is the first directory, and the overwritten table is the only one in it.
    const auto& root = listing["directories"][0]["tables"][0];
    EXPECT_EQ(root["name"], "?VERWR");
    EXPECT_EQ(root["deleted"], true);
    EXPECT_EQ(root["name_lost_first"], true);
    EXPECT_EQ(root["first_from_long_name"], false);
    EXPECT_EQ(root["state"], "overwritten");
    EXPECT_EQ(root["overwritten_by"], "C:\\NEW\\CLAIMS.TXT");
    // Cluster 3 is the table's own first cluster from its directory entry. It is still reported
    // although CLAIMS.TXT holds it now.
    EXPECT_EQ(root["cluster"], 3);
    // Directories are looked up by path, not by position, and the end check must come before the
    // iterator is used.
    const auto sales = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                    [](const auto& directory) { return directory["path"] == "C:\\SALES\\"; });
    ASSERT_NE(sales, listing["directories"].end());
    const auto& quarterly = (*sales)["tables"][0];
    EXPECT_EQ(quarterly["name"], "QUARTE~1");
    EXPECT_EQ(quarterly["long_name"], "Quarterly Sales.db");
    // Both flags are true together: the first says that the short name's first byte is gone on the
    // disk, the second that the letter shown was taken from the long name. For ?VERWR only the
    // first is true.
    EXPECT_EQ(quarterly["name_lost_first"], true);
    EXPECT_EQ(quarterly["first_from_long_name"], true);
    EXPECT_EQ(quarterly["state"], "recoverable");
    const auto old = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                  [](const auto& directory) { return directory["path"] == "C:\\?LD\\"; });
    ASSERT_NE(old, listing["directories"].end());
    EXPECT_EQ((*old)["deleted"], true);
    // A deleted directory has no state key at all, so a reader of the JSON must not expect one
    // wherever deleted is true.
    EXPECT_FALSE(old->contains("state"));
    // The live table carries none of the keys.
    const auto keep = std::find_if(listing["directories"].begin(), listing["directories"].end(),
                                   [](const auto& directory) { return directory["path"] == "C:\\KEEP\\"; });
    ASSERT_NE(keep, listing["directories"].end());
    EXPECT_EQ((*keep)["tables"][0]["name"], "LIVE");
    // The key is absent for a live table, not false, which is why the tests above ask for it with
    // a default.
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
    // Catalogue paths have no drive letter, unlike those of the listing, so the keys used below
    // begin with a backslash.
    std::map<std::string, nlohmann::json> by_path;
    for (const auto& table : catalog["tables"])
        by_path[table["path"]] = table;
    // Asserted first, because [] on the map would otherwise add a null record and the checks would
    // go on with that.
    ASSERT_TRUE(by_path.contains("\\SALES\\?USTOMER.DB"));
    const nlohmann::json& customer = by_path["\\SALES\\?USTOMER.DB"];
    EXPECT_EQ(customer["format"], "db");
    EXPECT_EQ(customer["records"], 37);
    EXPECT_EQ(customer["fields"].size(), 6u);
    // The table and its index have both lost their first letter, yet ?USTOMER.PX must still be
    // matched to ?USTOMER.DB.
    EXPECT_EQ(customer["companions"],
              nlohmann::json::parse(R"([{"name":"?USTOMER.PX","size":4096,"modified":"1993-07-03T00:00:00"}])"));
    // That a table is deleted is told by its state and not by a note, so an otherwise sound one
    // has an empty list.
    EXPECT_EQ(customer["notes"], nlohmann::json::array());
    EXPECT_EQ(customer["state"], "recoverable");
    // An overwritten table's clusters hold another file's bytes: no header is read from them.
    const nlohmann::json& overwritten = by_path["\\?VERWR.DB"];
    EXPECT_EQ(overwritten["format"], "unknown");
    EXPECT_EQ(overwritten["state"], "overwritten");
    // The owner's path is given without a drive here, where the listing writes C:\NEW\CLAIMS.TXT.
    EXPECT_EQ(overwritten["overwritten_by"], "\\NEW\\CLAIMS.TXT");
    EXPECT_FALSE(by_path["\\KEEP\\LIVE.DB"].contains("deleted"));

    const command_result csv = fixture.run({"--deleted", "--catalog=csv"});
    // The five columns for deleted entries follow notes, so the columns before them keep their
    // places with and without --deleted.
    EXPECT_NE(csv.out.find(",notes,deleted,name_lost_first,first_from_long_name,state,overwritten_by\r\n"),
              std::string::npos);
    // The size comes from the directory entry, which outlives the deletion, so it is known even
    // where the header isn't read. The line end in front makes sure that the match starts a row.
    EXPECT_NE(csv.out.find("\r\nC,\\?VERWR.DB,2500,"), std::string::npos);
    // In order: deleted, first letter lost, not regained from a long name, the state, and the file
    // that holds the clusters.
    EXPECT_NE(csv.out.find(",true,true,false,overwritten,\\NEW\\CLAIMS.TXT\r\n"), std::string::npos);
}

// What put_pattern in make_images.sh writes: the text and a line end, again and again, cut to size.
std::vector<uint8_t> pattern(const std::string& text, size_t size)
{
    // Adds complete lines until the size is reached and then cuts the rest. For "DEEP.DB" and 900
    // a line is 8 bytes, so 113 of them make 904 and the last four are dropped. A size of 0 gives
    // no bytes at all.
    std::vector<uint8_t> bytes;
    while (bytes.size() < size)
        for (const char c : text + "\n")
            bytes.push_back(static_cast<uint8_t>(c));
    bytes.resize(size);
    return bytes;
}

std::vector<std::string> files_below(const std::filesystem::path& folder)
{
    // Gives the files only, by their path relative to the folder, so an empty directory goes
    // unnoticed. They are sorted because a directory iterator promises no order.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The manifest's lines by their DOS path.
std::map<std::string, nlohmann::json> manifest_lines(const std::string& text)
{
    std::map<std::string, nlohmann::json> lines;
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack its line end: find then gives npos, and the smaller value is the
        // end of the text, which also ends the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const nlohmann::json line = nlohmann::json::parse(text.substr(start, end - start));
        // A second line for the same DOS path would replace the first.
        lines[line["dos_path"]] = line;
        start = end + 1;
    }
    return lines;
}

TEST(Deleted, ExtractionBringsBackTheRecoverableTablesAndNothingOverwritten)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    const command_result run = fixture.run({"--deleted", "--extract", "out", "--manifest", "manifest.jsonl"});
    EXPECT_EQ(run.status, 0);
    // An overwritten table is skipped with a message and the status stays 0, since leaving it out
    // is what plain --deleted is meant to do. The message uses the host path, in which the
    // question mark has become an underscore.
    EXPECT_EQ(run.err,
              "dbtree: out/C/_VERWR.DB: deleted and overwritten by C:\\NEW\\CLAIMS.TXT, not written "
              "(--deleted=all writes its clusters as they are now)\n");
    const std::filesystem::path out = fixture.where / "out" / "C";
    // The host names have an underscore for each lost letter. Live tables are extracted along with
    // the deleted ones, and _USTOMER.PX comes with its table although it is no table itself. The
    // directory NEW has nothing to extract and so adds nothing to the list.
    EXPECT_EQ(
        files_below(out),
        (std::vector<std::string>{"KEEP/LIVE.DB", "KEEP/_RAG.DB", "SALES/QUARTE~1.DB", "SALES/_MPTY.DB",
                                  "SALES/_USTOMER.DB", "SALES/_USTOMER.PX", "_LD/_NNER/_EEP.DB", "_LD/_TOCK.DB"}));
    // The recoverable tables hold what was written before mdel.
    const struct {
        const char* file;
        // Optional, because two of the originals are read from the source tree and that can fail.
        std::optional<std::vector<uint8_t>> original;
    } originals[] = {
        {"SALES/_USTOMER.DB", read_file(source_path("tests/tables/fixtures/CUSTOMER.DB"))},
        {"SALES/_USTOMER.PX", read_file(source_path("tests/tables/fixtures/CUSTOMER.PX"))},
        {"SALES/QUARTE~1.DB", pattern("Quarterly Sales", 1500)},
        {"SALES/_MPTY.DB", std::vector<uint8_t>{}},
        {"_LD/_TOCK.DB", pattern("STOCK.DB", 1200)},
        {"_LD/_NNER/_EEP.DB", pattern("DEEP.DB", 900)},
    };
    for (const auto& original : originals) {
        SCOPED_TRACE(original.file);
        // Without this, an original that can't be read and an extracted file that is missing would
        // both be empty optionals and compare equal.
        ASSERT_TRUE(original.original);
        EXPECT_EQ(read_file(out / original.file), original.original);
    }
    const auto manifest_text = read_file(fixture.where / "manifest.jsonl");
    ASSERT_TRUE(manifest_text);
    auto manifest = manifest_lines(std::string(manifest_text->begin(), manifest_text->end()));
    // A companion's line names the table that it was extracted for.
    EXPECT_EQ(manifest["C:\\SALES\\?USTOMER.PX"]["table"], "C:\\SALES\\?USTOMER.DB");
    // Deleting a file frees its chain in the FAT, so only the first cluster and the size are left.
    // The clusters are taken to follow one another, and the note says that this is assumed.
    EXPECT_EQ(manifest["C:\\SALES\\?USTOMER.PX"]["notes"], nlohmann::json::parse(R"(["deleted; assumed contiguous"])"));
    // The skipped table still gets its line in the manifest, so that nothing is left out without a
    // trace.
    EXPECT_EQ(manifest["C:\\?VERWR.DB"]["written"], false);
    EXPECT_EQ(manifest["C:\\?VERWR.DB"]["notes"],
              nlohmann::json::parse(R"(["deleted; overwritten by C:\\NEW\\CLAIMS.TXT, not written"])"));

    // The fragmented table comes back as the run from its first cluster
    // holds it: FRAG2.TXT's bytes in its middle, not its own.
    const auto image = read_file(fixture.image);
    ASSERT_TRUE(image);
    constexpr size_t first_data_sector = 33;
    // Taken from the manifest and not written down here, so the test also checks that dbtree
    // reports the cluster it read from.
    const size_t frag_cluster = manifest["C:\\KEEP\\?RAG.DB"]["first_cluster"];
    // Clusters count from 2 and are one sector of 512 bytes on this floppy. Cluster 3, for
    // example, would begin at (3 - 2 + 33) * 512 = 17408.
    const auto run_start = image->begin() + static_cast<std::ptrdiff_t>((frag_cluster - 2 + first_data_sector) * 512);
    // 1536 bytes are the table's full size, three clusters in a row.
    const std::vector<uint8_t> assumed_run(run_start, run_start + 1536);
    EXPECT_EQ(read_file(out / "KEEP/_RAG.DB"), assumed_run);
    // The extracted bytes must differ from what was once written, or the table wasn't fragmented
    // and the test would prove nothing.
    EXPECT_NE(assumed_run, pattern("FRAG.DB", 1536));
    EXPECT_EQ(std::vector<uint8_t>(assumed_run.begin() + 512, assumed_run.begin() + 1024), pattern("FRAG2.TXT", 512));
}

TEST(Deleted, AllWritesAnOverwrittenTablesClustersAsTheyAreNowAndSaysWhose)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mdeltree");
    const deleted_image fixture;
    ASSERT_FALSE(fixture.image.empty());
    // A dash as the manifest's name sends it to stdout, which is why it is read from run.out
    // below.
    const command_result run = fixture.run({"--deleted=all", "--extract", "out", "--manifest", "-", "--from", "\\"});
    EXPECT_EQ(run.status, 0);
    auto manifest = manifest_lines(run.out);
    const nlohmann::json& overwritten = manifest["C:\\?VERWR.DB"];
    // The one difference from plain --deleted is that the table is written now; its note still
    // names the file that owns the bytes.
    EXPECT_EQ(overwritten["written"], true);
    EXPECT_EQ(overwritten["host_path"], "out/C/_VERWR.DB");
    EXPECT_EQ(overwritten["notes"], nlohmann::json::parse(R"(["deleted; assumed contiguous",
        "overwritten: these bytes belong to C:\\NEW\\CLAIMS.TXT"])"));
    // Clusters 3 and 4 are CLAIMS.TXT's now; 5 to 7 still hold the table's last bytes.
    const auto written = read_file(fixture.where / "out/C/_VERWR.DB");
    ASSERT_TRUE(written);
    // Clusters 3 and 4 make 1024 bytes. The table's 2500 bytes need five clusters, so its own text
    // goes on at offset 1024 for the remaining 1476. The pattern is built in full and then cut, as
    // its lines don't end on the cluster boundary.
    std::vector<uint8_t> expected = pattern("CLAIMS.TXT", 1024);
    const std::vector<uint8_t> table = pattern("OVERWR.DB", 2500);
    expected.insert(expected.end(), table.begin() + 1024, table.end());
    EXPECT_EQ(*written, expected);

    // Without --deleted nothing deleted is written.
    const command_result plain = fixture.run({"--extract", "plain"});
    EXPECT_EQ(plain.status, 0);
    // The comparison covers the whole folder, so a deleted companion written by mistake would show
    // up as well.
    EXPECT_EQ(files_below(fixture.where / "plain" / "C"), std::vector<std::string>{"KEEP/LIVE.DB"});
}

TEST(Deleted, ALongNameMissingTheSlotsOfItsEndGivesOnlyItsFirstLetter)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdel", "mmove");
    const deleted_image fixture("lost_slots");
    ASSERT_FALSE(fixture.image.empty());
    const command_result paths = fixture.run({"--deleted", "--list=paths", "--long-names"});
    EXPECT_EQ(paths.status, 0);
    // Long names are asked for, but the short one is shown, since only part of the long name is
    // left. The V in front still comes from that part.
    EXPECT_EQ(paths.out, "C:\\\nC:\\KEEP.DB\nC:\\VERYLO~1.DB  [deleted, recoverable]\n");
    const command_result json = fixture.run({"--deleted", "--list=json", "--long-names"});
    // The live KEEP.DB is listed first, so the deleted table is the second one.
    const nlohmann::json table = nlohmann::json::parse(json.out)["directories"][0]["tables"][1];
    EXPECT_EQ(table["name"], "VERYLO~1");
    EXPECT_EQ(table["first_from_long_name"], true);
    // An incomplete long name is left out altogether, so a program reading the JSON can't take a
    // piece of it for the name.
    EXPECT_FALSE(table.contains("long_name"));
    const command_result run = fixture.run({"--deleted", "--extract", "out", "--long-names"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Extraction falls back to the short name in the same way, and the regained letter means that
    // no underscore is needed.
    EXPECT_EQ(files_below(fixture.where / "out" / "C"), (std::vector<std::string>{"KEEP.DB", "VERYLO~1.DB"}));
    EXPECT_EQ(read_file(fixture.where / "out/C/VERYLO~1.DB"), pattern("STOCK.DB", 3000));
}

TEST(Deleted, ANameBeginningWithASpaceHidesNoTableBesideIt)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "dd");
    const deleted_image fixture("space_name");
    ASSERT_FALSE(fixture.image.empty());
    // Both ways are tried, since the space matters for live entries as much as for a run that also
    // looks for deleted ones.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "with --deleted" : "without");
        std::vector<std::string> args{"--catalog=json"};
        if (deleted)
            args.push_back("--deleted");
        const command_result catalog = fixture.run(args);
        EXPECT_EQ(catalog.status, 0) << catalog.err;
        const nlohmann::json tables = nlohmann::json::parse(catalog.out)["tables"];
        std::vector<std::string> paths;
        for (const auto& table : tables)
            paths.push_back(table["path"]);
        // The space is kept as part of the name and the table after it is still found. Neither is
        // deleted, so the two runs must agree.
        EXPECT_EQ(paths, (std::vector<std::string>{"\\ NOTE.DB", "\\STOCK.DB"}));
        // The same arguments are used again: the first is replaced and the folder goes in right
        // behind it, ahead of --deleted, because it is the value of --extract. Each run has its
        // own folder, so the second can't pass on files from the first.
        args[0] = "--extract";
        args.insert(args.begin() + 1, deleted ? "out-deleted" : "out");
        const command_result run = fixture.run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(fixture.where / (deleted ? "out-deleted" : "out") / "C/STOCK.DB"), pattern("STOCK.DB", 3000));
    }
}

TEST(Deleted, ADeletedDirectoryDoesNotRunIntoTheFirstClusterOfAnother)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdeltree");
    const deleted_image fixture("next_directory");
    ASSERT_FALSE(fixture.image.empty());
    const command_result paths = fixture.run({"--deleted", "--list=paths"});
    EXPECT_EQ(paths.status, 0);
    // Fourteen short-name entries with . and .. make 16 of 32 bytes, together 512, which fills a
    // sector without an empty entry to mark the end. Reading on would list the entries of the next
    // directory under ?AA as well.
    std::string expected = "C:\\\nC:\\?AA\\  [deleted]\n";
    // The numbers are in text order, so 10 to 14 stand between 1 and 2.
    for (const char* file : {"1", "10", "11", "12", "13", "14", "2", "3", "4", "5", "6", "7", "8", "9"})
        expected += "C:\\?AA\\?" + std::string(file) + ".DB  [deleted, recoverable]\n";
    // ?FILE.DB must appear once only, below its own directory ?CC.
    expected += "C:\\?CC\\  [deleted]\nC:\\?CC\\?FILE.DB  [deleted, recoverable]\n";
    EXPECT_EQ(paths.out, expected);
}

// SUBDIR~1 twice in the root, the deleted one first, and a deleted ?LDDIR.
TEST(Deleted, LiveDirectoriesKeepTheirNamesAndComeFirstForFrom)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mdeltree", "dd");
    const deleted_image fixture("live_beside_deleted");
    ASSERT_FALSE(fixture.image.empty());
    // The live directory's folder is the one it gets without --deleted.
    const command_result all = fixture.run({"--deleted", "--extract", "all"});
    EXPECT_EQ(all.status, 0) << all.err;
    // The live directory keeps its plain name although the deleted one of the same name stands
    // before it in the root.
    EXPECT_EQ(read_file(fixture.where / "all/C/SUBDIR~1/LIVE.DB"), pattern("LIVE.DB", 800));
    EXPECT_EQ(read_file(fixture.where / "all/C/_LDDIR/_ONE.DB"), pattern("GONE.DB", 300));
    // The third file is the one from the deleted SUBDIR~1. It is only counted here, without saying
    // which folder it gets beside its live namesake.
    EXPECT_EQ(files_below(fixture.where / "all" / "C").size(), 3u);
    // The short name picks the live directory, although the deleted one comes first. The deleted
    // one is reached by its long name or by a question mark in place of its first letter. The lost
    // letter can also be given as an underscore, and case doesn't matter.
    const struct {
        const char* from;
        std::vector<std::string> files;
    } picks[] = {
        {"\\SUBDIR~1", {"SUBDIR~1/LIVE.DB"}},
        {"\\Sub Dir", {"SUBDIR~1/_LD.DB"}},
        {"\\?LDDIR", {"_LDDIR/_ONE.DB"}},
        {"\\_lddir", {"_LDDIR/_ONE.DB"}},
        {"\\?ubdir~1", {"SUBDIR~1/_LD.DB"}},
    };
    int run = 0;
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.from);
        // A new folder for every pick, or the files of earlier ones would be counted with it.
        const std::string folder = "from" + std::to_string(run++);
        const command_result from = fixture.run({"--deleted", "--extract", folder, "--from", pick.from});
        EXPECT_EQ(from.status, 0) << from.err;
        // When the deleted directory is extracted alone there is no live one to clash with, so it
        // is given the plain folder name SUBDIR~1.
        EXPECT_EQ(files_below(fixture.where / folder / "C"), pick.files);
    }
}

}  // namespace
