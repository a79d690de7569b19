// Names as users of other countries meet them, end to end: volumes that
// mtools wrote in code pages 850 and 866, with dBASE tables and their
// indexes, listed and browsed with --codepage and --tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/program_runs.hpp"
#include "support/real_tools.hpp"

namespace {

// The fixture's image in the scratch folder; empty when the script failed.
std::string fixture_image(const scratch& where, const std::string& fixture)
{
    // The script's own failure text goes into the test's output. EXPECT is used because the
    // function returns a value, where ASSERT can't stand; callers check for the empty path and
    // stop there.
    std::string failure;
    const auto bytes = run_image_script(fixture, {}, failure);
    EXPECT_TRUE(bytes) << failure;
    if (!bytes)
        return {};
    const std::filesystem::path path = where / (fixture + ".img");
    EXPECT_TRUE(write_file(path, *bytes));
    return path.string();
}

// One run of dbtree: the options without the drive, and the whole standard output expected, with
// its times already replaced by STAMP.
struct listing_case {
    std::vector<std::string> options;
    std::string out;
};

// Runs dbtree once for each case on the same image as drive C. Status 0, an empty standard error
// and the exact output are all required, so a stray warning fails the case as well.
void expect_listings(const std::string& image, const scratch& where, const std::vector<listing_case>& cases)
{
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-d", "C=" + image});
        std::string words;
        // The command line goes into the trace, since the cases of one test differ only in their
        // options.
        for (const auto& a : args)
            words += a + " ";
        SCOPED_TRACE(words);
        const auto result = run_dbtree(args, where);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // mtools stamps the files with the time it ran.
        static const std::regex stamp(R"("modified":"[0-9T:-]+")");
        // Only digits, T, colons and hyphens match, so a time of another shape stays in the output
        // and fails the comparison. Both sides then hold the same fixed word.
        EXPECT_EQ(std::regex_replace(result.out, stamp, R"("modified":"STAMP")"), c.out);
    }
}

