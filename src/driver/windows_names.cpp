/*
 * A record's display name is its stored long name or, failing that, its 8.3 name recased by
 * nonzero case flags.
 */
#include "driver/windows_names.hpp"

#include "fat/directory_entries.hpp"

std::string windows_name(const tree_scan& scan, const code_page& page, uint32_t record)
{
    if (const std::string* name = long_name_of(scan, record))
        return *name;
    if (const uint8_t flags = case_flags_of(scan, record); flags != 0)
        return to_utf8(page, entry_name_in_case(scan.tree_buffer.data() + record, flags));
    return {};
}
