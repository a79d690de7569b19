// The terminal front end (ncursesw): the only code that draws on or reads
// from the real terminal. Every cell goes through the loaded code page's tables,
// so no byte of a volume reaches the terminal as it is.
#define NCURSES_WIDECHAR 1
#include "host/terminal/terminal.hpp"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "host/terminal/escape_sequence.hpp"
#include "host/terminal/size_notice.hpp"
#include "host/terminal/terminal_look.hpp"
#include "host/terminal/terminal_signals.hpp"
#include "pc/code_page.hpp"
#include "pc/key_names.hpp"

namespace {

constexpr int key_poll_ms = 100;
constexpr auto present_interval = std::chrono::milliseconds(50);
constexpr int32_t unknown_cell = -1;
constexpr int sequence_wait_ms = 25;  // for the rest of a sequence split between reads

constexpr uint16_t shift_tab = 0x0F00;
constexpr wint_t control_l = 0x0C;
constexpr wint_t escape_character = 0x1B;

}  // namespace

struct terminal_front_end::curses_state {
    SCREEN* screen = nullptr;
    // Where the screen is drawn and keys are read: standard input and output
    // when both are the terminal, else the controlling terminal, opened here.
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
    FILE* opened_input = nullptr;  // of /dev/tty, closed with the screen
    FILE* opened_output = nullptr;
    bool utf8 = false;
    screen_look look;
    std::array<short, 16 * 8> pairs{};  // by foreground x 8 + background; 0 not made yet
    short next_pair = 1;
    std::vector<int32_t> shadow;  // what each page cell last showed: character | attribute << 8
    int lines = -1;               // terminal size the shadow belongs to
    int columns = -1;
    bool notice_due = false;
    bool notice_shown = false;  // the window is too small: the notice stands in for the screen
    int empty_reads = 0;        // input said ready and gave nothing, in a row
};

namespace {

using curses_state = terminal_front_end::curses_state;

// Why the terminal can't be driven; main escapes the TERM it echoes.
terminal_result unusable_terminal()
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        return {terminal_problem::unknown_type, "TERM is not set, so the terminal can't be driven"};
    return {terminal_problem::unknown_type, std::string("can't drive a terminal of type \"") + term + "\""};
}

// A string of the terminal's description without its padding ("$<5>"),
// which only tputs knows how to send; empty when the terminal has none.
std::string terminfo_text(const char* name)
{
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<char*>(-1))
        return {};
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (c[0] == '$' && c[1] == '<') {
            const char* end = std::strchr(c, '>');
            if (end != nullptr) {
                c = end;
                continue;
            }
        }
        out += *c;
    }
    return out;
}

// What gives the terminal back after a crash, when endwin can't be called:
// plain attributes, the cursor shown, the keypad and the mouse as they were,
// the alternate screen left.
std::string crash_restore_bytes(bool mouse)
{
    std::string bytes = terminfo_text("sgr0") + terminfo_text("cnorm") + terminfo_text("rmkx");
    if (mouse)
        bytes += "\033[?1006l\033[?1002l\033[?1000l";
    return bytes + terminfo_text("rmcup");
}

// Ctrl-S would stop the output (and so the browser) until Ctrl-Q; the
// terminal driver's flow control is off while the screen is up. curses takes
// the mode as its own, and endwin puts back the shell's.
void switch_off_flow_control(int terminal)
{
    termios mode{};
    if (tcgetattr(terminal, &mode) != 0)
        return;
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (tcsetattr(terminal, TCSADRAIN, &mode) == 0)
        def_prog_mode();
}

