// The .DB table format. The header is the first header_size bytes of the
// file; the data blocks follow it, each block_kib KiB. Nothing past the
// bytes handed over is read, whatever the header claims.
#include "tables/db_table.hpp"

#include <algorithm>
#include <string>

#include "fat/dos_time.hpp"
#include "fat/little_endian.hpp"

namespace {

// Recognises a .DB file by its first bytes and turns its header into table_facts.
// looks_like_db_table is the gate: read_db_table loads the fixed fields without checking the
// length itself, so it must only get bytes that passed. It then picks the field list's place from
// version and file type, and read_fields walks that list and the names behind it. Trouble found on
// the way becomes a note, and the facts gathered so far are still returned.
constexpr uint8_t first_version = 0x03;
constexpr uint8_t last_version = 0x0C;
constexpr uint8_t first_extended_version = 0x05;
constexpr uint32_t max_fields = 255;
// A BCD field's size byte holds its decimals; the field always takes 17 bytes.
constexpr uint8_t bcd_type = 0x17;
constexpr uint32_t bcd_bytes = 17;
// The table name after the field sizes: 261 bytes from version 0x0C, 79 before.
constexpr uint32_t long_table_name_bytes = 261;
constexpr uint32_t short_table_name_bytes = 79;
constexpr uint32_t old_encryption_unused = 0xFF00FF00;

bool valid_block_kib(uint8_t kib)
{
    return kib == 1 || kib == 2 || kib == 4 || kib == 8 || kib == 16 || kib == 32;
}

// Tables alone carry field names, a record size that must match their fields and, from version
// 0x05, the extended header; index files fail this test.
bool is_table(uint8_t file_type)
{
    return file_type == db_file_type::keyed_table || file_type == db_file_type::unkeyed_table;
}

// The tests run upwards, so each takes what the earlier ones left: 0x05 to 0x09 give 4.x, 0x0A and
// 0x0B give 5.x. The final 7.x stands for 0x0C alone only because looks_like_db_table refuses
// higher versions.
std::string version_words(uint8_t version)
{
    if (version == 0x03)
        return "3.0";
    if (version == 0x04)
        return "3.5";
    if (version <= 0x09)
        return "4.x";
    if (version <= 0x0B)
        return "5.x";
    return "7.x";
}

std::string type_words(uint8_t type)
{
    switch (type) {
    case 0x01:
        return "alpha";
    case 0x02:
        return "date";
    case 0x03:
        return "short";
    case 0x04:
        return "long";
    case 0x05:
        return "currency";
    case 0x06:
        return "number";
    case 0x09:
        return "logical";
    case 0x0C:
        return "memo";
    case 0x0D:
        return "blob";
    case 0x0E:
        return "formatted-memo";
    case 0x0F:
        return "ole";
    case 0x10:
        return "graphic";
    case 0x14:
        return "time";
    case 0x15:
        return "timestamp";
    case 0x16:
        return "autoincrement";
    case 0x17:
        return "bcd";
    case 0x18:
        return "bytes";
    default:
        break;
    }
    constexpr char hex_digits[] = "0123456789ABCDEF";
    // An unlisted type is kept as its code, so 0x2A reads "0x2A", and the field still counts
    // towards the record size.
    return std::string("0x") + hex_digits[type >> 4] + hex_digits[type & 0x0F];
}

// Memo, BLOB, formatted memo, OLE and graphic values live in the .MB file.
bool lives_in_blob_file(uint8_t type)
{
    return type >= 0x0C && type <= 0x10;
}

// Fills in the fields from the list at list_offset, and their names when the
// file keeps them; false when the header's bytes end first.
bool read_fields(std::span<const uint8_t> header, uint8_t version, size_t list_offset, uint32_t count,
                 bool has_names, table_facts& facts)
{
    // This one check covers every type and size read in the loop below: ten fields at 0x78 need
    // 120 + 20 = 140 bytes.
    if (list_offset + 2 * size_t{count} > header.size())
        return false;
    bool in_blob_file = false;
    facts.fields.reserve(facts.fields.size() + count);
    for (uint32_t index = 0; index < count; ++index) {
        const uint8_t type = header[list_offset + 2 * index];
        const uint8_t size = header[list_offset + 2 * index + 1];
        table_field field;
        field.type = type_words(type);
        field.size = size;
        if (type == bcd_type) {
            field.size = bcd_bytes;
            field.decimals = size;
        }
        in_blob_file = in_blob_file || lives_in_blob_file(type);
        facts.fields.push_back(std::move(field));
    }
    // However many such fields there are, the memo file is listed once, and before the names are
    // read, so it stays listed even if they turn out cut short.
    if (in_blob_file)
        facts.needs.push_back({{"MB"}, "memo file"});
    if (!has_names)
        return true;
    // A u32, a u32 per field, the table name, then the names, each ending in a zero byte.
    size_t name_at = list_offset + 2 * size_t{count} + 4 + 4 * size_t{count} +
        (version >= 0x0C ? long_table_name_bytes : short_table_name_bytes);
    // With three fields at 0x78 in version 0x0C, the first name starts at 120 + 6 + 4 + 12 + 261 =
    // 403. Names come in field order, so the nth one belongs to the nth field.
    for (table_field& field : facts.fields) {
        if (name_at >= header.size())
            return false;
        // The search stops at the header's end, so a name without its zero byte fails the read
        // instead of running into the data blocks. Names already assigned stay in facts.
        const auto end = std::find(header.begin() + static_cast<std::ptrdiff_t>(name_at), header.end(), uint8_t{0});
        if (end == header.end())
            return false;
        field.name.assign(header.begin() + static_cast<std::ptrdiff_t>(name_at), end);
        name_at = static_cast<size_t>(end - header.begin()) + 1;
    }
    return true;
}

}  // namespace