TEST(Names, CodePage850ListingsOfADbaseDisk)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    scratch where("names-850");
    const std::string image = fixture_image(where, "dbase_850");
    ASSERT_FALSE(image.empty());
    const std::vector<std::string> dbase = {"--codepage", "850", "--tables", "DBF,NDX"};
    // Puts the options of one case after the common ones. It works on a copy, so no case sees the
    // options of another.
    auto with = [&dbase](std::initializer_list<std::string> more) {
        std::vector<std::string> args = dbase;
        args.insert(args.end(), more);
        return args;
    };
    // Within a directory the tables come by extension in the order --tables gives them: in SÃO,
    // CLIENTES.NDX stands after RELATÓ~1.DBF. In the JSON raw strings a double backslash is JSON's
    // own escape for one. The last case gives no --codepage and so reads as 437: byte 0xC7 is Ã in
    // 850 but ╟ in 437, and 0xE0 is Ó in 850 but α in 437, while 0xA5 is Ñ in both, which leaves
    // AÑO199~1 unchanged.
    expect_listings(
        image, where,
        {
            {with({"--list"}),
             "(root)\\\n"
             "│  COMPANY.DBF\n"
             "├──CUSTOM~1\n"
             "│  │  ORDERS~1.DBF\n"
             "│  │  ORDERS.NDX\n"
             "│  └──AÑO199~1\n"
             "│        VENTAS~1.DBF\n"
             "└──SÃO\n"
             "      CLIENTES.DBF\n"
             "      RELATÓ~1.DBF\n"
             "      CLIENTES.NDX\n"},
            {with({"--list=paths"}),
             "C:\\\n"
             "C:\\COMPANY.DBF\n"
             "C:\\CUSTOM~1\\\n"
             "C:\\CUSTOM~1\\ORDERS~1.DBF\n"
             "C:\\CUSTOM~1\\ORDERS.NDX\n"
             "C:\\CUSTOM~1\\AÑO199~1\\\n"
             "C:\\CUSTOM~1\\AÑO199~1\\VENTAS~1.DBF\n"
             "C:\\SÃO\\\n"
             "C:\\SÃO\\CLIENTES.DBF\n"
             "C:\\SÃO\\RELATÓ~1.DBF\n"
             "C:\\SÃO\\CLIENTES.NDX\n"},
            // JSON gives the long names beside the 8.3 ones, with or without --long-names.
            {with({"--list=json"}),
             R"({"drive":"C","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
             R"("total_sectors":2880},"directories":[{"path":"C:\\","level":0,"tables":[{"name":"COMPANY",)"
             R"("ext":"DBF","size":12,"modified":"STAMP","attr":32,"cluster":6}]},{"path":"C:\\CUSTOM~1\\",)"
             R"("long_name":"Customer Records","level":1,"size":0,"modified":"STAMP","attr":16,"cluster":3,)"
             R"("tables":[{"name":"ORDERS~1","ext":"DBF","long_name":"Orders 1993.dbf","size":16,"modified":"STAMP",)"
             R"("attr":32,"cluster":11},{"name":"ORDERS","ext":"NDX","size":11,"modified":"STAMP","attr":32,)"
             R"("cluster":12}]},{"path":"C:\\CUSTOM~1\\AÑO199~1\\","long_name":"Año 1993","level":2,"size":0,)"
             R"("modified":"STAMP","attr":16,"cluster":4,"tables":[{"name":"VENTAS~1","ext":"DBF",)"
             R"("long_name":"Ventas de año.dbf","size":19,"modified":"STAMP","attr":32,"cluster":13}]},)"
             R"({"path":"C:\\SÃO\\","level":1,"size":0,"modified":"STAMP","attr":16,"cluster":2,"tables":[)"
             R"({"name":"CLIENTES","ext":"DBF","size":13,"modified":"STAMP","attr":32,"cluster":7},)"
             R"({"name":"RELATÓ~1","ext":"DBF","long_name":"Relatório.dbf","size":15,"modified":"STAMP","attr":32,)"
             R"("cluster":9},{"name":"CLIENTES","ext":"NDX","size":13,"modified":"STAMP","attr":32,"cluster":8}]}]})"
             "\n"},
            // Long names where there are some; the order stays that of the 8.3 names.
            {with({"--list", "--long-names"}),
             "(root)\\\n"
             "│  COMPANY.DBF\n"
             "├──Customer Records\n"
             "│  │  Orders 1993.dbf\n"
             "│  │  ORDERS.NDX\n"
             "│  └──Año 1993\n"
             "│        Ventas de año.dbf\n"
             "└──SÃO\n"
             "      CLIENTES.DBF\n"
             "      Relatório.dbf\n"
             "      CLIENTES.NDX\n"},
            {with({"--list=paths", "--long-names"}),
             "C:\\\n"
             "C:\\COMPANY.DBF\n"
             "C:\\Customer Records\\\n"
             "C:\\Customer Records\\Orders 1993.dbf\n"
             "C:\\Customer Records\\ORDERS.NDX\n"
             "C:\\Customer Records\\Año 1993\\\n"
             "C:\\Customer Records\\Año 1993\\Ventas de año.dbf\n"
             "C:\\SÃO\\\n"
             "C:\\SÃO\\CLIENTES.DBF\n"
             "C:\\SÃO\\Relatório.dbf\n"
             "C:\\SÃO\\CLIENTES.NDX\n"},
            // Code page 437 shows the same bytes as the PC without 850 loaded did.
            {{"--list=paths", "--tables", "DBF"},
             "C:\\\n"
             "C:\\COMPANY.DBF\n"
             "C:\\CUSTOM~1\\\n"
             "C:\\CUSTOM~1\\ORDERS~1.DBF\n"
             "C:\\CUSTOM~1\\AÑO199~1\\\n"
             "C:\\CUSTOM~1\\AÑO199~1\\VENTAS~1.DBF\n"
             "C:\\S╟O\\\n"
             "C:\\S╟O\\CLIENTES.DBF\n"
             "C:\\S╟O\\RELATα~1.DBF\n"},
        });
}

