// The three settings and the host's command line.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/command_line.hpp"
#include "driver/settings_args.hpp"

namespace {

// A setting is read as a leading run of blanks, one optional sign and then digits, stopping at the
// first other character. Text with no digits in that place gives 0, which parse_settings then
// takes as "not given".
TEST(ParseSetting, ReadsLikeAtoiReducedToSixteenBits)
{
    // The large numbers show that the value wraps instead of being clamped. 65536 is 0x10000,
    // whose low 16 bits are 0, and 65535 is 0xFFFF, which is -1 as int16_t. 99999999999 ends in
    // 0xE7FF, or 59391, and 59391 - 65536 = -6145. Clamping to a 32-bit maximum first would have
    // given -1 there. "--5" is 0 because only one sign is taken.
    const std::pair<const char*, int16_t> cases[] = {
        {"25", 25}, {"0", 0},     {"abc", 0},    {"-", 0},      {"+", 0},
        {"", 0},    {"65536", 0}, {"65535", -1}, {"  40x", 40}, {"\t\n\v\f\r 7", 7},
        {"-5", -5}, {"+43", 43},  {"4 3", 4},    {"--5", 0},    {"99999999999", -6145},
    };
    // The text is quoted in the failure message so that blanks and the empty string can be seen.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parse_setting(text), value) << '"' << text << '"';
}

// Words are matched to settings by position: rows, then the normal attribute, then the selected
// one. To give only the third, a caller fills the first two places with words that read as 0.
TEST(ParseSettings, ZeroOrMissingKeepsTheDefault)
{
    // The vector parameter lets each case be written as a braced list and keeps the words alive
    // for the whole call.
    const auto parsed = [](std::vector<std::string> words) { return parse_settings(words); };
    settings s = parsed({});
    // All three settings are compared at once, so a word that lands in the wrong one fails as well
    // as a wrong value.
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(25, 63, 31));
    s = parsed({"43"});
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(43, 63, 31));
    // "0" and "x" both read as 0, so rows stay 25 and the normal attribute 63, while "112" still
    // reaches the third place.
    s = parsed({"0", "x", "112", "99"});  // a fourth changes nothing
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(25, 63, 112));
}

// The accepted heights run from 8 to 204, both included. The check gives back a result with fits()
// and the words of the refusal, and these tests need no screen to be drawn.
TEST(ScreenSettings, RefusesRowsTheModelCannotShow)
{
    pc_machine pc;
    // The pairs sit on both sides of each limit, 7 and 8, then 204 and 205. Negative rows are
    // possible input, since parse_setting turns "-5" into -5.
    const std::pair<int16_t, bool> cases[] = {{7, false},  {8, true},    {25, true},
                                              {204, true}, {205, false}, {-5, false}};
    for (const auto& [rows, fits] : cases) {
        SCOPED_TRACE(rows);
        settings s;
        s.screen_rows = rows;
        EXPECT_EQ(check_screen_settings(pc, s).fits(), fits);
    }
    // The width is narrowed only after the loop, because the row cases share this machine and need
    // its default width. The default settings have 25 rows, a height accepted above, so the
    // refusal here can only come from the 40 columns.
    pc.video_columns = 40;
    EXPECT_EQ(check_screen_settings(pc, settings{}).words, "the screen needs at least 76 columns (it has 40)");
}

// The words start with the first argument, with no program name before them. They are a local copy
// that is gone when this returns, so the result has to own the text it keeps and not point into
// them.
command_line_result parse(std::vector<std::string> words)
{
    return parse_command_line(words);
}

