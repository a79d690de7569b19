// Pruning, order and the terminator of an entry list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatimage/fat_image.hpp"
#include "volume/entry_lists.hpp"

namespace {

using slot = std::array<uint8_t, 32>;

std::vector<uint8_t> arena_of(const std::vector<slot>& slots, size_t spare_slots = 2)
{
    std::vector<uint8_t> arena((slots.size() + spare_slots) * 32, 0);
    for (size_t i = 0; i < slots.size(); ++i)
        std::memcpy(arena.data() + i * 32, slots[i].data(), 32);
    return arena;
}

// The 11-byte fields of a finished list, terminator excluded.
std::vector<std::string> fields(const std::vector<uint8_t>& arena, uint32_t count)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i + 1 < count; ++i)
        names.emplace_back(reinterpret_cast<const char*>(arena.data() + i * 32), 11);
    return names;
}

struct prune_case {
    const char* field;
    uint8_t attr;
    bool retained;
};

TEST(PruneAndSort, RetainsDirectoriesAndTablesOnly)
{
    constexpr prune_case cases[] = {
        {"STOCK      ", 0x10, true},                                  // a directory, whatever its extension
        {"DATA    OLD", 0x10, true},    {"ITEMS   DB ", 0x20, true},  // a table
        {"LABEL   DB ", 0x08, false},                                 // a volume label is never a table
        {"LONGNM  DB ", 0x0F, false},                                 // nor is a long-name slot
        {"HIDDEN  DB ", 0x12, true},                                  // a hidden table is a table
        {"ARCHIVE    ", 0x30, true},                                  // the directory bit with the archive,
        {"SYSDIR     ", 0x17, true},   // read-only, hidden and system bits is a directory
        {"LABELDIR   ", 0x18, false},  // with the label bit it is none
        {"ODD        ", 0x50, false},  // nor with a reserved bit
        {"ITEMS   db ", 0x20, false},  // lower case extension
        {"ITEMS   DBF", 0x20, false},   {"README  TXT", 0x20, false},    {".          ", 0x10, false},
        {"..         ", 0x10, false},   {"\xE5OLD       ", 0x10, false},  // deleted
        {"\x05SIGMA  DB ", 0x20, true},                                   // 0x05 stands for a leading 0xE5: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<uint8_t> arena = arena_of({make_raw_entry(c.field, c.attr)});
        uint32_t count = 0;
        prune_and_sort(arena, 0, 32, count);
        EXPECT_EQ(count, c.retained ? 2u : 1u);
    }
}

