// The DOS code pages a user can load, their upper halves read once at start
// from the C library's conversion tables (iconv).
#pragma once

#include <cstdint>
#include <string>

#include "pc/code_page.hpp"

// The numbers --codepage takes, as its refusal lists them.
std::string known_code_pages();

// Why a code page can't be had.
enum class code_page_problem {
    none,
    unknown_number,  // not one of known_code_pages()
    no_table,        // the C library has no conversion table for it
};

struct [[nodiscard]] code_page_result {
    code_page page;  // 437 when the page can't be had
    code_page_problem problem = code_page_problem::none;
    std::string words;  // "code page 864 is not one of 437, 737, ..."
    bool ok() const { return problem == code_page_problem::none; }
};

// Code page number, read from the C library's tables; 437 is built in.
code_page_result load_code_page(uint16_t number);