// One line per parsed field that differs from its default, in a fixed order.
std::string describe(const command_line_result& parsed)
{
    const command_line& line = parsed.line;
    std::string out;
    // Fields are joined by one space, with none in front, so a line of defaults only comes out as
    // the empty string. Values aren't escaped, and the expected strings must match them byte for
    // byte.
    const auto field = [&out](const std::string& text) { out += (out.empty() ? "" : " ") + text; };
    if (!line.numbers.empty()) {
        std::string numbers;
        // Each number is printed as the word that was typed, not as a value, and quoted so that
        // leading blanks such as in ' 7' show up.
        for (const std::string& number : line.numbers)
            numbers += (numbers.empty() ? "" : ",") + ("'" + number + "'");
        field("numbers=" + numbers);
    }
    // Disks keep the order they were given in. The quotes make an empty word visible as ''.
    if (!line.disks.empty()) {
        std::string disks;
        for (const std::string& disk : line.disks)
            disks += (disks.empty() ? "" : ",") + ("'" + disk + "'");
        field("disks=" + disks);
    }
    // The drive is stored counting from 0, so 2 prints as C. Mappings are printed one by one in
    // their stored order, which lets a case check that several --drive options add up and don't
    // replace each other.
    for (const drive_mapping& mapping : line.drives)
        field(std::string("drive=") + static_cast<char>('A' + mapping.drive) + ":" + mapping.source);
    // This asks whether a drive was given, not whether its number is nonzero: A is drive 0 and
    // must still be printed. The same kind of test on keys below lets "--keys=" show as keys='',
    // apart from no --keys at all.
    if (line.start_drive)
        field(std::string("start=") + static_cast<char>('A' + *line.start_drive));
    if (line.keys)
        field("keys='" + *line.keys + "'");
    if (line.dump_screen)
        field("dump=" + *line.dump_screen);
    if (line.cwd_file)
        field("cwd=" + *line.cwd_file);
    // The array is indexed by the enum's value, so its order has to follow that of list_format.
    // The empty first entry fills the slot of none, which the condition below skips. A new format
    // needs its name at the matching place, or later ones print wrongly. The catalog and colour
    // arrays further down work the same way.
    const char* const formats[] = {"", "tree", "paths", "json"};
    if (line.listing != list_format::none)
        field(std::string("list=") + formats[static_cast<int>(line.listing)]);
    if (line.long_names)
        field("long-names");
    if (line.all_drives)
        field("all-drives");
    if (line.deleted)
        field(line.deleted_all ? "deleted=all" : "deleted");
    // 437 is the default, so giving it outright prints nothing, just like leaving the option out.
    if (line.codepage != 437)
        field("codepage=" + std::to_string(line.codepage));
    // every_file is looked at first, and when it is set the list of extensions isn't printed.
    if (line.tables.every_file) {
        // The default is exactly one extension, DB, stored as three bytes with a blank at the end.
        // Both the count and the bytes are compared, so "DB,DBF" is printed although its first
        // entry is the default one.
        field("tables=*");
    } else if (line.tables.count != 1 || line.tables.extensions[0] != std::array<uint8_t, 3>{'D', 'B', ' '}) {
        std::string tables;
        // Only the first count entries are in use. All three bytes of each are printed, so the
        // padding is checked too: X shows as 'X  '.
        for (uint8_t k = 0; k < line.tables.count; ++k)
            tables += (k == 0 ? "'" : ",'") +
                std::string(line.tables.extensions[k].begin(), line.tables.extensions[k].end()) + "'";
        field("tables=" + tables);
    }
    if (line.drive_table != drives_format::none)
        field(line.drive_table == drives_format::json ? "drives=json" : "drives=text");
    if (line.extract)
        field("extract=" + *line.extract);
    for (const std::string& path : line.from_paths)
        field("from=" + path);
    for (const std::string& file : line.from_files)
        field("from-file=" + file);
    if (line.manifest)
        field("manifest=" + *line.manifest);
    const char* const catalogs[] = {"", "text", "csv", "json"};
    if (line.catalog != catalog_format::none)
        field(std::string("catalog=") + catalogs[static_cast<int>(line.catalog)]);
    // "auto" only keeps the later names in their slots. The automatic choice is the default and
    // isn't printed.
    const char* const colours[] = {"auto", "always", "never"};
    if (line.colours != colour_choice::automatic)
        field(std::string("color=") + colours[static_cast<int>(line.colours)]);
    if (line.mouse)
        field("mouse");
    if (line.help)
        field("help");
    if (line.version)
        field("version");
    // The error comes last and doesn't hide the fields before it. What had been parsed up to the
    // refusal is therefore part of what the cases check, as in "-hx", which gives "help
    // error=unknown option '-x'".
    if (!parsed.ok())
        field("error=" + parsed.words);
    return out;
}

