// A small program for the terminal test: draws tree connectors, a bar and an
// escape byte on the model's screen, then writes each key code it receives
// to the file named on its command line, until Esc or the end of input.
#include <csignal>
#include <cstdio>

#include "console/keyboard_speaker.hpp"
#include "console/text_screen.hpp"
#include "host/terminal/terminal.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminal_probe KEY-LOG\n");
        return 2;
    }
    std::FILE* key_log = std::fopen(argv[1], "w");
    if (!key_log)
        return 2;

    pc_machine pc;
    text_screen screen{.pc = &pc};
    video_init(screen);
    clear_screen(screen, 25, 0x3F);
    const uint8_t tree[] = {0xC3, 0xC4, 0xC4, ' ', 'D', 'A', 'T', 'A'};
    const uint8_t last[] = {0xC0, 0xC4, 0xC4, ' ', 'S', 'T', 'O', 'C', 'K'};
    const uint8_t rule[] = {0xCD, 0xCD, 0xCD, ' ', 'e', 's', 'c', ':', 0x1B, '|'};
    put_string(screen, 3, 2, sizeof tree, tree, 0x1F);
    put_string(screen, 4, 2, sizeof last, last, 0x4E);
    put_string(screen, 5, 2, sizeof rule, rule, 0x3F);

    terminal_front_end terminal(80, 25);
    const terminal_result opened = terminal.open();
    if (!opened.ok()) {
        std::fprintf(stderr, "terminal_probe: %s\n", opened.words.c_str());
        return 2;
    }
    pc.front_end = &terminal;
    while (const auto key = read_key(pc)) {
        std::fprintf(key_log, "0x%04X\n", *key);
        std::fflush(key_log);
        if (*key == 0x011B)
            break;
    }
    terminal.close();
    std::fclose(key_log);
    if (terminal.ending_signal() != 0)
        std::raise(terminal.ending_signal());
    return 0;
}