TEST(Names, CodePage866ListingOfADbaseDisk)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    scratch where("names-866");
    const std::string image = fixture_image(where, "dbase_866");
    ASSERT_FALSE(image.empty());
    // The extensions are given in lower case here and must still find the disk's upper-case ones.
    // The root holds no table of its own: the paths listing shows just its line, and JSON gives it
    // an empty tables array instead of leaving it out.
    expect_listings(
        image, where,
        {
            {{"--codepage", "866", "--tables", "dbf,ndx", "--list=paths"},
             "C:\\\n"
             "C:\\ОТЧЁТЫ~1\\\n"
             "C:\\ОТЧЁТЫ~1\\ИТОГИ1~1.DBF\n"
             "C:\\ПРОДАЖИ\\\n"
             "C:\\ПРОДАЖИ\\КЛИЕНТЫ.DBF\n"
             "C:\\ПРОДАЖИ\\КЛИЕНТЫ.NDX\n"},
            {{"--codepage", "866", "--tables", "dbf,ndx", "--list", "--long-names"},
             "(root)\\\n"
             "├──Отчёты за год\n"
             "│     Итоги 1993.dbf\n"
             "└──ПРОДАЖИ\n"
             "      КЛИЕНТЫ.DBF\n"
             "      КЛИЕНТЫ.NDX\n"},
            {{"--codepage", "866", "--tables", "dbf,ndx", "--list=json"},
             R"({"drive":"C","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
             R"("total_sectors":2880},"directories":[{"path":"C:\\","level":0,"tables":[]},)"
             R"({"path":"C:\\ОТЧЁТЫ~1\\","long_name":"Отчёты за год","level":1,"size":0,"modified":"STAMP",)"
             R"("attr":16,"cluster":3,"tables":[{"name":"ИТОГИ1~1","ext":"DBF","long_name":"Итоги 1993.dbf",)"
             R"("size":20,"modified":"STAMP","attr":32,"cluster":6}]},{"path":"C:\\ПРОДАЖИ\\","level":1,"size":0,)"
             R"("modified":"STAMP","attr":16,"cluster":2,"tables":[{"name":"КЛИЕНТЫ","ext":"DBF","size":19,)"
             R"("modified":"STAMP","attr":32,"cluster":4},{"name":"КЛИЕНТЫ","ext":"NDX","size":19,"modified":"STAMP",)"
             R"("attr":32,"cluster":5}]}]})"
             "\n"},
        });
}