using parse_case = std::pair<std::vector<std::string>, const char*>;

// The whole description is compared, so a case also fails when the parse sets a field that it
// shouldn't. An expected empty string means that every field printed by describe has its default
// and there is no error.
void expect_parses(std::span<const parse_case> cases)
{
    for (const auto& [words, expected] : cases) {
        std::string typed;
        for (const std::string& word : words)
            typed += "'" + word + "' ";
        // The trace shows the words one by one in quotes, so "-d" "C" can be told from "-d C" and
        // an empty word can be seen.
        SCOPED_TRACE(typed);
        EXPECT_EQ(describe(parse(words)), expected);
    }
}

// Every form the command line took before it was parsed from an option table;
// each must keep its meaning.
TEST(CommandLine, EveryEstablishedFormKeepsItsMeaning)
{
    // A required value is the next word whatever it looks like, so --keys takes "-5" and even
    // "--". An optional one must follow "=": in "--list paths" the second word is a disk. A short
    // option's value is the rest of its word, so "-d=C=x" has the value "=C=x". A mapping splits
    // at its first "=", which makes C=a=b drive C with source a=b. Repeated --start and --keys
    // keep the last value, while drives add up. Parsing stops at the first refusal.
    const parse_case cases[] = {
        {{}, ""},
        {{"43", "112", "31", "9"}, "numbers='43','112','31','9'"},
        // A word that isn't a number is a DISK: it used to be taken as a setting of 0.
        {{"-5", "  40x", "", "-", "abc"}, "numbers='-5' disks='  40x','','-','abc'"},
        {{"-5x"}, "error=unknown option '-5'"},  // no number, so an option
        {{"25", "--keys", "Esc", "63"}, "numbers='25','63' keys='Esc'"},
        {{"-5", "30", "--", "--7", "-d", "--help", "-7"}, "numbers='-5','30','-7' disks='--7','-d','--help'"},
        {{"--"}, ""},
        {{"-d", "c=floppy.img"}, "drive=C:floppy.img"},
        {{"-dC=x.img", "--drive", "d=y.img", "--drive=E=disk.img@@32256"},
         "drive=C:x.img drive=D:y.img drive=E:disk.img@@32256"},
        {{"-d", "C=a=b"}, "drive=C:a=b"},
        {{"-s", "D"}, "start=D"},
        {{"-sd"}, "start=D"},
        {{"--start", "e", "--start=F"}, "start=F"},
        {{"--keys", "Down,Enter"}, "keys='Down,Enter'"},
        {{"--keys=Down"}, "keys='Down'"},
        {{"--keys="}, "keys=''"},
        {{"--keys", "-5"}, "keys='-5'"},
        {{"--keys", "--"}, "keys='--'"},
        {{"--keys", "Up", "--keys", "Esc"}, "keys='Esc'"},
        {{"--dump-screen", "out.txt", "--cwd-file", "cwd"}, "dump=out.txt cwd=cwd"},
        {{"--dump-screen=out.txt", "--cwd-file=cwd"}, "dump=out.txt cwd=cwd"},
        {{"--list"}, "list=tree"},
        {{"--list=tree"}, "list=tree"},
        {{"--list=paths"}, "list=paths"},
        {{"--list=json"}, "list=json"},
        {{"--list", "paths"}, "disks='paths' list=tree"},
        {{"-h"}, "help"},
        {{"--help"}, "help"},
        {{"-V"}, "version"},
        {{"--version"}, "version"},
        {{"-d", "C=a.img", "-s", "C", "--keys", "Down,Enter", "--cwd-file", "cwd", "--dump-screen", "dump", "43"},
         "numbers='43' drive=C:a.img start=C keys='Down,Enter' dump=dump cwd=cwd"},
        {{"--colour"}, "error=unknown option '--colour'"},
        {{"--colour=red"}, "error=unknown option '--colour=red'"},
        {{"--5"}, "error=unknown option '--5'"},
        {{"--listx"}, "error=unknown option '--listx'"},
        {{"-x"}, "error=unknown option '-x'"},
        {{"-d"}, "error=option '-d' needs a value"},
        {{"--keys"}, "error=option '--keys' needs a value"},
        {{"43", "--drive"}, "numbers='43' error=option '--drive' needs a value"},
        {{"--drive", "C"}, "error=--drive takes L=SOURCE with a drive letter A-Z, not 'C'"},
        {{"--drive", "1=x.img"}, "error=--drive takes L=SOURCE with a drive letter A-Z, not '1=x.img'"},
        {{"--drive", "C="}, "error=--drive takes L=SOURCE with a drive letter A-Z, not 'C='"},
        {{"--drive="}, "error=--drive takes L=SOURCE with a drive letter A-Z, not ''"},
        {{"-d=C=x"}, "error=--drive takes L=SOURCE with a drive letter A-Z, not '=C=x'"},
        {{"--start", "CD"}, "error=--start takes a drive letter A-Z, not 'CD'"},
        {{"-s", "-5"}, "error=--start takes a drive letter A-Z, not '-5'"},
        {{"--start", "CD", "--drive", "C"}, "error=--start takes a drive letter A-Z, not 'CD'"},
        {{"--help=yes"}, "error=option '--help' takes no value"},
        {{"--version="}, "error=option '--version' takes no value"},
        {{"--list=xml"}, "error=--list takes tree, paths or json, not 'xml'"},
        {{"--list="}, "error=--list takes tree, paths or json, not ''"},
    };
    expect_parses(cases);
}

