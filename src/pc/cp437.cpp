// Code page 437 tables.
#include "pc/cp437.hpp"

// clang-format off
const std::array<char32_t, 256> cp437_to_unicode = {
    U' ',  U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// 0x20-0x7E are themselves; 0x7F, the house, becomes a caret.
const std::array<char, 256> cp437_to_ascii = {
    ' ', 'o', 'o', '*', '*', '*', '*', '*', '#', 'o', '#', '*', '*', '*', '*', '*',
    '>', '<', '|', '!', 'P', 'S', '-', '|', '^', 'v', '>', '<', 'L', '-', '^', 'v',
    ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', '^',
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u', 'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',
    'a', 'i', 'o', 'u', 'n', 'N', 'a', 'o', '?', '-', '-', '?', '?', '!', '<', '>',
    '#', '#', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '-', '+', '+',
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '#', '#', '#', '#',
    'a', 'B', 'G', 'p', 'S', 's', 'u', 't', 'F', 'O', 'O', 'd', '?', 'f', 'e', '?',
    '=', '?', '>', '<', '?', '?', '/', '~', 'o', '.', '.', 'v', 'n', '2', '#', ' ',
};
// clang-format on

box_part cp437_box_part(uint8_t code)
{
    using enum box_part;
    // 0xB0-0xDF in order; the double and mixed lines by their single shape.
    static constexpr box_part parts[48] = {
        shade,       shade,       shade,      vertical,    right_tee,   right_tee,   right_tee,   upper_right,
        upper_right, right_tee,   vertical,   upper_right, lower_right, lower_right, lower_right, upper_right,
        lower_left,  bottom_tee,  top_tee,    left_tee,    horizontal,  cross,       left_tee,    left_tee,
        lower_left,  upper_left,  bottom_tee, top_tee,     left_tee,    horizontal,  cross,       bottom_tee,
        bottom_tee,  top_tee,     top_tee,    lower_left,  lower_left,  upper_left,  upper_left,  cross,
        cross,       lower_right, upper_left, full_block,  none,        none,        none,        none,
    };
    // The table covers 48 codes only, 0xB0 to 0xDF, so this test has to come before the lookup:
    // 0xAF would give the index -1 and 0xE0 the index 48, both outside the array. Letters, signs
    // and the low pictures all leave here with none. The code must be one of 437's: for another
    // code page, code_page_box_part first turns the byte into the 437 code of the same character,
    // and answers none itself when there isn't one. The two limits and the table's size belong
    // together; widening the range needs new entries at the matching end.
    if (code < 0xB0 || code > 0xDF)
        return none;
    // The index is the distance from 0xB0, so the order of the entries carries the meaning. The
    // double corner 0xC9 gives 0xC9 - 0xB0 = 25, which is upper_left, and the single corner 0xDA
    // gives 42, upper_left again; that is how double lines become single ones. The full block 0xDB
    // is entry 43, while the half blocks 0xDC to 0xDF, entries 44 to 47, pass the range test and
    // still give none. An entry left out of the table would still compile: later shapes would move
    // down by one code and the last place would be filled with none.
    return parts[code - 0xB0];
}
