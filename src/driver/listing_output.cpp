// The listing's output block, its JSON strings and its trimmed tree lines.
#include "driver/listing_output.hpp"

#include <algorithm>
#include <charconv>

#include "driver/json_text.hpp"
#include "fat/utf8.hpp"

// Turns code-page bytes into UTF-8 through a table built once, and gathers a listing's text in one
// block that goes to the sink when it fills and at finish. Text that doesn't fit the remaining
// room is split, so blocks leave full. A sink failure sticks: later text is still accepted but
// dropped, and finish reports it. Tree lines pass through a trimmer that holds back trailing
// spaces.
utf8_codes::utf8_codes(const code_page& page, bool json)
{
    for (size_t code = 0; code < 256; ++code) {
        // Made in place: one to four bytes, or JSON's escape of a one-byte form.
        std::array<char, 6> text;
        std::string_view made(text.data(), static_cast<size_t>(put_utf8(text.data(), page.unicode[code]) - text.data()));
        std::array<char, 6> room;
        if (const std::string_view escape = json && made.size() == 1 ? json_escape(static_cast<uint8_t>(made[0]), room)
                                                                     : std::string_view();
            !escape.empty())
            made = escape;
        lengths[code] = static_cast<uint8_t>(std::min(made.size(), bytes[code].size()));
        std::copy_n(made.begin(), lengths[code], bytes[code].begin());
    }
    size_t changed = 0;
    for (size_t code = 0x20; code < 0x7F; ++code) {
        if (lengths[code] == 1 && bytes[code][0] == static_cast<char>(code))
            continue;
        // Only two changed characters can be recorded; JSON's quote and backslash, two bytes each
        // once escaped, take both places. A third turns the shortcut off for the whole table.
        if (changed == changed_ascii.size())
            usable_as_is = false;
        else
            changed_ascii[changed++].fill(static_cast<uint8_t>(code));
    }
}

listing_output::listing_output(text_sink& sink) : sink_(sink) {}

void listing_output::hand_over()
{
    // Until the first write room_ and used_ are both 0, which looks like a full block and leads
    // here.
    if (!block_) {
        // The slack behind the block takes a room's copy when it is nearly full.
        block_ = std::make_unique_for_overwrite<char[]>(listing_block_bytes + room_bytes);
        room_ = listing_block_bytes;
    }
    if (!failed_ && used_ > 0)
        failed_ = !sink_.take(std::string_view(block_.get(), used_));
    // Emptied even after a failure, so that writers always find room again.
    used_ = 0;
}

void listing_output::put_in_parts(std::string_view text)
{
    while (!text.empty()) {
        // Checked only while text remains, so a block filled exactly waits for the next write.
        // With 30 bytes left, a text of 100 goes out as 30 and 70.
        if (used_ == room_)
            hand_over();
        const size_t part = std::min(text.size(), room_ - used_);
        std::copy_n(text.data(), part, block_.get() + used_);
        used_ += part;
        text.remove_prefix(part);
    }
}

void listing_output::put_long_number(uint64_t value)
{
    // The digits go straight into the block when it has room for the most there can be.
    constexpr size_t most_digits = 20;
    // The largest 64-bit value has 20 digits.
    if (room_ - used_ >= most_digits) {
        char* const into = block_.get() + used_;
        used_ += static_cast<size_t>(std::to_chars(into, into + most_digits, value).ptr - into);
        return;
    }
    char digits[most_digits];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    put(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
}

void listing_output::put_json_string(std::string_view text)
{
    put('"');
    put_json_string_inside(text, [this](std::string_view part) { put(part); });
    put('"');
}

bool listing_output::finish()
{
    hand_over();
    return !failed_;
}

void trimmed_line::put(std::string_view text)
{
    size_t kept = text.size();
    while (kept > 0 && text[kept - 1] == ' ')
        --kept;
    if (kept == 0) {
        spaces_ += text.size();
        return;
    }
    for (; spaces_ > 0; --spaces_)
        output_.put(' ');
    output_.put(text.substr(0, kept));
    // Assigned, not added, since the loop above ran the count down to 0: "AB  " then "C" gives "AB
    // C".
    spaces_ = text.size() - kept;
}
