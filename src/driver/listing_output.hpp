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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Whether each byte of an entry's name and extension is printable
    // ASCII that the table passes as it is (what nearly every 8.3 name is
    // made of), so that the bytes can go out as they stand: then name and
    // ext hold the two fields in disk order, the extension's filled out
    // with spaces to eight bytes.
    bool passes_as_is(const uint8_t* entry, uint64_t& name, uint64_t& ext) const;

private:
    friend class plain_name_test;
    // The same test in the compiler's vector types, for targets without SSE2.
    [[gnu::always_inline]] bool passes_as_is_portably(const uint8_t* entry, uint64_t& name, uint64_t& ext) const
    {
        typedef uint8_t sixteen_bytes __attribute__((vector_size(16)));
        sixteen_bytes head;
        std::memcpy(&head, entry, sizeof head);
        // The eleven bytes of the two fields, then spaces.
        constexpr sixteen_bytes fields = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        constexpr sixteen_bytes spaces = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' '};
        head = (head & fields) | spaces;
        sixteen_bytes first_changed, second_changed;
        std::memcpy(&first_changed, changed_ascii[0].data(), sizeof first_changed);
        std::memcpy(&second_changed, changed_ascii[1].data(), sizeof second_changed);
        const sixteen_bytes outside = reinterpret_cast<sixteen_bytes>(head - ' ' > '~' - ' ') |
            reinterpret_cast<sixteen_bytes>(head == first_changed) |
            reinterpret_cast<sixteen_bytes>(head == second_changed);
        std::array<uint64_t, 2> words, flags;
        std::memcpy(words.data(), &head, sizeof head);
        std::memcpy(flags.data(), &outside, sizeof outside);
        name = words[0];
        ext = words[1];
        return usable_as_is && (flags[0] | flags[1]) == 0;
    }

    // The printable ASCII bytes the table changes (JSON's quote and
    // backslash), each sixteen times over, and whether there are few enough
    // for passes_as_is to test each; a spare place holds 0, which the range
    // test turns away anyway.
    std::array<std::array<uint8_t, 16>, 2> changed_ascii{};
    bool usable_as_is = true;
};

// passes_as_is for a run of entries: its constants are held here by value,
// so that a loop over a directory's entries keeps them at hand.
class plain_name_test {
public:
    explicit plain_name_test(const utf8_codes& codes)
#if defined(__SSE2__)
        : first_changed_(load(codes.changed_ascii[0].data())),
          second_changed_(load(codes.changed_ascii[1].data())),
          usable_(codes.usable_as_is)
#else
        : codes_(codes)
#endif
    {
    }
    [[gnu::always_inline]] bool operator()(const uint8_t* entry, uint64_t& name, uint64_t& ext) const
    {
#if defined(__SSE2__)
        // The eleven bytes of the two fields, then spaces.
        const __m128i fields = _mm_set_epi8(0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i spaces = _mm_set_epi8(' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m128i head = _mm_or_si128(_mm_and_si128(load(entry), fields), spaces);
        // A byte outside ' ' to '~' is below '!' once one is added to it, as a
        // signed byte: DEL and every byte from 0x80 on turn negative.
        __m128i outside = _mm_cmplt_epi8(_mm_add_epi8(head, _mm_set1_epi8(1)), _mm_set1_epi8('!'));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpeq_epi8(head, first_changed_),
                                                     _mm_cmpeq_epi8(head, second_changed_)));
        name = static_cast<uint64_t>(_mm_cvtsi128_si64(head));
        ext = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(head, head)));
        return usable_ && _mm_movemask_epi8(outside) == 0;
#else
        return codes_.passes_as_is_portably(entry, name, ext);
#endif
    }

private:
#if defined(__SSE2__)
    static __m128i load(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
    __m128i first_changed_, second_changed_;
    bool usable_;
#else
    const utf8_codes& codes_;
#endif
};

[[gnu::always_inline]] inline bool utf8_codes::passes_as_is(const uint8_t* entry, uint64_t& name, uint64_t& ext) const
{
    return plain_name_test(*this)(entry, name, ext);
}

