// The too-small notice: its words and its wrapping.
#include "host/terminal/size_notice.hpp"

std::string size_notice_text(const window_need& need, int window_columns, int window_rows)
{
    std::string text = "dbtree needs " + std::to_string(need.columns) + " columns and " + std::to_string(need.rows) +
        " rows; this window is " + std::to_string(window_columns) + "x" + std::to_string(window_rows);
    // Only a window wide enough and no shorter than smallest_rows gets the hint: with 80x25 asked
    // for and a smallest of 8, an 80x20 window is told to run dbtree 20.
    if (need.rows_explicit && window_columns >= need.columns && window_rows >= need.smallest_rows &&
        window_rows < need.rows)
        text += "; make it taller or run dbtree " + std::to_string(window_rows);
    return text;
}

std::vector<std::string> wrap_notice(const std::string& text, int columns, int rows)
{
    std::vector<std::string> lines;
    // A negative width would turn huge in the cast below, and a zero one would yield only empty
    // lines.
    if (columns <= 0 || rows <= 0)
        return lines;
    const auto width = static_cast<size_t>(columns);
    size_t start = 0;
    while (start < text.size() && lines.size() < static_cast<size_t>(rows)) {
        while (start < text.size() && text[start] == ' ')
            ++start;
        if (start >= text.size())
            break;
        size_t end = std::min(text.size(), start + width);
        if (end < text.size() && text[end] != ' ') {
            // Break after the last space that fits; a word longer than the line is cut.
            const size_t space = text.rfind(' ', end);
            // A space before start belongs to an earlier line and would put end behind start. At
            // width 8, "dbtree needs 80" breaks into "dbtree" and "needs 80".
            if (space != std::string::npos && space > start)
                end = space;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}