// What getopt_long adds: unique abbreviations, letters run together, and a
// clear word for an abbreviation of more than one option.
TEST(CommandLine, AbbreviationsAndShortOptionsRunTogether)
{
    // In "-sc" the rest of the word is the value, and its letter is raised to C. The result lists
    // start before help because describe has a fixed order, not because of the order typed. A
    // missing value is reported under the option as typed, '--ke', but an unwanted one under its
    // full name, '--help'.
    const parse_case cases[] = {
        {{"--dump=out", "--cwd", "cwd", "--ver"}, "dump=out cwd=cwd version"},
        {{"--li=json"}, "list=json"},
        {{"-hV", "-sc"}, "start=C help version"},
        {{"-hx"}, "help error=unknown option '-x'"},
        {{"-hd"}, "help error=option '-d' needs a value"},
        {{"--ke"}, "error=option '--ke' needs a value"},
        {{"--he=1"}, "error=option '--help' takes no value"},
        {{"--", "-h"}, "disks='-h'"},
    };
    expect_parses(cases);
    // Only the first candidate is pinned, so options listed after --drive can come and go without
    // breaking this test.
    EXPECT_TRUE(parse({"--d"}).words.starts_with("option '--d' is ambiguous: --drive, "));
}

// A refusal carries its kind beside its words, so a caller needn't read the words.
TEST(CommandLine, ARefusalSaysWhichKindItIs)
{
    // Each case needs at least one word, since the loop reads words[0]. The last one is a line
    // that is accepted, which checks that the kind stays none when nothing is refused.
    const struct {
        std::vector<std::string> words;
        command_line_problem problem;
    } cases[] = {
        {{"-x"}, command_line_problem::unknown_option},
        {{"--colour"}, command_line_problem::unknown_option},
        {{"--d"}, command_line_problem::ambiguous_option},
        {{"-hd"}, command_line_problem::missing_value},
        {{"--ke"}, command_line_problem::missing_value},
        {{"--he=1"}, command_line_problem::unwanted_value},
        {{"--list=xml"}, command_line_problem::bad_value},
        {{"--tables", "ABCD"}, command_line_problem::bad_value},
        {{"--list", "--drives"}, command_line_problem::modes_together},
        {{"--from", "\\STOCK"}, command_line_problem::outside_its_mode},
        {{"--list", "--dump-screen", "out"}, command_line_problem::outside_its_mode},
        {{"--list", "disk.img"}, command_line_problem::none},
    };
    for (const auto& c : cases) {
        // Three cases begin with "--list", so this trace alone can't tell them apart. The
        // refusal's words, printed on failure below, do that.
        SCOPED_TRACE(c.words[0]);
        const command_line_result parsed = parse(c.words);
        EXPECT_EQ(parsed.problem, c.problem) << parsed.words;
        // ok() and empty words have to agree in both directions, so a caller may test either one.
        EXPECT_EQ(parsed.ok(), parsed.words.empty());
    }
}

