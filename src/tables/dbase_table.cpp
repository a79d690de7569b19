// dBASE and its kin. The version byte names the writer; its top bit, or a
// memo field, says a memo file belongs to the table: .FPT for the FoxPro
// family, .DBT for the others. Visual FoxPro keeps 263 bytes of database
// backlink after the 0x0D, inside the header length.
#include "tables/dbase_table.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "fat/dos_time.hpp"
#include "fat/little_endian.hpp"

namespace {

constexpr uint32_t max_fields = 255;
constexpr uint8_t structural_index_flag = 0x01;

struct version_kind {
    uint8_t version;
    const char* words;
    bool memo;     // the version byte itself says a memo file belongs to it
    bool foxpro;   // memo in .FPT, structural index in .CDX
    bool level7 = false;  // dBASE 7's longer header and descriptors
};
constexpr version_kind versions[] = {
    {0x02, "FoxBase", false, false},
    {0x03, "dBASE III", false, false},
    {0x04, "dBASE 7", false, false, true},
    {0x30, "Visual FoxPro", false, true},
    {0x31, "Visual FoxPro with autoincrement", false, true},
    {0x32, "Visual FoxPro with varchar", false, true},
    {0x43, "dBASE IV SQL table", false, false},
    {0x63, "dBASE IV SQL system file", false, false},
    {0x7B, "dBASE IV with memo", true, false},
    {0x83, "dBASE III with memo", true, false},
    {0x8B, "dBASE IV with memo", true, false},
    {0x8C, "dBASE 7 with memo", true, false, true},
    {0xCB, "dBASE IV SQL table with memo", true, false},
    {0xE5, "Clipper SMT memo", true, false},
    {0xF5, "FoxPro with memo", true, true},
    {0xFB, "FoxBase with memo", true, false},
};

// Where a version's field descriptors are and how each is laid out.
struct descriptor_layout {
    size_t first;  // the first descriptor's offset in the file
    size_t size;
    size_t name_bytes;
    size_t type;
    size_t length;
    size_t decimals;
};
constexpr descriptor_layout descriptors_before_7{dbase_field::descriptors,  dbase_descriptor::size,
                                                 dbase_descriptor::name_bytes, dbase_descriptor::type,
                                                 dbase_descriptor::length,   dbase_descriptor::decimals};
constexpr descriptor_layout descriptors_of_7{dbase7_field::descriptors,  dbase7_descriptor::size,
                                             dbase7_descriptor::name_bytes, dbase7_descriptor::type,
                                             dbase7_descriptor::length,   dbase7_descriptor::decimals};

// Each version byte's place in versions plus one, or 0 for none: every
// file's first byte is looked up, most of them none.
constexpr std::array<uint8_t, 256> version_places = [] {
    std::array<uint8_t, 256> places{};
    for (size_t place = std::size(versions); place-- > 0;)  // the first of a byte's kinds stands
        places[versions[place].version] = static_cast<uint8_t>(place + 1);
    return places;
}();

const version_kind* find_version(uint8_t version)
{
    const uint8_t place = version_places[version];
    return place == 0 ? nullptr : &versions[place - 1];
}

// Visual FoxPro's table of language drivers, which dBASE and Clipper share.
struct driver_page {
    uint8_t driver;
    uint16_t code_page;
};
constexpr driver_page driver_pages[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},  {0x0A, 850},
    {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},  {0x12, 850},
    {0x13, 932},   {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},  {0x19, 437},
    {0x1A, 850},   {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},  {0x23, 852},
    {0x24, 860},   {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},  {0x4E, 949},
    {0x4F, 950},   {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},  {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},  {0x6C, 863},
    {0x78, 950},   {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255}, {0x7E, 1256},
    {0x86, 737},   {0x87, 852},   {0x88, 857},   {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},
    {0xC9, 1251},  {0xCA, 1254},  {0xCB, 1253},  {0xCC, 1257},
};

// Writers disagree on the year: years since 1900 (126) or two digits (26).
uint32_t full_year(uint8_t stored)
{
    if (stored >= 100)
        return 1900u + stored;
    return stored < 80 ? 2000u + stored : 1900u + stored;
}

// Fields whose values live in the memo file. B is a double in Visual FoxPro,
// binary memo elsewhere.
bool is_memo_type(char type, bool foxpro)
{
    return type == 'M' || type == 'G' || type == 'P' || (type == 'B' && !foxpro);
}

}  // namespace