// Names that mtools wrote in lower case as Windows NT does: 8.3 entries
// with the lower-case flags and no long-name slots. The listings with long
// names and JSON show them in lower case, the plain listing and the screen
// keep the 8.3 names; a right-to-left override in a long name shows as U+FFFD.
TEST(Names, LowerCaseNamesAsWindowsShowsThem)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    scratch where("names-lower");
    const std::string image = fixture_image(where, "lower_case");
    ASSERT_FALSE(image.empty());
    expect_listings(image, where,
                    {
                        {{"--list=paths", "--long-names", "--tables", "*"},
                         "C:\\\n"
                         "C:\\a\uFFFDgnp.db\n"
                         "C:\\data.db\n"
                         "C:\\lowbase.DB\n"
                         "C:\\Mixed.Db\n"
                         "C:\\UPPER.DB\n"
                         "C:\\readme.txt\n"
                         "C:\\stock\\\n"
                         "C:\\stock\\items.db\n"},
                        {{"--list=paths"},
                         "C:\\\n"
                         "C:\\A_GNP.DB\n"
                         "C:\\DATA.DB\n"
                         "C:\\LOWBASE.DB\n"
                         "C:\\MIXED.DB\n"
                         "C:\\UPPER.DB\n"
                         "C:\\STOCK\\\n"
                         "C:\\STOCK\\ITEMS.DB\n"},
                        {{"--list=json"},
                         R"({"drive":"C","volume":{"bytes_per_sector":512,"sectors_per_cluster":1,"fat_bits":12,)"
                         R"("total_sectors":2880},"directories":[{"path":"C:\\","level":0,"tables":[)"
                         R"({"name":"A_GNP","ext":"DB","long_name":"a)" "\uFFFD" R"(gnp.db",)"
                         R"("size":11,"modified":"STAMP","attr":32,"cluster":8},)"
                         R"({"name":"DATA","ext":"DB","long_name":"data.db","size":8,"modified":"STAMP","attr":32,"cluster":4},)"
                         R"({"name":"LOWBASE","ext":"DB","long_name":"lowbase.DB","size":11,"modified":"STAMP","attr":32,)"
                         R"("cluster":5},)"
                         R"({"name":"MIXED","ext":"DB","long_name":"Mixed.Db","size":9,"modified":"STAMP","attr":32,"cluster":6},)"
                         R"({"name":"UPPER","ext":"DB","size":9,"modified":"STAMP","attr":32,"cluster":7}]},)"
                         R"({"path":"C:\\STOCK\\","long_name":"stock","level":1,"size":0,"modified":"STAMP","attr":16,)"
                         R"("cluster":2,"tables":[)"
                         R"({"name":"ITEMS","ext":"DB","long_name":"items.db","size":9,"modified":"STAMP","attr":32,"cluster":9}]}]})"
                         "\n"},
                    });
    // The catalog's paths and an extraction's host files take the same names.
    const auto catalogued = run_dbtree({"--catalog=csv", "--long-names", "--tables", "*", "-d", "C=" + image}, where);
    EXPECT_EQ(catalogued.status, 0) << catalogued.err;
    std::vector<std::string> catalog_paths;
    std::istringstream rows(catalogued.out);
    std::string header;
    // The first row holds the column titles and is dropped.
    std::getline(rows, header);
    // A row starts with the drive letter, a comma and the path. In "C,\data.db," the next comma is
    // at 10, so 10 - 2 = 8 characters from position 2 give "\data.db". This holds because none of
    // the fixture's names has a comma in it.
    for (std::string row; std::getline(rows, row);)
        catalog_paths.push_back(row.substr(2, row.find(',', 2) - 2));  // after "C,"
    // The catalog has a row for each file and none for a directory: stock shows up only within the
    // path of items.db.
    EXPECT_EQ(catalog_paths, (std::vector<std::string>{"\\a\uFFFDgnp.db", "\\data.db", "\\lowbase.DB", "\\Mixed.Db",
                                                       "\\UPPER.DB", "\\readme.txt", "\\stock\\items.db"}));
    const auto extracted =
        run_dbtree({"--extract", (where / "out").string(), "--long-names", "--tables", "*", "-d", "C=" + image}, where);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    std::vector<std::string> host_paths;
    // Directories come out of the iterator too, so C and C/stock are expected beside the files.
    for (const auto& item : std::filesystem::recursive_directory_iterator(where / "out"))
        host_paths.push_back(item.path().lexically_relative(where / "out").string());
    // The iterator gives entries in no set order. Sorting by bytes puts upper case first, so
    // Mixed.Db and UPPER.DB stand before data.db.
    std::sort(host_paths.begin(), host_paths.end());
    EXPECT_EQ(host_paths, (std::vector<std::string>{"C", "C/Mixed.Db", "C/UPPER.DB", "C/a\uFFFDgnp.db", "C/data.db",
                                                    "C/lowbase.DB", "C/readme.txt", "C/stock", "C/stock/items.db"}));

    const std::string dump = (where / "dump").string();
    // Esc leaves the browser at once, with status 1, and the dump keeps what the screen showed.
    const auto browsed = run_dbtree({"--keys", "Esc", "--dump-screen", dump, "-d", "C=" + image}, where);
    EXPECT_EQ(browsed.status, 1) << browsed.err;
    const std::string screen = read_text(dump);
    // One screen row holds the tree's STOCK and, beside it, the root's DATA.DB with its name
    // padded to eight places.
    EXPECT_NE(screen.find(" └──STOCK                         DATA    .DB"), std::string::npos) << screen;
    // The search minds case, so this proves that the lower-case form is nowhere on the screen.
    EXPECT_EQ(screen.find("data"), std::string::npos) << screen;
}

