// Long-name chains: which count, and how their UTF-16 is decoded; and the
// 8.3 names that Windows NT's case flags show in lower case.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fat/directory_entries.hpp"
#include "fat/long_names.hpp"
#include "fatimage/fat_image.hpp"
#include "pc/cp437.hpp"

namespace {

using slot = std::array<uint8_t, 32>;

// The array bound of 12 is eleven name bytes and the literal's terminator, so a name not padded to
// 8 + 3 fails to compile. The terminator isn't copied, and every byte after the attribute stays 0,
// the case flags at 12 among them.
slot short_entry(const char (&field)[12], uint8_t attr = 0x20)
{
    slot s{};
    std::memcpy(s.data(), field, 11);
    s[11] = attr;
    return s;
}

// Gives the name slots alone, in disk order: the slot with the name's end comes first and the one
// with its beginning last. The short entry is passed for its checksum and must still be added with
// then().
std::vector<slot> chain_for(const std::u16string& name, const slot& entry)
{
    return long_name_slots(name, entry);
}

// Lays the slots end to end as a directory holds them, so an index into the vector is also the
// slot number the finders report.
std::vector<uint8_t> bytes_of(const std::vector<slot>& slots)
{
    std::vector<uint8_t> bytes;
    for (const slot& s : slots)
        bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.resize(bytes.size() + 32, 0);  // the free slot that ends the directory
    return bytes;
}

// Takes the slots by value, so one chain can be extended in many rows without changing for the
// next.
std::vector<slot> then(std::vector<slot> slots, const slot& last)
{
    slots.push_back(last);
    return slots;
}

TEST(LongNames, ChecksumOfTheShortName)
{
    // As mtools wrote it into the slots of "Customer Records".
    EXPECT_EQ(short_name_checksum(short_entry("CUSTOM~1   ").data()), 0x51);
}

// Each spoiled chain differs from a good one in a single respect, so a row that fails names the
// check that broke. A spoiled chain must give no name at all, not the part that is still readable.
TEST(LongNames, WholeChainsOnly)
{
    const slot records = short_entry("CUSTOM~1   ", 0x10);
    const std::u16string name = u"Customer Records";  // 16 units: two slots
    const std::vector<slot> good = chain_for(name, records);
    ASSERT_EQ(good.size(), 2u);

    std::vector<slot> swapped = good;
    std::swap(swapped[0], swapped[1]);
    std::vector<slot> other_checksum = good;
    // Byte 13 of a name slot is the checksum of the short name. One bit flipped in one slot makes
    // it disagree with both the other slot and the short entry.
    other_checksum[1][13] ^= 1;
    std::vector<slot> no_last_mark = good;
    // The first byte was 0x40 | 2. The sequence number stays right and only the mark of the last
    // slot goes.
    no_last_mark[0][0] = 2;
    std::vector<slot> deleted_part = good;
    deleted_part[1][0] = 0xE5;
    std::vector<slot> sequence_too_high = chain_for(u"X", records);
    // The mark is kept, so only the number 21 is wrong: a chain has at most 20 slots of 13 units,
    // 260 in all, the length of the longest name below.
    sequence_too_high[0][0] = 0x40 | 21;
    std::vector<slot> not_a_name_slot = good;
    // Byte 12 is the slot's type, 0 in a name slot; the attribute still says long name.
    not_a_name_slot[1][12] = 1;

    // The number in found is the slot of the short entry, counted from 0, not that of the chain's
    // first slot: two name slots put the entry at 2.
    struct chain_case {
        const char* what;
        std::vector<slot> slots;
        std::vector<std::pair<uint32_t, std::string>> found;
    };
    // Slots that belong to no name still count. The orphan row lies as orphan 0, OTHER 1, the slot
    // of "b" 2 and its short entry 3, hence {3, "b"}. Thirteen units fill a slot exactly and leave
    // no room for a terminator, so the reader must also stop at the slot's end.
    const chain_case cases[] = {
        {"whole", then(good, records), {{2, "Customer Records"}}},
        {"the short entry renamed since", then(good, short_entry("CUSTOM~2   ", 0x10)), {}},
        {"the short entry deleted", then(good, short_entry("\xE5USTOM~1   ", 0x10)), {}},
        {"a volume label after it", then(good, short_entry("CUSTOM~1   ", 0x08)), {}},
        {"slots out of order", then(swapped, records), {}},
        {"a checksum that differs", then(other_checksum, records), {}},
        {"no slot marked last", then(no_last_mark, records), {}},
        {"a slot of it deleted", then(deleted_part, records), {}},
        {"a sequence number past 20", then(sequence_too_high, records), {}},
        {"a slot that isn't a name slot", then(not_a_name_slot, records), {}},
        {"a slot missing", then({good[0]}, records), {}},
        {"an orphan, then a short entry with a chain of its own",
         then(then(then(std::vector<slot>{good[1]}, short_entry("OTHER      ")), chain_for(u"b", records)[0]), records),
         {{3, "b"}}},
        {"a new chain after a broken one", then(then({good[1]}, chain_for(u"b", records)[0]), records), {{2, "b"}}},
        {"thirteen units, no end mark", then(chain_for(u"ABCDEFGHIJKLM", records), records), {{1, "ABCDEFGHIJKLM"}}},
        {"an empty name", then(chain_for(u"", records), records), {}},
        {"a name of twenty slots",
         then(chain_for(std::u16string(260, u'x'), records), records),
         {{20, std::string(260, 'x')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = bytes_of(c.slots);
        // Gathered into pairs so that one comparison covers count, order, slots and names.
        std::vector<std::pair<uint32_t, std::string>> found;
        for (const found_long_name& f : find_long_names(bytes, cp437_to_unicode))
            found.emplace_back(f.slot, f.name);
        EXPECT_EQ(found, c.found);
    }
}

TEST(LongNames, Utf16DecodedWithoutControlCodes)
{
    const slot entry = short_entry("NAME       ");
    struct decode_case {
        std::u16string units;
        const char* utf8;
    };
    const decode_case cases[] = {
        {u"Relatório.dbf", "Relatório.dbf"},
        {u"Отчёты", "Отчёты"},
        {u"\U0001F600.db", "\xF0\x9F\x98\x80.db"},         // a surrogate pair
        {std::u16string{0xD800, u'a'}, "\uFFFDa"},         // a high surrogate alone
        {std::u16string{u'a', 0xDC00}, "a\uFFFD"},         // a low one alone
        {std::u16string{u'a', 0x1B, 0x07, 0x7F}, "a←•⌂"},  // the PC's pictures
        {std::u16string{u'a', 0x85}, "a\uFFFD"},           // a C1 control code
        {u"\u202Etxt.exe", "\uFFFDtxt.exe"},             // a right-to-left override
        {u"a\u2067b\u2069\u200Fc\u061C", "a\uFFFDb\uFFFD\uFFFDc\uFFFD"},  // isolates, marks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::vector<uint8_t> bytes = bytes_of(then(chain_for(c.units, entry), entry));
        const std::vector<found_long_name> found = find_long_names(bytes, cp437_to_unicode);
        // Must hold before found[0] is read; a replaced character must not cost the whole name.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.utf8);
    }
}

TEST(LongNames, TheScanStopsAtTheFreeSlot)
{
    const slot entry = short_entry("NAME       ");
    // A single free slot and nothing else. The chain appended after it is whole and would be found
    // if the scan went on.
    std::vector<uint8_t> bytes = bytes_of({});
    const std::vector<uint8_t> after = bytes_of(then(chain_for(u"hidden", entry), entry));
    bytes.insert(bytes.end(), after.begin(), after.end());
    EXPECT_TRUE(find_long_names(bytes, cp437_to_unicode).empty());
}

// Flag 0x08 lowers the base name and 0x10 the extension, each without the other; 0x18 is both.
TEST(CaseFlags, TheFlaggedPartsOfAnEightThreeNameInLowerCase)
{
    struct case_row {
        const char (&field)[12];
        uint8_t flags;
        const char* shown;
    };
    const case_row rows[] = {
        {"README  TXT", 0x18, "readme.txt"},
        {"README  TXT", 0x08, "readme.TXT"},
        {"README  TXT", 0x10, "README.txt"},
        {"STOCK      ", 0x18, "stock"},
        {"A-1~\x80   DB ", 0x18, "a-1~\x80.db"},  // only A to Z change, not a code page's letters
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        slot entry = short_entry(row.field);
        entry[12] = row.flags;
        EXPECT_EQ(entry_name_in_case(entry.data(), row.flags), row.shown);
    }

    // Found among the slots: not on labels, deleted entries or long-name slots, nor past the free slot.
    slot flagged = short_entry("DATA    DB ");
    flagged[12] = 0x18 | 0x04;  // a bit besides the two flags is dropped
    slot label = short_entry("LABEL      ", 0x08);
    label[12] = 0x18;
    // Copied after the flags were set, so the 0xE5 alone is what keeps it out.
    slot deleted = flagged;
    deleted[0] = 0xE5;
    slot plain = short_entry("PLAIN   DB ");
    const std::vector<uint8_t> bytes = bytes_of({plain, label, deleted, flagged});
    const std::vector<flagged_short_name> found = find_case_flags(bytes);
    ASSERT_EQ(found.size(), 1u);
    // Counted over all the slots, skipped ones too: plain 0, label 1, deleted 2, flagged 3.
    EXPECT_EQ(found[0].slot, 3u);
    EXPECT_EQ(found[0].flags, 0x18);
}

// A chain and its short entry as a deletion leaves them: every first byte 0xE5.
std::vector<slot> deleted(std::vector<slot> slots)
{
    // In a name slot this wipes the sequence number and the last mark, in the short entry the
    // first letter of the name. The other 31 bytes stay, the checksum at 13 included.
    for (slot& s : slots)
        s[0] = 0xE5;
    return slots;
}

TEST(LongNames, ADeletedEntryGetsItsFirstLetterBackFromItsChain)
{
    const slot ledger = short_entry("LEDGER~1DB ");
    const slot dotted = short_entry("HIDDEN~1DB ");
    const slot other = short_entry("OTHER   DB ");
    struct deleted_case {
        const char* what;
        std::vector<slot> slots;  // the short entry last
        uint8_t first_byte;       // 0: no name found
        std::string name;
    };
    // 21 units: the first 13 in the slot beside the short entry, the other 8 in the slot before
    // it.
    const std::vector<slot> two_slots = chain_for(u"Ledger of the year.db", ledger);
    std::vector<slot> foreign = two_slots;
    // Index 0 holds the name's end. The slot with its beginning is still the ledger's own, so the
    // first letter can be had though the name can't.
    foreign[0] = chain_for(u"Other.db", other)[0];  // a slot of another entry's chain
    const deleted_case cases[] = {
        {"a chain of two slots", deleted(then(two_slots, ledger)), 'L', "Ledger of the year.db"},
        {"leading dots are not in the short name", deleted(then(chain_for(u".hidden.db", dotted), dotted)), 'H',
         ".hidden.db"},
        {"a name filling its one slot, its extension the short name's",
         deleted(then(chain_for(u"LedgerYear.db", ledger), ledger)), 'L', "LedgerYear.db"},
        {"the slot of the name's end taken by another entry: the letter, no name", deleted(then(foreign, ledger)),
         'L', ""},
        {"a long name whose first letter isn't the short name's",
         deleted(then(chain_for(u"Ledger.db", ledger), other)), 0, ""},
        {"a live chain", then(chain_for(u"Ledger.db", ledger), deleted({ledger})[0]), 0, ""},
        {"no chain", deleted({other}), 0, ""},
    };
    for (const deleted_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = bytes_of(c.slots);
        // The finder is given the slot of the short entry, the last of the row. The free slot
        // bytes_of adds isn't in c.slots, so size - 1 is right.
        const auto found = find_deleted_long_name(bytes, static_cast<uint32_t>(c.slots.size() - 1), cp437_to_unicode);
        // Compared before the fields are looked at, so a missing result fails here and is never
        // dereferenced.
        EXPECT_EQ(found.has_value(), c.first_byte != 0);
        if (found) {
            EXPECT_EQ(found->first_byte, c.first_byte);
            EXPECT_EQ(found->name, c.name);
        }
    }
}

}  // namespace