// The controlling terminal as a pair of streams for curses, when standard
// input or output is something else (a pipe, a file: dir=$(dbtree ...)).
bool open_controlling_terminal(curses_state& state)
{
    const int input = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input < 0)
        return false;
    const int output = ::fcntl(input, F_DUPFD_CLOEXEC, 3);
    FILE* const in = output >= 0 ? ::fdopen(input, "r") : nullptr;
    FILE* const out = in != nullptr ? ::fdopen(output, "w") : nullptr;
    if (out == nullptr || !isatty(input)) {
        if (in != nullptr)
            std::fclose(in);
        else
            ::close(input);
        if (output >= 0)
            ::close(output);
        return false;
    }
    state.input = input;
    state.output = output;
    state.opened_input = in;
    state.opened_output = out;
    return true;
}

void close_controlling_terminal(curses_state& state)
{
    if (state.opened_input != nullptr)
        std::fclose(state.opened_input);
    if (state.opened_output != nullptr)
        std::fclose(state.opened_output);
    state.opened_input = state.opened_output = nullptr;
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

// A blank shows nothing of its foreground, so in colour it takes the
// foreground of the cell drawn before it: the terminal then changes only the
// background between a pane and the frame around it, not every attribute.
bool is_blank(uint8_t character)
{
    return character == 0 || character == ' ';
}

void draw_cell(curses_state& state, const code_page& page, int y, int x, uint8_t character, uint8_t attribute,
               cell_look& previous)
{
    cell_look cell = look_of(attribute, state.look);
    if (is_blank(character) && cell.foreground >= 0 && !cell.reverse && previous.foreground >= 0) {
        cell.foreground = previous.foreground;
        cell.bold = previous.bold;
        cell.blink = previous.blink;
    }
    previous = cell;
    attr_t look = A_NORMAL;
    if (cell.bold)
        look |= A_BOLD;
    if (cell.reverse)
        look |= A_REVERSE;
    if (cell.blink)
        look |= A_BLINK;
    const short pair = cell.foreground < 0 ? 0 : colour_pair(state, cell.foreground, cell.background);

    if (state.utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(page.unicode[character]), L'\0'};
        if (wcwidth(text[0]) != 1)  // a locale that draws the glyph double or not at all
            text[0] = static_cast<wchar_t>(page.ascii[character]);
        cchar_t shown;
        setcchar(&shown, text, look, pair, nullptr);
        mvadd_wch(y, x, &shown);
    } else {
        chtype glyph = alternate_glyph(code_page_box_part(page, character));
        if (glyph == 0)
            glyph = static_cast<unsigned char>(page.ascii[character]);
        mvaddch(y, x, glyph | look | static_cast<chtype>(COLOR_PAIR(pair)));
    }
}

