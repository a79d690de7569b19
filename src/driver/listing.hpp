// Listing a volume for scripts: dbtree --list.
#pragma once

#include <string>

#include "driver/command_line.hpp"
#include "driver/program.hpp"

// Reads the current drive as a drive cycle does and writes the listing to
// out; returns the exit status (0, or 1 when the volume can't be read).
int list_volume(program& p, list_format format, std::string& out, std::string& err);