// DISK words, --disk and --drives: a word is a setting only when it is
// wholly a decimal number.
TEST(CommandLine, DisksAndTheDriveTable)
{
    // Numbers keep their blanks, as in ' -7', but a blank between sign and digits makes "- 5" a
    // disk. After --disk a word is a disk even if it is all digits, like 1993. Disks given with
    // --disk and as plain words go into one list in the order typed.
    const parse_case cases[] = {
        {{"disk.img"}, "disks='disk.img'"},
        {{"a.img", "43", "b.img", "112"}, "numbers='43','112' disks='a.img','b.img'"},
        {{"+5", " -7", "\t9", "+x", "0x20", "--", "- 5"}, "numbers='+5',' -7','\t9' disks='+x','0x20','- 5'"},
        {{"--disk", "1993", "--disk=-2.img", "c.img"}, "disks='1993','-2.img','c.img'"},
        {{"-d", "C=x.img", "disk.img"}, "disks='disk.img' drive=C:x.img"},
        {{"--drives"}, "drives=text"},
        {{"--drives=text", "disk.img"}, "disks='disk.img' drives=text"},
        {{"--drives=json"}, "drives=json"},
        {{"--drives=xml"}, "error=--drives takes text or json, not 'xml'"},
        {{"--disk"}, "error=option '--disk' needs a value"},
    };
    expect_parses(cases);
}

// A file name is never a setting: only a word that is wholly a decimal
// number (blanks around it, one sign, digits) is one, before "--" and after it.
TEST(CommandLine, AFileNameIsNeverASetting)
{
    // The form of the word decides, not its size: "065561" is a number here, and parse_setting
    // would later reduce it to 65561 - 65536 = 25. "--" only ends the options. After it "-5" is
    // still a setting, while "-5.img" can be given as a disk, where before it the dash would start
    // an option.
    const parse_case cases[] = {
        {{"30", " 7", "+43", "-5", "065561", "7 ", " +8\t"}, "numbers='30',' 7','+43','-5','065561','7 ',' +8\t'"},
        {{"2019-05-01.img"}, "disks='2019-05-01.img'"},
        {{"20.img", "30x", "1994.ima", "1e3", "12 34", "3.5", "0x1F"},
         "disks='20.img','30x','1994.ima','1e3','12 34','3.5','0x1F'"},
        {{"--", "2019-05-01.img", "20.img", "30x", "1994"}, "numbers='1994' disks='2019-05-01.img','20.img','30x'"},
        {{"--", "-5", "-5.img", "+", "--3"}, "numbers='-5' disks='-5.img','+','--3'"},
        {{"25", "2019-05-01.img", "63"}, "numbers='25','63' disks='2019-05-01.img'"},
        {{"--list=paths", "8.img"}, "disks='8.img' list=paths"},
        {{"--drives", "20.img", "43"}, "numbers='43' disks='20.img' drives=text"},
    };
    expect_parses(cases);
}

// A setting that also names a file is read as the setting, and said once,
// naming the setting and how to give the file.
TEST(CommandLine, ASettingThatNamesAFileIsSaidOnce)
{
    const std::vector<std::string> files = {"25", " 7", "31", "9", "it's"};
    // The question whether a file exists is passed in as a function, so this test needs no real
    // files.
    const auto names_file = [&files](const std::string& word) {
        return std::find(files.begin(), files.end(), word) != files.end();
    };
    // The place in the list picks the name in the note: first ROWS, second NORMAL_ATTR, third
    // SELECT_ATTR, and anything later is a setting that is ignored. The second "25" gets no note
    // because that word was already reported, and "40" gets none because no file has that name. In
    // the suggested command ' 7' is quoted, since its blank would be lost in a shell.
    const std::vector<std::string> numbers = {"25", " 7", "31", "25", "9", "40"};
    EXPECT_EQ(setting_file_notes(numbers, names_file),
              (std::vector<std::string>{
                  "'25' is read as ROWS; for the disk of that name use --disk 25",
                  "' 7' is read as NORMAL_ATTR; for the disk of that name use --disk ' 7'",
                  "'31' is read as SELECT_ATTR; for the disk of that name use --disk 31",
                  "'9' is read as a setting past SELECT_ATTR, which is ignored; for the disk of that name use --disk 9",
              }));
    EXPECT_TRUE(setting_file_notes(std::vector<std::string>{"40"}, names_file).empty());
}