// What a user of a code page 850 disk does with the paths: every table the
// listing names, by its 8.3 path or its long one, is found by mtools set to
// the same code page.
TEST(Names, ListedPathsCopyOutWithMtools)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "mtype");
    scratch where("names-mtools");
    const std::string image = fixture_image(where, "dbase_850");
    ASSERT_FALSE(image.empty());
    // mtools turns the names it is given into the disk's bytes through this code page. It has to
    // be the one dbtree is given, or the accented names wouldn't be found.
    ASSERT_TRUE(write_file(where / "mtoolsrc", std::string_view("default_codepage=850\n")));
    for (const bool long_names : {false, true}) {
        SCOPED_TRACE(long_names ? "long names" : "8.3 names");
        std::vector<std::string> args = {"--codepage",   "850", "--tables",  "DBF,NDX",
                                         "--list=paths", "-d",  "C=" + image};
        if (long_names)
            args.push_back("--long-names");
        const auto listed = run_dbtree(args, where);
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Counted so that an empty listing, or one with directories alone, can't pass without a
        // single file tried.
        int tables = 0;
        // Walks the listing line by line. The next start is end + 1, which relies on the last line
        // ending in a newline like the others.
        for (size_t start = 0; start < listed.out.size();) {
            const size_t end = listed.out.find('\n', start);
            // "C:\SÃO\CLIENTES.DBF" becomes "\SÃO\CLIENTES.DBF": two characters are skipped at the
            // front, so the length is two less as well.
            std::string path = listed.out.substr(start + 2, end - start - 2);  // without "C:"
            start = end + 1;
            // In this listing a directory's line ends in a backslash, and mtype has nothing to
            // print for it.
            if (path.ends_with("\\"))
                continue;
            // mtools takes forward slashes, and "::" in front of the path means the image given
            // with -i.
            std::replace(path.begin(), path.end(), '\\', '/');
            // The UTF-8 locale makes mtype read the path's letters as dbtree printed them,
            // MTOOLSRC points it to the code page written above, and MTOOLS_SKIP_CHECK turns off
            // mtools' own checks of the volume. Quoting keeps the blanks in long names, such as
            // "Customer Records", within one argument.
            const auto typed =
                run_shell("MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 MTOOLSRC=" + shell_quote((where / "mtoolsrc").string()) +
                              " mtype -i " + shell_quote(image) + " " + shell_quote("::" + path),
                          where);
            EXPECT_EQ(typed.status, 0) << path << ": " << typed.err;
            // The fixture's tables all have bytes in them, so empty output would mean that the
            // wrong thing was opened.
            EXPECT_FALSE(typed.out.empty()) << path;
            ++tables;
        }
        // COMPANY, ORDERS~1, VENTAS~1, CLIENTES and RELATÓ~1 as DBF, and ORDERS and CLIENTES as
        // NDX. Both rounds must reach the same seven.
        EXPECT_EQ(tables, 7);
    }
}

// The screen, its dump, and both files Enter leaves show the code page's
// letters; the name's bytes, and so the directory made current, are the disk's.
TEST(Names, TheBrowserShowsAndPicksNamesThroughTheCodePage)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS);
    scratch where("names-browse");
    const std::string image = fixture_image(where, "dbase_850");
    ASSERT_FALSE(image.empty());
    // The bar starts on the root, and three times Down passes CUSTOM~1 and AÑO199~1 to reach SÃO.
    // Enter then picks it, which ends the browser and writes both files.
    const auto result = run_dbtree({"--codepage", "850", "--tables", "DBF,NDX", "--keys", "Down,Down,Down,Enter",
                                    "--cwd-file", (where / "cwd").string(), "--pick-file", (where / "pick").string(),
                                    "--dump-screen", (where / "dump").string(), "-d", "C=" + image},
                                   where);
    // Status 1 is how the browser ends here, for Enter as for Esc, and not a sign of failure.
    EXPECT_EQ(result.status, 1) << result.err;
    // The directory is written without a backslash at its end, unlike in the paths listing.
    EXPECT_EQ(read_text(where / "cwd"), "C:\\SÃO\n");
    EXPECT_EQ(read_text(where / "pick"), "C:\\SÃO\n");
    const std::string dump = read_text(where / "dump");
    EXPECT_NE(dump.find(" └──SÃO      "), std::string::npos) << dump;
    // Tables of SÃO are on the screen only while the bar is on it, so this also shows that the
    // three Downs arrived.
    EXPECT_NE(dump.find("   RELATÓ~1.DBF   "), std::string::npos) << dump;
}

