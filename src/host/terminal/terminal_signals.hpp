// Signals while the terminal is taken over (or while a run without one, an
// extraction, must end cleanly). A signal that would end the
// program is noted, and the program ends from its main loop: the terminal
// is given back, the outputs written, and then the signal raised again so
// the status stays 128 + its number. A crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) can't wait for that: its handler puts
// the terminal back itself, with async-signal-safe calls only, and lets the
// crash go on.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string_view>

// Catches every signal whose default action ends the process, except those
// the caller already ignores (nohup, a shell's trap ''). terminal is the
// descriptor the screen is drawn on, shell_mode its mode to go back to after
// a crash, restore_bytes what to send it (leave the alternate screen, show
// the cursor, ...); both are copied.
void catch_ending_signals(int terminal, const termios& shell_mode, std::string_view restore_bytes);
// What a crash sends once the terminal is set up (the bytes come from its
// description, known only then).
void set_crash_restore(std::string_view restore_bytes);
// The same without a terminal to give back: every ending signal but a crash
// is only noted (a crash keeps its own handling), for a run that stops of
// itself at the next step once one has come. Calls it interrupts go on.
void note_ending_signals();
// Puts back the handling each signal had before; the note stays.
void release_ending_signals();
// The first ending signal that arrived since catch_ending_signals, else 0.
int noted_ending_signal();

// Running out of memory ends the program as a crash ends it, with a message
// and a status of its own instead of an abort: the handler new and the
// arena's allocator call when an allocation fails gives the terminal back
// if it is held, says "dbtree: out of memory reading drive C:" on standard
// error, the drive being the one *reading_drive names (the last one read;
// none yet: "dbtree: out of memory"), and ends with status.
void end_on_lack_of_memory(const uint8_t* reading_drive, int status);