// Copies a text of up to 64 bytes as a few stores of fixed width, the last
// one overlapping the one before it, never reading past the text's end.
[[gnu::always_inline]] inline void copy_short_text(char* into, const char* from, size_t length)
{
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
}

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
        // Most texts are short.
        copy_short_text(block_.get() + used_, text.data(), length);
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
        // A plain 8.3 name fits in the first sixteen bytes.
        if (length <= 16)
            std::memcpy(block_.get() + used_, room.data(), 16);
        else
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
    // Runs made one after another in place: where the next goes and where
    // the block ends, so that a loop keeps both at hand; runs_written then
    // takes where they end. A run that the room left can't hold goes
    // through run_room instead, between runs_written and the next span.
    struct run_span {
        char* at;
        char* end;
    };
    [[gnu::always_inline]] run_span block_span()
    {
        char* const block = block_.get();
        return {block + used_, block + room_};
    }
    [[gnu::always_inline]] void runs_written(const char* end) { used_ = static_cast<size_t>(end - block_.get()); }
    // Room for a short run of at most bytes (up to spill_bytes), made in
    // place; run_written then takes where the run ends. The room is the
    // block's own when it has that much left, and else a spill, handed on as
    // any text is, so that every block but the last still leaves full.
    static constexpr size_t spill_bytes = 160;
    [[gnu::always_inline]] char* run_room(size_t bytes)
    {
        spilled_ = room_ - used_ < bytes;
        return spilled_ ? spill_.data() : block_.get() + used_;
    }
    [[gnu::always_inline]] void run_written(const char* end)
    {
        if (spilled_)
            put_in_parts(std::string_view(spill_.data(), static_cast<size_t>(end - spill_.data())));
        else
            used_ = static_cast<size_t>(end - block_.get());
    }
    // The digits of value at into, returning where they end; at most ten.
    [[gnu::always_inline]] static char* put_decimal(char* into, uint32_t value)
    {
        static constexpr char pairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        if (value < 10) {
            *into = static_cast<char>('0' + value);
            return into + 1;
        }
        if (value < 100) {
            std::memcpy(into, pairs + value * 2, 2);
            return into + 2;
        }
        if (value < 10000) {
            // value / 100 by a multiply, exact below 43,699.
            const uint32_t high = value * 5243 >> 19, low = value - high * 100;
            if (high < 10) {
                *into = static_cast<char>('0' + high);
                std::memcpy(into + 1, pairs + low * 2, 2);
                return into + 3;
            }
            std::memcpy(into, pairs + high * 2, 2);
            std::memcpy(into + 2, pairs + low * 2, 2);
            return into + 4;
        }
        uint32_t digits = 4;
        for (uint32_t bound = 10000; digits < 10 && value >= bound; bound *= 10)
            ++digits;
        char* at = into + digits;
        while (value >= 100) {
            at -= 2;
            std::memcpy(at, pairs + value % 100 * 2, 2);
            value /= 100;
        }
        if (value >= 10)
            std::memcpy(at - 2, pairs + value * 2, 2);
        else
            at[-1] = static_cast<char>('0' + value);
        return into + digits;
    }
    [[gnu::always_inline]] void put_number(uint64_t value)
    {
        // Most numbers of a listing (levels, attributes, the sizes and
        // clusters of empty tables) have one or two digits.
        if (value < 100 && room_ - used_ >= 2) {
            char* const into = block_.get() + used_;
            if (value < 10) {
                into[0] = static_cast<char>('0' + value);
                used_ += 1;
            } else {
                into[0] = static_cast<char>('0' + value / 10);
                into[1] = static_cast<char>('0' + value % 10);
                used_ += 2;
            }
            return;
        }
        put_long_number(value);
    }
    // text as a JSON string, as put_json_string_inside gives it.
    void put_json_string(std::string_view text);
    // Hands over what it holds; false when the sink failed at any point.
    [[nodiscard]] bool finish();
    bool failed() const { return failed_; }

private:
    void put_long_number(uint64_t value);
    void put_in_parts(std::string_view text);
    // Passes on a full block; the block itself is made when first written to.
    void hand_over();
    text_sink& sink_;
    std::unique_ptr<char[]> block_;
    size_t room_ = 0;
    size_t used_ = 0;
    bool failed_ = false;
    std::array<char, spill_bytes> spill_;
    bool spilled_ = false;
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