// The real terminal draws the same letters, and the tree's lines, through the code page.
TEST(Names, TheTerminalShowsTheCodePage)
{
    DBTREE_SKIP_WITHOUT_TOOLS(DBTREE_IMAGE_SCRIPT_TOOLS, "tmux");
    scratch where("names-tmux");
    const std::string image = fixture_image(where, "dbase_850");
    ASSERT_FALSE(image.empty());
    // The locale has to be a UTF-8 one for tmux to take the letters and lines whole. The binary
    // and the image path are quoted because the command passes through a shell.
    tmux_pane pane(where, shell_quote(DBTREE_BINARY) + " --codepage 850 --tables DBF,NDX -d C=" + shell_quote(image),
                   "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color");
    if (!pane.started())
        GTEST_SKIP() << "tmux couldn't start a session (no pseudo-terminals, or too long a socket path?)";
    // The program draws in its own time, so the test asks again until the tree's last line is
    // there. Once it is, the lines above it can be checked without waiting.
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("└──SÃO") != std::string::npos; })) << pane.capture();
    EXPECT_NE(pane.capture().find("│  └──AÑO199~1"), std::string::npos) << pane.capture();
    pane.keys("Down Down Down");
    // At the start the root's tables are shown. RELATÓ~1.DBF belongs to SÃO, so seeing it means
    // that the keys moved the bar there.
    ASSERT_TRUE(wait_until([&] { return pane.capture().find("RELATÓ~1.DBF") != std::string::npos; })) << pane.capture();
    pane.keys("Escape");
    // The status is read from the pane's text after the program has ended: 1 for Escape, as in the
    // runs without a terminal.
    EXPECT_TRUE(wait_until([&] { return pane.capture().find("exit-status 1") != std::string::npos; }))
        << pane.capture();
}

// Values of --codepage that dbtree turns down before it lists anything. No image is made or named,
// so the test needs none of the tools.
TEST(Names, CodePageRefusals)
{
    scratch where("names-refused");
    // The text in err is the beginning of the message and may stop short of its end.
    struct refusal_case {
        std::string value;
        std::string err;
    };
    // Two kinds of refusal. 999 and 932 are read as numbers but aren't among the code pages known,
    // and the message lists those. "cp850", the empty value and "8500" aren't taken as a code page
    // number at all and get the other message. The first case holds the whole list, so it has to
    // grow with any code page added; the second needs only the beginning.
    const refusal_case cases[] = {
        {"999",
         "dbtree: --codepage code page 999 is not one of 437, 737, 775, 850, 852, 855, 857, 858, 860, 861, "
         "862, 863, 865, 866, 869\n"},
        {"932", "dbtree: --codepage code page 932 is not one of "},
        {"cp850", "dbtree: --codepage takes a DOS code page number such as 850, not 'cp850'\n"},
        {"", "dbtree: --codepage takes a DOS code page number such as 850, not ''\n"},
        {"8500", "dbtree: --codepage takes a DOS code page number such as 850, not '8500'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto result = run_dbtree({"--codepage", c.value, "--list"}, where);
        // Status 2 marks a command line that can't be used, as against 1 from the browser.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Cuts the message to the length of the expected text, so a case can give just a
        // beginning.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    }
}

}  // namespace