TEST(CommandLine, ColourAndMouse)
{
    // --color must have a value and so takes the next word, unlike --list. --mouse takes none,
    // which leaves the 25 after it as a setting. A later --color=auto brings back the default, so
    // that case prints nothing.
    const parse_case cases[] = {
        {{"--color=never"}, "color=never"},
        {{"--color", "always", "43"}, "numbers='43' color=always"},
        {{"--color=never", "--color=auto"}, ""},  // the last one counts
        {{"--col=never", "--mo"}, "color=never mouse"},
        {{"--mouse", "25"}, "numbers='25' mouse"},
        {{"--color=red"}, "error=--color takes auto, always or never, not 'red'"},
        {{"--color="}, "error=--color takes auto, always or never, not ''"},
        {{"--color"}, "error=option '--color' needs a value"},
        {{"--mouse=on"}, "error=option '--mouse' takes no value"},
    };
    expect_parses(cases);
}

// The options that choose what a scan and a listing show.
TEST(CommandLine, WhatIsShownAndItsRefusals)
{
    // Extensions are raised to capitals and padded to three characters, and sixteen of them still
    // fit. A bad value stops the parse at once, so "--deleted=some --list" shows no list. Options
    // that don't go together are refused with all their fields still set, whatever their order:
    // "--catalog --list=json" and its reverse are the same clash, named as --list and --catalog.
    // --all-drives and --deleted need a listing, catalog or extraction, but --long-names may stand
    // alone.
    const parse_case cases[] = {
        {{"--tables", "DB"}, ""},
        {{"--tables=dbf,Ndx"}, "tables='DBF','NDX'"},
        {{"--tables", "X,$$$,~1"}, "tables='X  ','$$$','~1 '"},
        {{"--tables", "*"}, "tables=*"},
        {{"--tables", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
         "tables='1  ','2  ','3  ','4  ','5  ','6  ','7  ','8  ','9  ','10 ','11 ','12 ','13 ','14 ','15 ','16 '"},
        {{"--tables"}, "error=option '--tables' needs a value"},
        {{"--codepage", "850"}, "codepage=850"},
        {{"--list=paths", "--long-names"}, "list=paths long-names"},
        {{"--long"}, "long-names"},
        {{"--list=json", "--all-drives"}, "list=json all-drives"},
        {{"--all-drives", "--list"}, "list=tree all-drives"},
        {{"--list", "--deleted"}, "list=tree deleted"},
        {{"--catalog=json", "--deleted=all"}, "deleted=all catalog=json"},
        {{"--deleted=some", "--list"}, "error=--deleted takes no value or all, not 'some'"},
        {{"--deleted"}, "deleted error=--deleted goes with --list, --catalog or --extract"},
        {{"--all-drives"}, "all-drives error=--all-drives goes with --list, --catalog or --extract"},
        {{"--all-drives", "--drives"}, "all-drives drives=text error=--all-drives goes with --list, --catalog or --extract"},
        {{"--catalog"}, "catalog=text"},
        {{"--catalog=csv", "--all-drives", "--long-names"}, "long-names all-drives catalog=csv"},
        {{"--cat=json", "--tables", "DB,DBF,MDB"}, "tables='DB ','DBF','MDB' catalog=json"},
        {{"--catalog=xml"}, "error=--catalog takes text, csv or json, not 'xml'"},
        {{"--catalog="}, "error=--catalog takes text, csv or json, not ''"},
        {{"--catalog", "--list=json"}, "list=json catalog=text error=--list and --catalog can't be given together"},
        {{"--drives", "--catalog"}, "drives=text catalog=text error=--drives and --catalog can't be given together"},
        {{"--catalog", "--keys", "Esc", "--pick-file", "p"},
         "keys='Esc' catalog=text error=--pick-file goes with the browser, not --catalog"},
        // A listing and the drive table are runs of their own, with no screen to write.
        {{"--list", "--drives=json"}, "list=tree drives=json error=--list and --drives can't be given together"},
        {{"--list=paths", "--cwd-file", "c"}, "cwd=c list=paths error=--cwd-file goes with the browser, not --list"},
        {{"--dump-screen", "d", "--list"}, "dump=d list=tree error=--dump-screen goes with the browser, not --list"},
        {{"--drives", "--pick-file", "p"}, "drives=text error=--pick-file goes with the browser, not --drives"},
        // So is an extraction, which takes its own options.
        {{"--extract", "out", "--from", "C:\\STOCK", "--from", "SOUTH", "--from-file", "p", "--manifest", "-",
          "--all-drives"},
         "all-drives extract=out from=C:\\STOCK from=SOUTH from-file=p manifest=-"},
        {{"--extract", "o", "--list"}, "list=tree extract=o error=--list and --extract can't be given together"},
        {{"--drives", "--extract", "o"}, "drives=text extract=o error=--drives and --extract can't be given together"},
        {{"--extract", "o", "--cat"}, "extract=o catalog=text error=--catalog and --extract can't be given together"},
        {{"--extract", "o", "--pick-file", "p"}, "extract=o error=--pick-file goes with the browser, not --extract"},
        {{"--from", "X"}, "from=X error=--from goes with --extract"},
        {{"--from-file", "p"}, "from-file=p error=--from-file goes with --extract"},
        {{"--manifest", "m"}, "manifest=m error=--manifest goes with --extract"},
        {{"--extract"}, "error=option '--extract' needs a value"},
        {{"--long-names=yes"}, "error=option '--long-names' takes no value"},
        {{"--codepage=866", "--tables", "DBF"}, "codepage=866 tables='DBF'"},
        {{"--codepage", "001"}, "codepage=1"},  // the host says which numbers it has
        {{"--codepage", "437"}, ""},
        {{"--codepage", "cp850"}, "error=--codepage takes a DOS code page number such as 850, not 'cp850'"},
        {{"--codepage", "-850"}, "error=--codepage takes a DOS code page number such as 850, not '-850'"},
        {{"--codepage", "1000"}, "error=--codepage takes a DOS code page number such as 850, not '1000'"},
        {{"--codepage="}, "error=--codepage takes a DOS code page number such as 850, not ''"},
    };
    expect_parses(cases);
    // These are one extension too many, one character too many, empty items, characters that
    // aren't accepted, and a star that isn't alone. The last text is split in two because a hex
    // escape takes in every hex digit after it, and D and B are hex digits.
    for (const char* refused :
         {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "DBFX", "", "DB,", ",DB", "D B", ".DB", "DB,*", "**",
          "\xC7"
          "DB"}) {
        SCOPED_TRACE(refused);
        // The expected line is the error alone, so a refused list leaves the default tables in
        // place. The message repeats the text exactly as it was given.
        EXPECT_EQ(describe(parse({"--tables", refused})),
                  "error=--tables takes up to 16 extensions of 1 to 3 characters, separated by commas, or '*', not '" +
                      std::string(refused) + "'");
    }
}

// The scan lives in the C library; a parse that stopped inside "-xh" must
// leave nothing for the next one to read.
TEST(CommandLine, EachParseStartsAfresh)
{
    // The order of these four parses matters, as each refused one is followed by a good one. Here
    // the x is refused before the h is read, so a place kept inside that word would add help to
    // the next result.
    EXPECT_EQ(describe(parse({"-xh"})), "error=unknown option '-x'");
    EXPECT_EQ(describe(parse({"-5", "-V"})), "numbers='-5' version");
    // This one is refused after its last word was read. If the next parse went on from that place,
    // it would pass over the 7.
    EXPECT_EQ(describe(parse({"--keys"})), "error=option '--keys' needs a value");
    EXPECT_EQ(describe(parse({"7"})), "numbers='7'");
}

}  // namespace
