// The terminal front end (ncursesw): the only code that draws on or reads
// from the real terminal. Every cell goes through the code page 437 tables,
// so no byte of a volume reaches the terminal as it is.
#define NCURSES_WIDECHAR 1
#include "host/terminal.hpp"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "pc/cp437.hpp"
#include "pc/key_names.hpp"

namespace {

// A signal handler can reach nothing but a global; this one flag is all it touches.
volatile std::sig_atomic_t received_signal = 0;

void note_signal(int signal_number)
{
    received_signal = signal_number;
}

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The PC's colour order (blue before red) in curses numbers.
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int key_poll_ms = 100;
constexpr auto present_interval = std::chrono::milliseconds(50);
constexpr int32_t unknown_cell = -1;

constexpr uint16_t shift_tab = 0x0F00;

}  // namespace

struct terminal_front_end::curses_state {
    SCREEN* screen = nullptr;
    bool utf8 = false;
    bool colour = false;
    bool sixteen_colours = false;
    std::array<short, 16 * 8> pairs{};  // by foreground x 8 + background; 0 not made yet
    short next_pair = 1;
    std::vector<int32_t> shadow;  // what each page cell last showed: character | attribute << 8
    int lines = -1;               // terminal size the shadow belongs to
    int columns = -1;
    bool notice_due = false;
    int empty_reads = 0;  // input said ready and gave nothing, in a row
    struct sigaction previous[std::size(handled_signals)]{};
};

namespace {

using curses_state = terminal_front_end::curses_state;

void install_signal_handlers(curses_state& state)
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait on input wakes up at once
    for (size_t i = 0; i < std::size(handled_signals); ++i)
        sigaction(handled_signals[i], &action, &state.previous[i]);
}

void restore_signal_handlers(const curses_state& state)
{
    for (size_t i = 0; i < std::size(handled_signals); ++i)
        sigaction(handled_signals[i], &state.previous[i], nullptr);
}

short colour_pair(curses_state& state, short foreground, short background)
{
    short& pair = state.pairs[static_cast<size_t>(foreground * 8 + background)];
    if (pair == 0) {
        if (state.next_pair >= COLOR_PAIRS)
            return 0;  // the terminal has no more pairs: default colours
        init_pair(state.next_pair, foreground, background);
        pair = state.next_pair++;
    }
    return pair;
}

chtype alternate_glyph(box_part part)
{
    switch (part) {
    case box_part::vertical:
        return ACS_VLINE;
    case box_part::horizontal:
        return ACS_HLINE;
    case box_part::upper_left:
        return ACS_ULCORNER;
    case box_part::upper_right:
        return ACS_URCORNER;
    case box_part::lower_left:
        return ACS_LLCORNER;
    case box_part::lower_right:
        return ACS_LRCORNER;
    case box_part::left_tee:
        return ACS_LTEE;
    case box_part::right_tee:
        return ACS_RTEE;
    case box_part::top_tee:
        return ACS_TTEE;
    case box_part::bottom_tee:
        return ACS_BTEE;
    case box_part::cross:
        return ACS_PLUS;
    case box_part::shade:
        return ACS_CKBOARD;
    case box_part::full_block:
        return ACS_BLOCK;
    case box_part::none:
        break;
    }
    return 0;
}

void draw_cell(curses_state& state, int y, int x, uint8_t character, uint8_t attribute)
{
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    attr_t look = A_NORMAL;
    short pair = 0;
    if (state.colour) {
        if (state.sixteen_colours) {
            const auto bright = static_cast<short>(foreground & 0x08);
            pair = colour_pair(state, static_cast<short>(curses_colour[foreground & 0x07] + bright),
                               curses_colour[background]);
        } else {
            pair = colour_pair(state, curses_colour[foreground & 0x07], curses_colour[background]);
            if (foreground & 0x08)
                look |= A_BOLD;
        }
    } else {
        // Plain: bright text in bold, and any background reversed so the bar still shows.
        if (foreground & 0x08)
            look |= A_BOLD;
        if (background != 0)
            look |= A_REVERSE;
    }
    if (attribute & 0x80)
        look |= A_BLINK;

    if (state.utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode[character]), L'\0'};
        if (wcwidth(text[0]) != 1)  // a locale that draws the glyph double or not at all
            text[0] = static_cast<wchar_t>(cp437_to_ascii[character]);
        cchar_t cell;
        setcchar(&cell, text, look, pair, nullptr);
        mvadd_wch(y, x, &cell);
    } else {
        chtype glyph = alternate_glyph(cp437_box_part(character));
        if (glyph == 0)
            glyph = static_cast<unsigned char>(cp437_to_ascii[character]);
        mvaddch(y, x, glyph | look | static_cast<chtype>(COLOR_PAIR(pair)));
    }
}

