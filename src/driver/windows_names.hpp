// The names Windows shows beside the 8.3 names, for the listings and the
// catalog with --long-names.
#pragma once

#include <cstdint>
#include <string>

#include "pc/code_page.hpp"
#include "volume/tree_loader.hpp"

// The name Windows shows for a record, through the code page: its long
// name, or an 8.3 name that the case flags mark lower case ("readme.txt");
// empty for a plain 8.3 name.
std::string windows_name(const tree_scan& scan, const code_page& page, uint32_t record);
