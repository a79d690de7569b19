// JSON strings: what would make a document invalid is escaped or replaced,
// and UTF-8 text keeps its bytes.
#include "driver/json_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, StringsAreValidJsonAndUtf8KeepsItsBytes)
{
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"C:\\SALES\\\"A\".DB", "\"C:\\\\SALES\\\\\\\"A\\\".DB\""},
        {"\t\x01\x1f", "\"\\t\\u0001\\u001f\""},
        {"Relatório 𝄞 €", "\"Relatório 𝄞 €\""},
        {"out\xff/C", "\"out\xEF\xBF\xBD/C\""},                       // no UTF-8 lead byte
        {"\x80", "\"\xEF\xBF\xBD\""},                                  // a continuation alone
        {"a\xE2\x82", "\"a\xEF\xBF\xBD\""},                            // cut short at the end: one
        {"\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},                       // cut short before a letter
        {"\xF0\x9F\x98\"", "\"\xEF\xBF\xBD\\\"\""},                    // before a quote, still escaped
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong '/'
        {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // the same in three bytes
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "[";
        append_json_string(out, c.text);
        EXPECT_EQ(out, "[" + std::string(c.json));
    }
}

}  // namespace
