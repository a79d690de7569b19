// "IMAGE@@OFFSET": the image and where in it the volume starts, written the
// way mtools reads its image names.
#include "driver/source_name.hpp"

#include <optional>

#include "pc/digits.hpp"

namespace {

// Once overflow is set, value has wrapped and means nothing, but length still counts the digits
// taken.
struct parsed_number {
    uint64_t value = 0;
    size_t length = 0;  // characters taken; 0 when there are no digits
    bool overflow = false;
};

// As strtoul with base 0, which mtools uses: "0x" starts hexadecimal, another
// leading 0 octal, anything else decimal.
parsed_number parse_number(std::string_view text)
{
    parsed_number number;
    unsigned base = 10;
    size_t position = 0;
    // The prefix counts only with a digit behind it. A bare "0x" falls to the octal branch, reads
    // as 0 with length 1, and leaves "x" to be refused as a suffix.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digit_value(text[2])) {
        base = 16;
        position = 2;
    } else if (!text.empty() && text[0] == '0') {
        // The position stays on the leading 0, so "0" alone still counts as a number with one
        // digit.
        base = 8;
    }
    const size_t first_digit = position;
    for (; position < text.size(); ++position) {
        const std::optional<uint8_t> digit_in_base = digit_value(text[position], base);
        if (!digit_in_base)
            break;
        const uint64_t digit = *digit_in_base;
        // Tested before multiplying, as the wrapped result wouldn't show it. The loop runs on
        // after an overflow so that the remaining digits aren't taken for a suffix.
        if (number.value > (UINT64_MAX - digit) / base)
            number.overflow = true;
        number.value = number.value * base + digit;
    }
    // The length is counted from the start of the text, so it includes a "0x" prefix: "0x10S"
    // gives 4, and the suffix starts at the S.
    number.length = position == first_digit ? 0 : position;
    return number;
}

// The unit a suffix stands for, as a shift of bytes; mtools takes either case.
std::optional<unsigned> suffix_shift(char suffix)
{
    switch (suffix) {
    case 'S':
    case 's':
        return 9;
    case 'K':
    case 'k':
        return 10;
    case 'M':
    case 'm':
        return 20;
    case 'G':
    case 'g':
        return 30;
    default:
        return std::nullopt;
    }
}

}  // namespace

source_name_result parse_source_name(std::string_view text)
{
    source_name_result result;
    // The last marker counts, so a path may itself contain one: "a@@b@@5" is the file "a@@b" at
    // offset 5. With no marker, substr takes the whole text as the path.
    const size_t marker = text.rfind("@@");
    result.name.path = std::string(text.substr(0, marker));
    if (result.name.path.empty()) {
        result.problem = source_name_problem::no_image;
        result.words = "no image file named";
        return result;
    }
    if (marker == std::string_view::npos)
        return result;

    const std::string_view offset_text = text.substr(marker + 2);
    const parsed_number number = parse_number(offset_text);
    if (number.length == 0) {
        result.problem = source_name_problem::offset_not_a_number;
        result.words = "offset \"" + std::string(offset_text) + "\" after @@ doesn't start with a number";
        return result;
    }
    uint64_t offset = number.value;
    bool overflow = number.overflow;
    const std::string_view suffix = offset_text.substr(number.length);
    if (!suffix.empty()) {
        const std::optional<unsigned> shift = suffix_shift(suffix[0]);
        // One letter at most may follow: "5KB" is refused although K is known.
        if (!shift || suffix.size() > 1) {
            result.problem = source_name_problem::offset_suffix;
            result.words = "offset \"" + std::string(offset_text) + "\" has \"" + std::string(suffix) +
                "\" after its number; only one of S, K, M or G may follow";
            return result;
        }
        // Checked before the shift, which would drop the high bits silently: with G, the largest
        // offset that fits is 17179869183. An overflow found among the digits is kept.
        overflow = overflow || offset > (UINT64_MAX >> *shift);
        offset <<= *shift;
    }
    // Judged after the suffix, so a number that is too large and also has a bad suffix is reported
    // for the suffix. On each of these failures the path is already filled in and the offset stays
    // 0.
    if (overflow) {
        result.problem = source_name_problem::offset_too_large;
        result.words = "offset \"" + std::string(offset_text) + "\" is too large";
        return result;
    }
    result.name.offset = offset;
    return result;
}
