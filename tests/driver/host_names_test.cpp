// The names extracted files get on the host: safe forms and clashes.
#include "driver/host_names.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HostNames, HostileNamesGetSafeForms)
{
    const code_page page;
    const struct {
        const char* name;
        bool long_name;
        const char* safe;
        bool made_safe;
    } cases[] = {
        {"ITEMS.DB", false, "ITEMS.DB", false},
        {"A/B.DB", false, "A_B.DB", true},
        {"\x01\x1F\x7F.DB", false, "___.DB", true},
        {"\x82T\xE9.DB", false, "éTΘ.DB", false},  // the code page's letters
        {".", true, "_", true},
        {"..", true, "__", true},
        {"", true, "_", true},
        {"a/b\x01" "c\xC2\x85.db", true, "a_b_c_.db", true},  // NEL is a C1 control
        {"Relatório.dbf", true, "Relatório.dbf", false},
        {"...", true, "...", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A short name is bytes of the code page and comes back as UTF-8, so 0x82 turns into é
        // with made_safe still false. A long name is UTF-8 already.
        const host_name got = c.long_name ? host_long_name(c.name) : host_short_name(page, c.name);
        EXPECT_EQ(got.name, c.safe);
        EXPECT_EQ(got.made_safe, c.made_safe);
    }
}

TEST(HostNames, TooLongANameIsCutKeepingItsExtension)
{
    const std::string name = std::string(200, 'x') + "é" + std::string(100, 'y') + ".dbf";
    const host_name got = host_long_name(name);
    EXPECT_TRUE(got.made_safe);
    // The input is 200 + 2 + 100 + 4 = 306 bytes, é counting as two. The extension keeps its 4 and
    // the stem gives way: 200 + 2 + 34 + 4 = 240.
    EXPECT_EQ(got.name, std::string(200, 'x') + "é" + std::string(34, 'y') + ".dbf");
    EXPECT_EQ(got.name.size(), longest_host_name);
    // A cut never splits a character: 237 bytes would end inside the é.
    EXPECT_EQ(host_long_name(std::string(236, 'x') + "éé.db").name, std::string(236, 'x') + ".db");
}

TEST(HostNames, ClashesCaseAsideGetANumber)
{
    // One object takes all the cases, so their order matters: Items.DB gets ~3 because items~2.db
    // is taken by then, and ITEMS~2.DB clashes with that same name. A leading dot starts no
    // extension, so .PROFILE gets its number at the end.
    folder_names names;
    const struct {
        const char* name;
        const char* given;
    } cases[] = {
        {"ITEMS.DB", "ITEMS.DB"}, {"items.db", "items~2.db"}, {"Items.DB", "Items~3.DB"},
        {"ITEMS~2.DB", "ITEMS~2~2.DB"}, {"README", "README"}, {"readme", "readme~2"},
        {".profile", ".profile"}, {".PROFILE", ".PROFILE~2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool renamed = false;
        EXPECT_EQ(names.claim(c.name, renamed), c.given);
        EXPECT_EQ(renamed, std::string(c.name) != c.given);
    }
}

}  // namespace
