// The notice shown instead of the screen when the window is too small for it.
#pragma once

#include <string>
#include <vector>

struct window_need {
    int columns;  // what the screen needs
    int rows;
    bool rows_explicit;  // the rows came from the command line, not from the window
    int smallest_rows;   // the fewest rows the program can be run with
};

// "dbtree needs 80 columns and 8 rows; this window is 40x10", and, when the
// rows were asked for and fewer would fit, how to run with the window's height.
std::string size_notice_text(const window_need& need, int window_columns, int window_rows);

// The text broken at spaces into lines of at most columns characters, no more
// than rows of them; a word longer than a line is cut, and so is the text
// where the rows run out.
std::vector<std::string> wrap_notice(const std::string& text, int columns, int rows);
