// The active text page as text: the characters as UTF-8, then the attributes in hex.
#pragma once

#include <cstdint>
#include <string>

#include "pc/pc_machine.hpp"

// The page is read as rows of columns cells: rows lines of columns
// characters (code 0 as a blank), an empty line, then rows lines of two
// upper-case hex digits per cell; every line ends in "\n".
// Cells past the end of the model's memory show as code 0, attribute 00.
std::string dump_screen(const pc_machine& pc, uint16_t columns, uint16_t rows);
