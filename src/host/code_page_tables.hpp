// The DOS code pages a user can load, their upper halves read once at start
// from the C library's conversion tables (iconv).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/code_page.hpp"

// The numbers --codepage takes, as its refusal lists them.
std::string known_code_pages();

// Code page number, or the reason it can't be had: not one of the known
// ones, or the C library has no table for it. 437 is built in.
struct code_page_result {
    std::optional<code_page> page;
    std::string error;
};
code_page_result load_code_page(uint16_t number);
