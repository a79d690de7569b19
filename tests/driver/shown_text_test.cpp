// Typed text echoed in messages: printable UTF-8 as it is, everything that
// could steer a terminal or reorder the line as \xHH.
#include <gtest/gtest.h>

#include "driver/shown_text.hpp"

namespace {

TEST(ShownText, EscapesControlsAndBrokenUtf8Only)
{
    const struct {
        std::string typed;
        std::string shown;
    } cases[] = {
        {"disk.img", "disk.img"},
        {"C:\\STOCK\\ÄRGER €", "C:\\STOCK\\ÄRGER €"},  // backslashes and UTF-8 letters stay
        {"a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z"},
        {"tab\there\nline\x7f", "tab\\x09here\\x0Aline\\x7F"},
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},  // U+009B, the one-byte CSI, written as UTF-8
        {"\x9b"
         "2J",
         "\\x9B2J"},                                   // the same byte alone: not UTF-8 at all
        {"\xc3", "\\xC3"},                             // a character cut short at the end
        {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // a four-byte character stays
        // The bidirectional controls: "\u202Etxt.exe" would show as "exe.txt".
        {"\u202Etxt.exe", "\\xE2\\x80\\xAEtxt.exe"},   // right-to-left override
        {"a\u202Ab\u202Cc", "a\\xE2\\x80\\xAAb\\xE2\\x80\\xACc"},  // embedding and its pop
        {"\u2066x\u2069", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},      // an isolate
        {"\u200E\u200F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},         // the two marks
        {"\u061C", "\\xD8\\x9C"},                                  // the Arabic letter mark
        {"\u2065\u2070\u200D", "\u2065\u2070\u200D"},            // their neighbours stay
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(shown_text(row.typed), row.shown);
    }
}

}  // namespace