void draw_size_notice(int lines, int columns, uint16_t screen_columns, uint16_t screen_rows)
{
    std::string notice = "dbtree needs " + std::to_string(screen_columns) + "x" + std::to_string(screen_rows) +
        "; this terminal is " + std::to_string(columns) + "x" + std::to_string(lines);
    notice.resize(static_cast<size_t>(columns), ' ');
    attrset(A_REVERSE);
    mvaddnstr(lines - 1, 0, notice.c_str(), columns);
    attrset(A_NORMAL);
}

std::optional<uint16_t> code_for_curses_key(wint_t key)
{
    switch (key) {
    case KEY_UP:
        return key_up;
    case KEY_DOWN:
        return key_down;
    case KEY_LEFT:
        return key_left;
    case KEY_RIGHT:
        return key_right;
    case KEY_PPAGE:
    case KEY_A3:
        return key_page_up;
    case KEY_NPAGE:
    case KEY_C3:
        return key_page_down;
    case KEY_HOME:
    case KEY_A1:
        return key_home;
    case KEY_END:
    case KEY_C1:
        return key_end;
    case KEY_IC:
        return key_insert;
    case KEY_DC:
        return key_delete;
    case KEY_ENTER:
        return key_enter;
    case KEY_BACKSPACE:
        return key_backspace;
    case KEY_BTAB:
        return shift_tab;
    default:
        break;
    }
    if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(12)))
        return function_key_code(static_cast<int>(key) - KEY_F0);
    return std::nullopt;
}

std::optional<uint16_t> code_for_character(wint_t character)
{
    if (character == L'\n')
        return key_enter;
    if (character < 0x80)
        return key_code_for_character(static_cast<uint8_t>(character));
    // A character of the upper half of code page 437 comes as the BIOS gives
    // a character typed with Alt and the keypad: scan code 0.
    for (int code = 0x80; code < 0x100; ++code) {
        if (cp437_to_unicode[static_cast<size_t>(code)] == static_cast<char32_t>(character))
            return static_cast<uint16_t>(code);
    }
    return std::nullopt;
}

}  // namespace

terminal_front_end::terminal_front_end(uint16_t screen_columns, uint16_t screen_rows)
    : screen_columns_(screen_columns),
      screen_rows_(screen_rows)
{
}

terminal_front_end::~terminal_front_end()
{
    close();
}

