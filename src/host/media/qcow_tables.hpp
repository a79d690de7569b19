// A qcow or qcow2 file's tables checked against the file before libqcow is
// handed it: every table and cluster they point at lies inside the file, and
// no compressed cluster has a size the library can't take.
#pragma once

#include <optional>
#include <string>

#include "dos/dos_services.hpp"

// What is wrong with the tables, in words that follow "FILE: "; empty when
// they are sound. A version other than 1, 2 and 3 is left to the library.
[[nodiscard]] std::optional<std::string> qcow_table_fault(const sector_source& file);