std::optional<uint16_t> language_driver_code_page(uint8_t driver)
{
    const auto found = std::ranges::find(driver_pages, driver, &driver_page::driver);
    if (found == std::end(driver_pages))
        return std::nullopt;
    return found->code_page;
}

bool looks_like_dbase_table(std::span<const uint8_t> bytes)
{
    if (bytes.size() < dbase_field::descriptors || !find_version(bytes[dbase_field::version]))
        return false;
    const uint8_t month = bytes[dbase_field::last_update + 1];
    const uint8_t day = bytes[dbase_field::last_update + 2];
    if (month == 0 && day == 0)
        return bytes[dbase_field::last_update] == 0;  // never updated
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

uint32_t dbase_header_bytes(std::span<const uint8_t> bytes)
{
    return bytes.size() < dbase_field::header_length + 2 ? 0 : load_le16(bytes.data(), dbase_field::header_length);
}

table_facts read_dbase_table(std::span<const uint8_t> bytes, uint64_t file_size)
{
    const uint8_t* header = bytes.data();
    const version_kind& kind = *find_version(header[dbase_field::version]);
    table_facts facts;
    facts.format = table_format::dbase;
    facts.variant = kind.words;
    facts.records = load_le32(header, dbase_field::records);
    facts.header_size = load_le16(header, dbase_field::header_length);
    facts.record_size = load_le16(header, dbase_field::record_length);
    facts.updated = iso_date(full_year(header[dbase_field::last_update]), header[dbase_field::last_update + 1],
                             header[dbase_field::last_update + 2]);
    facts.code_page = language_driver_code_page(header[dbase_field::language_driver]);
    facts.encrypted = header[dbase_field::encryption_flag] == 1;
    if (facts.encrypted)
        facts.note(note_kind::encrypted);
    if (header[dbase_field::table_flags] & structural_index_flag)
        facts.needs.push_back({{kind.foxpro ? "CDX" : "MDX"}, "structural index"});

    const uint64_t extent = *facts.header_size + uint64_t{*facts.records} * *facts.record_size;
    const bool header_in_file = *facts.header_size <= file_size;
    if (!header_in_file)
        facts.note(note_kind::header_unreadable, "a header of " + std::to_string(*facts.header_size) +
                                                     " bytes in a file of " + std::to_string(file_size));
    if (extent > file_size)
        facts.note(note_kind::truncated, std::to_string(file_size) + " bytes of " + std::to_string(extent));

    bool memo = kind.memo;
    if (header_in_file) {
        const std::span<const uint8_t> present = bytes.first(std::min<size_t>(bytes.size(), *facts.header_size));
        const descriptor_layout& layout = kind.level7 ? descriptors_of_7 : descriptors_before_7;
        size_t at = layout.first;
        uint32_t field_bytes = 1;  // the deletion flag
        while (at < present.size() && present[at] != dbase_descriptors_end) {
            if (at + layout.size > present.size() || facts.fields.size() == max_fields)
                break;
            const uint8_t* descriptor = present.data() + at;
            const uint8_t* name_end = std::find(descriptor, descriptor + layout.name_bytes, uint8_t{0});
            const char type = static_cast<char>(descriptor[layout.type]);
            table_field field{.name = std::string(descriptor, name_end),
                              .type = std::string(1, type),
                              .size = descriptor[layout.length],
                              .decimals = descriptor[layout.decimals]};
            // Clipper and FoxPro keep the high byte of a long character field in the decimals.
            if (type == 'C' && !kind.foxpro && !kind.level7 && field.decimals != 0 &&
                field_bytes + field.size + 256u * *field.decimals <= *facts.record_size) {
                field.size += 256u * *field.decimals;
                field.decimals = 0;
            }
            memo = memo || is_memo_type(type, kind.foxpro);
            field_bytes += field.size;
            facts.fields.push_back(std::move(field));
            at += layout.size;
        }
        if (at >= present.size() || present[at] != dbase_descriptors_end) {
            facts.note(note_kind::header_unreadable, facts.fields.size() == max_fields
                                                          ? "more than " + std::to_string(max_fields) + " fields"
                                                          : "no end to the field list");
        } else if (facts.record_size == 0 || field_bytes != *facts.record_size) {
            facts.note(note_kind::header_unreadable, "fields of " + std::to_string(field_bytes) +
                                                         " bytes in records of " + std::to_string(*facts.record_size));
        }
    }
    if (memo)
        facts.needs.push_back({{kind.foxpro ? "FPT" : "DBT"}, "memo file"});
    return facts;
}
