// Path lookup for change directory: DOS finds each directory of a path by
// reading the drive's FAT12 or FAT16 volume itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/dos_services.hpp"

// The directory that an absolute path without drive letter ("\" or
// "\STOCK\SOUTH") names on the drive's volume, spelled as its directory
// entries spell it; empty when the path is malformed or names no directory.
// These reads go straight to the source and are not the program's own.
std::optional<std::string> resolve_directory(const dos_drive& drive, std::string_view path);
