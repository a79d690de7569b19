// Which format a file's first bytes are, and its facts. The formats are
// tried from the one with the surest signature to the one with the least.
#include <algorithm>

#include "tables/db_table.hpp"
#include "tables/dbase_table.hpp"
#include "tables/jet_database.hpp"
#include "tables/table_facts.hpp"

uint32_t header_bytes_wanted(std::span<const uint8_t> first_bytes, uint64_t file_size)
{
    uint32_t wanted = fixed_header_bytes;
    if (first_bytes.size() >= fixed_header_bytes) {
        if (looks_like_jet_database(first_bytes))
            wanted = fixed_header_bytes;
        else if (looks_like_db_table(first_bytes))
            wanted = db_header_bytes(first_bytes);
        else if (looks_like_dbase_table(first_bytes))
            wanted = dbase_header_bytes(first_bytes);
        wanted = std::max(wanted, fixed_header_bytes);
    }
    return static_cast<uint32_t>(std::min<uint64_t>({wanted, max_header_bytes, file_size}));
}

bool names_a_format(std::span<const uint8_t> first_bytes, uint64_t file_size)
{
    const std::span<const uint8_t> bytes = first_bytes.first(std::min<uint64_t>(first_bytes.size(), file_size));
    return looks_like_jet_database(bytes) || looks_like_db_table(bytes) || looks_like_dbase_table(bytes);
}

table_facts read_table_header(std::span<const uint8_t> first_bytes, uint64_t file_size)
{
    // Bytes past the entry's size belong to no file.
    const std::span<const uint8_t> bytes = first_bytes.first(std::min<uint64_t>(first_bytes.size(), file_size));
    if (looks_like_jet_database(bytes))
        return read_jet_database(bytes, file_size);
    if (looks_like_db_table(bytes))
        return read_db_table(bytes, file_size);
    if (looks_like_dbase_table(bytes))
        return read_dbase_table(bytes, file_size);
    return {};
}