TEST(PruneAndSort, TheTableTypesDecideWhichFilesStay)
{
    table_types dbase{.count = 2};
    dbase.extensions[0] = {'D', 'B', 'F'};
    dbase.extensions[1] = {'N', 'D', 'X'};
    const table_types every_file{.every_file = true, .count = 0};
    struct types_case {
        const char* field;
        uint8_t attr;
        bool with_dbase;
        bool with_every_file;
    };
    constexpr types_case cases[] = {
        {"CLIENTS DBF", 0x20, true, true},   {"CLIENTS NDX", 0x07, true, true},    // whatever its other bits
        {"CLIENTS DB ", 0x20, false, true},  {"CLIENTS dbf", 0x20, false, true},   // the stored bytes compare exactly
        {"LABEL   DBF", 0x08, false, false},                                       // a volume label is never a table
        {"README     ", 0x00, false, true},  {"AB         ", 0x0F, false, false},  // a long-name slot
        {"SYSDIR     ", 0x11, true, true},                                         // a directory with its read-only bit
        {"STOCK      ", 0x10, true, true},   {"\xE5OLD    DBF", 0x20, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        for (const auto& [tables, retained] : {std::pair{dbase, c.with_dbase}, {every_file, c.with_every_file}}) {
            std::vector<uint8_t> arena = arena_of({make_raw_entry(c.field, c.attr)});
            uint32_t count = 0;
            prune_and_sort(arena, 0, 32, count, tables);
            EXPECT_EQ(count, retained ? 2u : 1u) << (tables.every_file ? "every file" : "DBF, NDX");
        }
    }
}

TEST(PruneAndSort, SortsDirectoriesFirstThenTablesByExtensionThenName)
{
    std::vector<uint8_t> arena = arena_of({
        make_raw_entry("ZETA    DB ", 0x20),
        make_raw_entry("TMP      X ", 0x10),
        make_raw_entry("abc        ", 0x10),
        make_raw_entry("AB       DB", 0x20),
        make_raw_entry("ALPHA   DB ", 0x20),
        make_raw_entry("\x81"
                       "BC     DB ",
                       0x20),
        make_raw_entry("NOTES   TXT", 0x20),
        make_raw_entry("ABD        ", 0x10),
        make_raw_entry("AB         ", 0x10),
    });
    uint32_t count = 0;
    const uint32_t behind = prune_and_sort(arena, 0, static_cast<uint32_t>(arena.size() - 64), count);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(behind, 8u * 32);
    // AB before abc (a space is below every letter), names compared without case,
    // a one-letter extension after every directory without one; bytes from 0x80 by value.
    const std::vector<std::string> expected = {"AB         ",
                                               "abc        ",
                                               "ABD        ",
                                               "TMP      X ",
                                               "ALPHA   DB ",
                                               "ZETA    DB ",
                                               "\x81"
                                               "BC     DB "};
    EXPECT_EQ(fields(arena, count), expected);
    EXPECT_EQ(std::memcmp(arena.data() + 7 * 32, list_terminator.data(), 32), 0);
}

TEST(PruneAndSort, StopsAtTheFirstFreeSlotButNotAtDeletedOnes)
{
    std::vector<uint8_t> arena = arena_of({
        make_raw_entry("\xE5GONE   DB ", 0x20),
        make_raw_entry("KEPT    DB ", 0x20),
        slot{},  // the end of the directory
        make_raw_entry("LOST    DB ", 0x20),
    });
    uint32_t count = 0;
    prune_and_sort(arena, 0, 4 * 32, count);
    EXPECT_EQ(fields(arena, count), std::vector<std::string>{"KEPT    DB "});
    // Nothing pruned from a directory ending in a free slot: the terminator takes that slot.
    std::vector<uint8_t> full = arena_of({make_raw_entry("A       DB ", 0x20), slot{}});
    prune_and_sort(full, 0, 2 * 32, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(full[32 + entry_field::attr], terminator_attr);
}

TEST(PruneAndSort, DirectoryWithNoFreeSlotIsBoundedByWhatWasRead)
{
    // Every slot in use; behind the data lies a stale table that must not be taken.
    std::vector<uint8_t> arena = arena_of({make_raw_entry("B       DB ", 0x20), make_raw_entry("A       DB ", 0x20),
                                           make_raw_entry("STALE   DB ", 0x20)});
    uint32_t count = 0;
    const uint32_t behind = prune_and_sort(arena, 0, 2 * 32, count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(behind, 3u * 32);
    EXPECT_EQ(fields(arena, count), (std::vector<std::string>{"A       DB ", "B       DB "}));
    EXPECT_EQ(arena[2 * 32 + entry_field::attr], terminator_attr);
}

TEST(PruneAndSort, DotEntriesAloneGiveTheTerminatorAlone)
{
    std::vector<uint8_t> arena = arena_of({make_raw_entry(".          ", 0x10), make_raw_entry("..         ", 0x10)});
    uint32_t count = 0;
    const uint32_t behind = prune_and_sort(arena, 0, 2 * 32, count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(behind, 32u);
    EXPECT_EQ(std::memcmp(arena.data(), list_terminator.data(), 32), 0);
}

TEST(PruneAndSort, ComparesTheExtensionFirstAndEveryByteOfTheName)
{
    std::vector<uint8_t> arena = arena_of({
        make_raw_entry("AAA     ABD", 0x10),
        make_raw_entry(std::string_view("A\1B     DB ", 11), 0x20),
        make_raw_entry("ZZZ     ABC", 0x10),
        make_raw_entry(std::string_view("A\0B     DB ", 11), 0x20),
    });
    uint32_t count = 0;
    prune_and_sort(arena, 0, 4 * 32, count);
    // A NUL in a name doesn't end the comparison.
    EXPECT_EQ(fields(arena, count),
              (std::vector<std::string>{"ZZZ     ABC", "AAA     ABD", std::string("A\0B     DB ", 11),
                                        std::string("A\1B     DB ", 11)}));
}

}  // namespace