void draw_size_notice(const window_need& need, int lines, int columns)
{
    const std::vector<std::string> notice = wrap_notice(size_notice_text(need, columns, lines), columns, lines);
    attrset(A_REVERSE);
    for (size_t row = 0; row < notice.size(); ++row)
        mvaddnstr(static_cast<int>(row), 0, notice[row].c_str(), columns);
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

std::optional<uint16_t> code_for_character(const code_page& page, wint_t character)
{
    if (character == L'\n')
        return key_enter;
    if (character < 0x80)
        return key_code_for_character(static_cast<uint8_t>(character));
    // A character of the upper half of the code page comes as the BIOS gives
    // a character typed with Alt and the keypad: scan code 0.
    for (int code = 0x80; code < 0x100; ++code) {
        if (page.unicode[static_cast<size_t>(code)] == static_cast<char32_t>(character))
            return static_cast<uint16_t>(code);
    }
    return std::nullopt;
}

// Sequences terminals send for these keys that the terminal's description
// may lack (tmux sends "\e[1~" for Home whatever TERM says, and "\eOM" for
// the keypad's Enter in keypad mode where its own descriptions name no key).
struct key_sequence {
    const char* sequence;
    int key;
};
constexpr key_sequence common_key_sequences[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
    {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},   {"\033[H", KEY_HOME},    {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},   {"\033[8~", KEY_END},    {"\033[F", KEY_END},     {"\033OF", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033[Z", KEY_BTAB},   {"\033OM", KEY_ENTER},
};

void define_common_keys()
{
    for (const key_sequence& k : common_key_sequences) {
        if (key_defined(k.sequence) == 0)
            define_key(k.sequence, k.key);
    }
}

colour_depth start_colours(colour_choice choice)
{
    const char* no_color = std::getenv("NO_COLOR");
    const bool wanted =
        choice == colour_choice::always || (choice == colour_choice::automatic && !(no_color && *no_color));
    if (!wanted || !has_colors())
        return colour_depth::none;
    start_color();
    if (COLORS < 8 || COLOR_PAIRS < 2)
        return colour_depth::none;
    // Pair 0 is the terminal's own colours, so the first clear sends nothing
    // and every cell is then drawn once, in its own pair.
    use_default_colors();
    return COLORS >= 16 ? colour_depth::sixteen : colour_depth::eight;
}

void start_mouse()
{
    mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
}

std::optional<pointer_event> pointer_event_for(const MEVENT& event)
{
    if (event.bstate & BUTTON1_DOUBLE_CLICKED)
        return pointer_event{pointer_action::double_click, event.y, event.x};
    if (event.bstate & BUTTON1_CLICKED)
        return pointer_event{pointer_action::click, event.y, event.x};
    if (event.bstate & BUTTON4_PRESSED)
        return pointer_event{pointer_action::wheel_up, event.y, event.x};
    if (event.bstate & BUTTON5_PRESSED)
        return pointer_event{pointer_action::wheel_down, event.y, event.x};
    return std::nullopt;
}

// Reads on to the end of a sequence of which after, the part past its Esc,
// has been read, so that none of it is taken for keys of its own; returns
// all that was read past the Esc.
std::u32string skip_rest_of_sequence(std::u32string after)
{
    wtimeout(stdscr, sequence_wait_ms);
    while (!escape_sequence_complete(after) && after.size() < longest_escape_sequence) {
        wint_t next = 0;
        // A key of the terminal's description after the Esc (KEY_CODE_YES)
        // is Alt with that key: nothing more belongs to it.
        if (wget_wch(stdscr, &next) != OK)
            break;
        after += static_cast<char32_t>(next);
    }
    wtimeout(stdscr, 0);
    return after;
}

// After an Esc: false when it was an Esc key, alone or the first of Escs
// typed in quick succession; otherwise the sequence it starts is read
// whole, and the result is true.
bool skip_escape_sequence()
{
    wtimeout(stdscr, 0);
    wint_t next = 0;
    const int got = wget_wch(stdscr, &next);
    if (got == ERR)
        return false;
    if (got == OK)
        return !escapes_alone(skip_rest_of_sequence(std::u32string(1, static_cast<char32_t>(next))));
    return true;
}

// A mouse report that came with the mouse off: the terminal's description
// names its start ("\e[M" or "\e[<"), which ncurses has taken; the rest follows.
void skip_mouse_report()
{
    const char* start = tigetstr("kmous");
    std::u32string after;
    if (start != nullptr && start != reinterpret_cast<char*>(-1) && start[0] == '\033') {
        for (const char* c = start + 1; *c != 0; ++c)
            after += static_cast<char32_t>(static_cast<unsigned char>(*c));
    }
    if (!after.empty())
        skip_rest_of_sequence(after);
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

terminal_result terminal_front_end::open()
{
    if (curses_)
        return {};
    auto state = std::make_unique<curses_state>();
    std::setlocale(LC_ALL, "");
    state->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if ((!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) && !open_controlling_terminal(*state))
        return {terminal_problem::not_a_terminal, "not a terminal (use --keys for a scripted run)"};
    // Ours before curses starts, so that curses leaves SIGINT and SIGTERM alone.
    termios shell_mode{};
    tcgetattr(state->output, &shell_mode);
    catch_ending_signals(state->output, shell_mode, {});
    state->screen = state->opened_output != nullptr ? newterm(nullptr, state->opened_output, state->opened_input)
                                                    : newterm(nullptr, stdout, stdin);
    if (state->screen == nullptr) {
        release_ending_signals();
        close_controlling_terminal(*state);
        return unusable_terminal();
    }
    set_term(state->screen);
    // A terminal that can't place the cursor (TERM=dumb) would show nothing.
    if (const char* move = tigetstr("cup"); move == nullptr || move == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(state->screen);
        release_ending_signals();
        close_controlling_terminal(*state);
        return unusable_terminal();
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    define_common_keys();
    state->look = {start_colours(colours_), normal_attr_, select_attr_};
    if (mouse_)
        start_mouse();
    switch_off_flow_control(state->output);
    set_crash_restore(crash_restore_bytes(mouse_));
    curses_ = std::move(state);
    // The first screen is shown when a key is awaited, or 50 ms into the work.
    tick_start_ = std::chrono::steady_clock::now();
    return {};
}

void terminal_front_end::close()
{
    if (!curses_)
        return;
    endwin();
    delscreen(curses_->screen);
    release_ending_signals();
    close_controlling_terminal(*curses_);
    curses_.reset();
}

void terminal_front_end::set_screen_size(uint16_t screen_columns, uint16_t screen_rows)
{
    screen_columns_ = screen_columns;
    screen_rows_ = screen_rows;
    if (curses_)
        curses_->lines = -1;  // redraw everything next time
}

void terminal_front_end::set_colours(colour_choice choice)
{
    colours_ = choice;
}

void terminal_front_end::set_attributes(uint8_t normal_attr, uint8_t select_attr)
{
    normal_attr_ = normal_attr;
    select_attr_ = select_attr;
}

void terminal_front_end::set_mouse(bool mouse)
{
    mouse_ = mouse;
}

int terminal_front_end::window_rows() const
{
    return curses_ ? getmaxy(stdscr) : 0;
}

void terminal_front_end::set_row_limits(uint16_t smallest_rows, uint16_t largest_rows)
{
    smallest_rows_ = smallest_rows;
    largest_rows_ = largest_rows;
}

void terminal_front_end::follow_window(std::function<void(uint16_t)> resize)
{
    resize_ = std::move(resize);
}

void terminal_front_end::set_pointer_keys(std::function<std::vector<uint16_t>(const pointer_event&)> pointer_keys)
{
    pointer_keys_ = std::move(pointer_keys);
}

int terminal_front_end::ending_signal() const
{
    return noted_ending_signal();
}

bool terminal_front_end::too_small() const
{
    return curses_ && curses_->notice_shown;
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
    // Rows that follow the window may lag behind it while work goes on; the
    // screen is then cut at the window's foot until the next key is awaited.
    const window_need need{screen_columns_, resize_ ? smallest_rows_ : screen_rows_, !resize_, smallest_rows_};
    state.notice_shown = lines < need.rows || columns < need.columns;
    if (state.notice_shown) {
        if (state.notice_due)
            draw_size_notice(need, lines, columns);
        state.notice_due = false;
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
    state.notice_due = false;

    const int shown_rows = std::min<int>(screen_rows_, lines);
    cell_look previous;
    const uint64_t page = active_page_address(pc);
    for (int row = 0; row < shown_rows; ++row) {
        for (int col = 0; col < screen_columns_; ++col) {
            const size_t cell = static_cast<size_t>(row) * screen_columns_ + static_cast<size_t>(col);
            const uint64_t address = page + cell * 2;
            // A page past the end of memory shows as blank cells.
            const uint8_t character = address < pc.memory.size() ? pc.memory[address] : 0;
            const uint8_t attribute = address + 1 < pc.memory.size() ? pc.memory[address + 1] : 0;
            const int32_t shown = character | attribute << 8;
            if (state.shadow[cell] == shown)
                continue;
            draw_cell(state, pc.loaded_code_page, row, col, character, attribute, previous);
            state.shadow[cell] = shown;
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
}

void terminal_front_end::redraw(const pc_machine& pc)
{
    clearok(curscr, TRUE);
    curses_->lines = -1;
    present(pc);
}

void terminal_front_end::window_resized(pc_machine& pc)
{
    curses_->lines = -1;
    if (resize_) {
        const auto rows = static_cast<uint16_t>(std::clamp<int>(getmaxy(stdscr), smallest_rows_, largest_rows_));
        if (rows != screen_rows_) {
            screen_rows_ = rows;
            resize_(rows);
        }
    }
    present(pc);
}

std::optional<uint16_t> terminal_front_end::key_for_pointer(pc_machine& pc)
{
    MEVENT event{};
    if (getmouse(&event) != OK || !pointer_keys_ || too_small())
        return std::nullopt;
    const std::optional<pointer_event> pointer = pointer_event_for(event);
    if (!pointer)
        return std::nullopt;
    const std::vector<uint16_t> keys = pointer_keys_(*pointer);
    if (keys.empty())
        return std::nullopt;
    // The first goes back now; the BIOS buffer gives the rest before asking again.
    pc.typed_keys.insert(pc.typed_keys.end(), keys.begin() + 1, keys.end());
    return keys.front();
}

// The key code for one input, or empty when it is none of the PC's keys
// (and what it does has been done: a redraw, a resize, the bell).
std::optional<uint16_t> terminal_front_end::key_for_input(pc_machine& pc, int got, wint_t key)
{
    if (got == KEY_CODE_YES) {
        if (key == KEY_RESIZE) {
            window_resized(pc);
            return std::nullopt;
        }
        if (key == KEY_MOUSE && mouse_)
            return key_for_pointer(pc);
        if (key == KEY_MOUSE)
            skip_mouse_report();
        if (const std::optional<uint16_t> code = code_for_curses_key(key); code && !too_small())
            return code;
    } else if (key == control_l) {
        redraw(pc);
        return std::nullopt;
    } else if (key == escape_character) {
        // While the notice is up only a lone Esc gets through.
        if (!skip_escape_sequence())
            return key_escape;
    } else if (const std::optional<uint16_t> code = code_for_character(pc.loaded_code_page, key);
               code && !too_small()) {
        return code;
    }
    // A key the PC has no code for: refused as the program refuses any key it doesn't know.
    if (!too_small())
        beep();
    return std::nullopt;
}

std::optional<uint16_t> terminal_front_end::wait_key(pc_machine& pc)
{
    if (!curses_)
        return std::nullopt;
    present(pc);
    curses_state& state = *curses_;
    while (true) {
        if (noted_ending_signal() != 0)
            return std::nullopt;
        wint_t key = 0;
        wtimeout(stdscr, 0);
        const int got = wget_wch(stdscr, &key);
        if (got == ERR) {
            // Nothing buffered: sleep on the input until it is ready, a signal
            // comes, or the poll's time is up, so signals are seen in time.
            pollfd input{state.input, POLLIN, 0};
            const int ready = poll(&input, 1, key_poll_ms);
            if (ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return std::nullopt;  // the terminal has gone
            if (ready > 0 && ++state.empty_reads > 100)
                return std::nullopt;  // ready again and again with nothing to read: end of input
            continue;
        }
        state.empty_reads = 0;
        if (const std::optional<uint16_t> code = key_for_input(pc, got, key)) {
            tick_start_ = std::chrono::steady_clock::now();
            return code;
        }
    }
}

void terminal_front_end::work_tick(pc_machine& pc)
{
    const auto now = std::chrono::steady_clock::now();
    if (curses_ && now - tick_start_ >= present_interval) {
        present(pc);
        tick_start_ = now;
    }
}

bool terminal_front_end::progress_due(pc_machine&)
{
    return curses_ && std::chrono::steady_clock::now() - tick_start_ >= present_interval;
}

bool terminal_front_end::stop_requested()
{
    return curses_ && noted_ending_signal() != 0;
}

void terminal_front_end::speaker_connected(pc_machine&)
{
    if (curses_)
        beep();
}