std::string terminal_front_end::open()
{
    if (curses_)
        return {};
    auto state = std::make_unique<curses_state>();
    std::setlocale(LC_ALL, "");
    state->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return "standard input and output must be a terminal";
    // Ours before curses starts, so that curses leaves these three alone.
    received_signal = 0;
    install_signal_handlers(*state);
    state->screen = newterm(nullptr, stdout, stdin);
    if (state->screen == nullptr) {
        restore_signal_handlers(*state);
        const char* term = std::getenv("TERM");
        return std::string("can't drive a terminal of type \"") + (term ? term : "") + "\"";
    }
    set_term(state->screen);
    // A terminal that can't place the cursor (TERM=dumb) would show nothing.
    if (const char* move = tigetstr("cup"); move == nullptr || move == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(state->screen);
        restore_signal_handlers(*state);
        const char* term = std::getenv("TERM");
        return std::string("can't drive a terminal of type \"") + (term ? term : "") + "\"";
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    const char* no_color = std::getenv("NO_COLOR");
    if (has_colors() && !(no_color && *no_color)) {
        start_color();
        state->colour = COLORS >= 8 && COLOR_PAIRS > 1;
        state->sixteen_colours = COLORS >= 16;
    }
    curses_ = std::move(state);
    // The first screen is shown when a key is awaited, or 50 ms into the work.
    last_present_ = std::chrono::steady_clock::now();
    return {};
}

void terminal_front_end::close()
{
    if (!curses_)
        return;
    endwin();
    delscreen(curses_->screen);
    restore_signal_handlers(*curses_);
    curses_.reset();
}

int terminal_front_end::ending_signal() const
{
    return received_signal;
}

void terminal_front_end::present(const pc_machine& pc)
{
    if (!curses_)
        return;
    curses_state& state = *curses_;
    int lines = 0;
    int columns = 0;
    getmaxyx(stdscr, lines, columns);
    const size_t cells = size_t{screen_columns_} * screen_rows_;
    if (lines != state.lines || columns != state.columns || state.shadow.size() != cells) {
        erase();
        state.shadow.assign(cells, unknown_cell);
        state.lines = lines;
        state.columns = columns;
        state.notice_due = true;
    }
    const bool too_small = lines < screen_rows_ || columns < screen_columns_;
    const int shown_rows = std::max(0, std::min<int>(screen_rows_, too_small ? lines - 1 : lines));
    const int shown_columns = std::min<int>(screen_columns_, columns);

    const uint64_t page = active_page_address(pc);
    for (int row = 0; row < shown_rows; ++row) {
        for (int col = 0; col < shown_columns; ++col) {
            const size_t cell = static_cast<size_t>(row) * screen_columns_ + static_cast<size_t>(col);
            const uint64_t address = page + cell * 2;
            // A page past the end of memory shows as blank cells.
            const uint8_t character = address < pc.memory.size() ? pc.memory[address] : 0;
            const uint8_t attribute = address + 1 < pc.memory.size() ? pc.memory[address + 1] : 0;
            const int32_t shown = character | attribute << 8;
            if (state.shadow[cell] == shown)
                continue;
            draw_cell(state, row, col, character, attribute);
            state.shadow[cell] = shown;
        }
    }
    if (too_small && state.notice_due && lines > 0)
        draw_size_notice(lines, columns, screen_columns_, screen_rows_);
    state.notice_due = false;
    wnoutrefresh(stdscr);
    doupdate();
    last_present_ = std::chrono::steady_clock::now();
}

std::optional<uint16_t> terminal_front_end::wait_key(pc_machine& pc)
{
    if (!curses_)
        return std::nullopt;
    present(pc);
    curses_state& state = *curses_;
    while (true) {
        if (received_signal != 0)
            return std::nullopt;
        wint_t key = 0;
        wtimeout(stdscr, 0);
        const int got = wget_wch(stdscr, &key);
        if (got == ERR) {
            // Nothing buffered: sleep on the input until it is ready, a signal
            // comes, or the poll's time is up, so signals are seen in time.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&input, 1, key_poll_ms);
            if (ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return std::nullopt;  // the terminal has gone
            if (ready > 0 && ++state.empty_reads > 100)
                return std::nullopt;  // ready again and again with nothing to read: end of input
            continue;
        }
        state.empty_reads = 0;
        std::optional<uint16_t> code;
        if (got == KEY_CODE_YES) {
            if (key == KEY_RESIZE) {
                state.lines = -1;
                present(pc);
                continue;
            }
            code = code_for_curses_key(key);
        } else {
            code = code_for_character(key);
        }
        if (code)
            return code;
        // A key the PC keyboard has no code for is dropped.
    }
}

void terminal_front_end::work_tick(pc_machine& pc)
{
    if (curses_ && std::chrono::steady_clock::now() - last_present_ >= present_interval)
        present(pc);
}

void terminal_front_end::speaker_connected(pc_machine&)
{
    if (curses_)
        beep();
}
