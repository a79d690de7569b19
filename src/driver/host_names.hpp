// The names extracted files and directories get on the host: the names the
// listings show, made safe to create (no "." or "..", no '/', no NUL or
// control code, not too long), and kept apart within one host folder the
// way a case-folding file system compares them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "pc/code_page.hpp"

// The longest name a host folder takes: NAME_MAX bytes, less room for "~N".
constexpr size_t longest_host_name = 240;

struct host_name {
    std::string name;        // UTF-8
    bool made_safe = false;  // bytes of it were replaced, or it was cut
};

// An 8.3 name as reported_name spells it, each byte through the code page;
// '/' and the control codes (which the listings show as the PC's pictures) become '_'.
host_name host_short_name(const code_page& page, std::string_view name);
// A long name (UTF-8): '/', NUL and the control codes become '_'.
host_name host_long_name(std::string_view name);

// Whether two names are one to a case-folding host: ASCII letters compared without regard to case.
bool same_folded(std::string_view a, std::string_view b);

// The names given out in one host folder. A name equal to one given before,
// letters compared without regard to case, gets "~2" (then "~3", ...) before
// its extension: "ITEMS.DB", "items.db" become "ITEMS.DB", "items~2.db".
struct folder_names {
    std::unordered_set<std::string> taken;  // folded
    // The name to use for name; renamed says it is not name itself.
    std::string claim(const std::string& name, bool& renamed);
};