bool looks_like_db_table(std::span<const uint8_t> bytes)
{
    // These 0x58 bytes cover the version, type and block size tested here and also the fixed
    // fields read_db_table loads unconditionally.
    if (bytes.size() < db_field::index_fields)
        return false;
    const uint8_t version = bytes[db_field::file_version];
    return version >= first_version && version <= last_version &&
        bytes[db_field::file_type] <= db_file_type::last_secondary_index && valid_block_kib(bytes[db_field::block_kib]);
}

uint32_t db_header_bytes(std::span<const uint8_t> bytes)
{
    return bytes.size() < db_field::header_size + 2 ? 0 : load_le16(bytes.data(), db_field::header_size);
}

table_facts read_db_table(std::span<const uint8_t> bytes, uint64_t file_size)
{
    const uint8_t* header = bytes.data();
    table_facts facts;
    facts.format = table_format::db;
    const uint8_t version = header[db_field::file_version];
    const uint8_t file_type = header[db_field::file_type];
    facts.variant = version_words(version);
    facts.file_type = file_type;
    facts.record_size = load_le16(header, db_field::record_size);
    facts.header_size = load_le16(header, db_field::header_size);
    facts.block_kib = header[db_field::block_kib];
    facts.records = load_le32(header, db_field::records);
    facts.key_fields = load_le16(header, db_field::key_fields);
    if (file_type == db_file_type::keyed_table)
        facts.needs.push_back({{"PX"}, "primary index"});

    // An index file of a later version still has the short header, so both conditions count.
    const bool extended = version >= first_extended_version && is_table(file_type);
    const size_t list_offset = extended ? db_field::table_fields : db_field::index_fields;
    // What of the header there is: never past its own size nor past what was read.
    const std::span<const uint8_t> present = bytes.first(std::min<size_t>(bytes.size(), *facts.header_size));
    // The extended fields are loaded only if the header really reaches 0x78; otherwise the
    // encryption flag, update time and code page keep their defaults. A stored time or code page
    // of 0 is likewise left unset.
    if (extended && present.size() >= db_field::table_fields) {
        facts.encrypted = load_le32(header, db_field::encryption) != 0;
        if (const uint32_t seconds = load_le32(header, db_field::update_time))
            facts.updated = iso_time_from_unix(seconds);
        if (const uint16_t page = load_le16(header, db_field::code_page))
            facts.code_page = page;
    } else if (!extended) {
        // Index files of later versions come through here too, so the filler value has to count as
        // unencrypted just as 0 does.
        const uint32_t word = load_le32(header, db_field::old_encryption);
        facts.encrypted = word != 0 && word != old_encryption_unused;
    }
    if (facts.encrypted)
        facts.note(note_kind::encrypted);

    // Where the last used block ends: a 2048-byte header and three 4 KiB blocks give 2048 + 3 * 4
    // * 1024 = 14336. A shorter file is noted as truncated, a longer one is accepted.
    const uint64_t extent = *facts.header_size + uint64_t{load_le16(header, db_field::used_blocks)} *
        *facts.block_kib * 1024;
    if (*facts.header_size > file_size)
        facts.note(note_kind::header_unreadable, "a header of " + std::to_string(*facts.header_size) +
                                                     " bytes in a file of " + std::to_string(file_size));
    else if (*facts.header_size < list_offset)
        facts.note(note_kind::header_unreadable, "a header of " + std::to_string(*facts.header_size) + " bytes");
    if (extent > file_size)
        facts.note(note_kind::truncated, std::to_string(file_size) + " bytes of " + std::to_string(extent));

    const uint32_t field_count = load_le16(header, db_field::field_count);
    // Returning here leaves the field list empty but keeps the facts and notes collected above.
    if (field_count > max_fields) {
        facts.note(note_kind::header_unreadable, std::to_string(field_count) + " fields");
        return facts;
    }
    // Both cases were noted above; the list can't be located reliably in such a header, so reading
    // stops before it.
    if (*facts.header_size > file_size || *facts.header_size < list_offset)
        return facts;
    if (!read_fields(present, version, list_offset, field_count, is_table(file_type), facts)) {
        facts.note(note_kind::header_unreadable, "the field list runs past the header");
        return facts;
    }
    if (facts.record_size == 0) {
        facts.note(note_kind::header_unreadable, "records of 0 bytes");
    } else if (is_table(file_type)) {
        // The sizes must add up to the record exactly. An alpha of 20, a short of 2 and a BCD
        // field give 20 + 2 + 17 = 39, which is why read_fields replaces the BCD size byte with
        // 17. A mismatch is noted but the fields are kept.
        uint32_t field_bytes = 0;
        for (const table_field& field : facts.fields)
            field_bytes += field.size;
        if (field_bytes != *facts.record_size)
            facts.note(note_kind::header_unreadable, "fields of " + std::to_string(field_bytes) +
                                                         " bytes in records of " + std::to_string(*facts.record_size));
    }
    return facts;
}
