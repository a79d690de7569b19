// The three settings and the host's command line.
#include <gtest/gtest.h>

#include "driver/command_line.hpp"
#include "driver/settings_args.hpp"

namespace {

TEST(ParseSetting, ReadsLikeAtoiReducedToSixteenBits)
{
    const std::pair<const char*, int16_t> cases[] = {
        {"25", 25}, {"0", 0},     {"abc", 0},    {"-", 0},      {"+", 0},
        {"", 0},    {"65536", 0}, {"65535", -1}, {"  40x", 40}, {"\t\n\v\f\r 7", 7},
        {"-5", -5}, {"+43", 43},  {"4 3", 4},    {"--5", 0},    {"99999999999", -6145},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parse_setting(text), value) << '"' << text << '"';
}

TEST(ParseSettings, ZeroOrMissingKeepsTheDefault)
{
    const auto parsed = [](std::vector<std::string> words) { return parse_settings(words); };
    settings s = parsed({});
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(25, 63, 31));
    s = parsed({"43"});
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(43, 63, 31));
    s = parsed({"0", "x", "112", "99"});  // a fourth changes nothing
    EXPECT_EQ(std::tie(s.screen_rows, s.normal_attr, s.select_attr), std::make_tuple(25, 63, 112));
}

TEST(ScreenSettings, RefusesRowsTheModelCannotShow)
{
    pc_machine pc;
    const std::pair<int16_t, bool> cases[] = {{7, false},  {8, true},    {25, true},
                                              {204, true}, {205, false}, {-5, false}};
    for (const auto& [rows, fits] : cases) {
        SCOPED_TRACE(rows);
        settings s;
        s.screen_rows = rows;
        EXPECT_EQ(screen_settings_error(pc, s).empty(), fits);
    }
    pc.video_columns = 40;
    EXPECT_EQ(screen_settings_error(pc, settings{}), "the screen needs at least 76 columns (it has 40)");
}

command_line parse(std::vector<std::string> words)
{
    return parse_command_line(words);
}

TEST(CommandLine, OptionsAndSettings)
{
    const command_line line = parse({"-d", "c=floppy.img", "--drive=D=disk.img@@32256", "-sD", "--keys", "Down,Enter",
                                     "--dump-screen", "out.txt", "--cwd-file=cwd", "-5", "30", "--", "--7"});
    EXPECT_EQ(line.error, "");
    ASSERT_EQ(line.drives.size(), 2u);
    EXPECT_EQ(line.drives[0].drive, 2);
    EXPECT_EQ(line.drives[0].source, "floppy.img");
    EXPECT_EQ(line.drives[1].drive, 3);
    EXPECT_EQ(line.drives[1].source, "disk.img@@32256");
    EXPECT_EQ(line.start_drive, 3);
    EXPECT_EQ(line.keys, "Down,Enter");
    EXPECT_EQ(line.dump_screen, "out.txt");
    EXPECT_EQ(line.cwd_file, "cwd");
    EXPECT_EQ(line.numbers, (std::vector<std::string>{"-5", "30", "--7"}));
}

TEST(CommandLine, ListFormats)
{
    EXPECT_EQ(parse({"--list"}).listing, list_format::tree);
    EXPECT_EQ(parse({"--list=paths"}).listing, list_format::paths);
    EXPECT_EQ(parse({"--list=json"}).listing, list_format::json);
    EXPECT_EQ(parse({"--list=xml"}).error, "--list takes tree, paths or json, not 'xml'");
}

TEST(CommandLine, ErrorsNameTheProblem)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--colour"}, "unknown option '--colour'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-d"}, "option '-d' needs a value"},
        {{"--drive", "C"}, "--drive takes L=SOURCE with a drive letter A-Z, not 'C'"},
        {{"--drive", "1=x.img"}, "--drive takes L=SOURCE with a drive letter A-Z, not '1=x.img'"},
        {{"--drive", "C="}, "--drive takes L=SOURCE with a drive letter A-Z, not 'C='"},
        {{"--start", "CD"}, "--start takes a drive letter A-Z, not 'CD'"},
        {{"--help=yes"}, "option '--help' takes no value"},
    };
    for (const auto& [words, error] : cases)
        EXPECT_EQ(parse(words).error, error) << words[0];
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

}  // namespace
