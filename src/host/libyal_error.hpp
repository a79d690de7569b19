// libyal's libraries report failures as a chain of messages in an error
// object; this turns one into text for the user and frees it.
#pragma once

#include <array>
#include <string>

namespace libyal {

// The chain holds one line per library function, outermost last; the first
// line is usually the one that says what was wrong with the file. Each line
// starts with the function's name, which tells the user nothing.
inline std::string first_reason(const std::string& backtrace)
{
    std::string line = backtrace.substr(0, backtrace.find('\n'));
    if (const size_t colon = line.find(": "); colon != std::string::npos && line.find(' ') > colon)
        line.erase(0, colon + 2);
    while (!line.empty() && (line.back() == '.' || line.back() == ' '))
        line.pop_back();
    return line;
}

// error is libX_error_t*; sprint is libX_error_backtrace_sprint, release is libX_error_free.
template <typename Error, typename Sprint, typename Release>
std::string take_reason(Error*& error, Sprint sprint, Release release)
{
    if (error == nullptr)
        return "unknown error";
    std::array<char, 4096> text{};
    const int written = sprint(error, text.data(), text.size());
    release(&error);
    error = nullptr;
    if (written <= 0)
        return "unknown error";
    std::string reason = first_reason(std::string(text.data()));
    return reason.empty() ? "unknown error" : reason;
}

}  // namespace libyal
