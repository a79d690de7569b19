// What libyal's container libraries share: failures as a chain of messages
// in an error object, handles that are opened, closed and freed, and the
// chain of images (a disk and the parents it reads what it lacks from) behind
// one read call.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_services.hpp"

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

// One library handle: closed if it was opened, then freed.
template <typename Handle, typename Error, int (*close)(Handle*, Error**), int (*release)(Handle**, Error**)>
struct owned_handle {
    Handle* handle = nullptr;
    bool opened = false;
    owned_handle() = default;
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    ~owned_handle()
    {
        if (opened)
            close(handle, nullptr);
        if (handle)
            release(&handle, nullptr);
    }
};

// The disk's handle first, then its parents', each reading what the one
// before it lacks; reads go to the first. Closed in that order.
template <typename Link, typename Error, ssize_t (*read)(decltype(Link::handle), void*, size_t, off64_t, Error**),
          void (*release_error)(Error**)>
struct chain_source final : sector_source {
    std::vector<std::unique_ptr<Link>> chain;
    uint64_t media_size = 0;
    std::string format;
    chain_source() = default;
    chain_source(const chain_source&) = delete;
    chain_source& operator=(const chain_source&) = delete;
    ~chain_source() override
    {
        for (auto& link : chain)
            link.reset();
    }
    uint64_t size_bytes() const override { return media_size; }
    std::string format_name() const override { return format; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override
    {
        if (offset > media_size || into.size() > media_size - offset)
            return false;
        Error* error = nullptr;
        const ssize_t got = read(chain.front()->handle, into.data(), into.size(), static_cast<off64_t>(offset), &error);
        if (error)
            release_error(&error);
        return got >= 0 && static_cast<size_t>(got) == into.size();
    }
};

}  // namespace libyal
