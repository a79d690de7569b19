// A listing's text on its way out: written in place into one block of
// 64 KiB, which goes to its sink each time it fills and once at the end, so
// the first lines leave at once and what a listing holds doesn't grow with
// its length. Names are turned into UTF-8 through a table made once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pc/code_page.hpp"

// Where the blocks go: standard output in the program, a string in tests.
struct text_sink {
    virtual ~text_sink() = default;
    // Takes the next block of the text; false when it couldn't, and then
    // nothing more is handed to it.
    [[nodiscard]] virtual bool take(std::string_view block) = 0;
};

struct string_sink final : text_sink {
    std::string& text;
    explicit string_sink(std::string& into) : text(into) {}
    bool take(std::string_view block) override
    {
        text += block;
        return true;
    }
};

constexpr size_t listing_block_bytes = 65536;

// Each byte of a code page as its UTF-8, one to four bytes, kept in four
// so that each is copied whole, as one store.
// With json, each as it stands inside a JSON string: the quote and the
// backslash escaped (no code shows as a control code).
struct utf8_codes {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> lengths{};
    explicit utf8_codes(const code_page& page, bool json = false);
};

class listing_output {
public:
    explicit listing_output(text_sink& sink);
    [[gnu::always_inline]] void put(char character)
    {
        if (used_ == room_)
            hand_over();
        block_[used_++] = character;
    }
    [[gnu::always_inline]] void put(std::string_view text)
    {
        const size_t length = text.size();
        if (length > 64 || room_ - used_ < length) {
            put_in_parts(text);
            return;
        }
        // Most texts are short: copied as a few stores of fixed width, the
        // last one overlapping the one before it, never reading past the
        // text's end.
        char* const into = block_.get() + used_;
        const char* const from = text.data();
        if (length >= 16) {
            for (size_t at = 0; at + 16 < length; at += 16)
                std::memcpy(into + at, from + at, 16);
            std::memcpy(into + length - 16, from + length - 16, 16);
        } else if (length >= 8) {
            std::memcpy(into, from, 8);
            std::memcpy(into + length - 8, from + length - 8, 8);
        } else if (length >= 4) {
            std::memcpy(into, from, 4);
            std::memcpy(into + length - 4, from + length - 4, 4);
        } else {
            for (size_t at = 0; at < length; ++at)
                into[at] = from[at];
        }
        used_ += length;
    }
    // A text made in a room of its own, of room_bytes: copied whole, as a
    // few wide stores, into the block's slack behind what it holds.
    static constexpr size_t room_bytes = 64;
    void put_room(const std::array<char, room_bytes>& room, size_t length)
    {
        if (room_ - used_ < length) {
            put_in_parts(std::string_view(room.data(), length));
            return;
        }
        std::memcpy(block_.get() + used_, room.data(), room_bytes);
        used_ += length;
    }
    // Room for up to bytes more (no more than listing_block_bytes), written
    // in place behind what the block holds; wrote then says how many were.
    [[gnu::always_inline]] char* room_for(size_t bytes)
    {
        if (room_ - used_ < bytes)
            hand_over();
        return block_.get() + used_;
    }
    void wrote(size_t bytes) { used_ += bytes; }
    void put_number(uint64_t value);
    // text as a JSON string, as put_json_string_inside gives it.
    void put_json_string(std::string_view text);
    // Hands over what it holds; false when the sink failed at any point.
    [[nodiscard]] bool finish();
    bool failed() const { return failed_; }

private:
    void put_in_parts(std::string_view text);
    // Passes on a full block; the block itself is made when first written to.
    void hand_over();
    text_sink& sink_;
    std::unique_ptr<char[]> block_;
    size_t room_ = 0;
    size_t used_ = 0;
    bool failed_ = false;
};

// A line of the tree listing, which ends without the spaces it would end
// in: they are held back until something other than a space follows, and
// dropped at its close.
class trimmed_line {
public:
    explicit trimmed_line(listing_output& output) : output_(output) {}
    void put(std::string_view text);
    // The end of the trimmed part: held spaces are dropped.
    void close() { spaces_ = 0; }

private:
    listing_output& output_;
    size_t spaces_ = 0;
};
