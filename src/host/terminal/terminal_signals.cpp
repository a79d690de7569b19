// The handlers run at any moment, so they reach only this file's globals and
// call only what POSIX lists as async-signal-safe: tcsetattr, write,
// sigaction, raise, _exit. These globals are the one place the program keeps
// mutable state outside its structs, because a handler can reach nothing else.
// The one for a failed allocation is of the same kind: it may take no memory.
#include "host/terminal/terminal_signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <new>

namespace {

volatile std::sig_atomic_t noted_signal = 0;

// Set before any handler is installed, read only by the handlers.
struct sigaction previous_actions[NSIG];
bool caught[NSIG];
int crash_terminal = -1;
termios crash_mode;
char crash_bytes[512];
// How many of crash_bytes a crash sends; 0 while they are being changed.
volatile std::sig_atomic_t crash_length = 0;
// Whether the terminal is taken over, so that crash_mode and crash_bytes apply.
volatile std::sig_atomic_t terminal_held = 0;
// For a failed allocation: the drive being read, and the status to end with.
const uint8_t* memory_reading_drive = nullptr;
int memory_status = 1;

bool is_crash(int signal_number)
{
    switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

// Signals whose default action is to ignore them, stop or continue the
// process; SIGKILL and SIGSTOP can't be caught. Every other one ends it.
bool ends_by_default(int signal_number)
{
    switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGWINCH:
    case SIGURG:
        return false;
    default:
        return true;
    }
}

void note(int signal_number)
{
    if (noted_signal == 0)
        noted_signal = signal_number;
}

void write_all(int descriptor, const char* bytes, size_t length)
{
    for (size_t done = 0; done < length;) {
        const ssize_t wrote = ::write(descriptor, bytes + done, length - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
}

void give_terminal_back()
{
    ::tcsetattr(crash_terminal, TCSANOW, &crash_mode);
    const auto length = static_cast<size_t>(crash_length);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the bytes are read after their length
    write_all(crash_terminal, crash_bytes, length);
}

void crash(int signal_number)
{
    give_terminal_back();
    // The handling it had before (the default, or a sanitizer's report) takes
    // over: the signal raised here waits until this handler returns, and a
    // fault met again when the faulting instruction runs once more.
    ::sigaction(signal_number, &previous_actions[signal_number], nullptr);
    ::raise(signal_number);
}

// What new calls when it finds no memory: it doesn't return.
void out_of_memory()
{
    if (terminal_held != 0)
        give_terminal_back();
    static constexpr char unknown_drive[] = "dbtree: out of memory\n";
    char words[] = "dbtree: out of memory reading drive ?:\n";
    const uint8_t drive = memory_reading_drive != nullptr ? *memory_reading_drive : uint8_t{0xFF};
    if (drive >= 26) {
        write_all(STDERR_FILENO, unknown_drive, sizeof unknown_drive - 1);
        ::_exit(memory_status);
    }
    const size_t length = sizeof words - 1;
    words[length - 3] = static_cast<char>('A' + drive);
    write_all(STDERR_FILENO, words, length);
    ::_exit(memory_status);
}

}  // namespace

void set_crash_restore(std::string_view restore_bytes)
{
    // A crash meanwhile sends nothing rather than half the bytes: the fences
    // keep the compiler from moving the copy across either store of the length.
    crash_length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const size_t length = std::min(restore_bytes.size(), sizeof crash_bytes);
    if (length > 0)
        std::memcpy(crash_bytes, restore_bytes.data(), length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    crash_length = static_cast<std::sig_atomic_t>(length);
}

namespace {

// restarting: whether a call the signal interrupts goes on (SA_RESTART).
void catch_signals(bool crashes_too, bool restarting)
{
    noted_signal = 0;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        caught[signal_number] = false;
        if (!ends_by_default(signal_number) || (is_crash(signal_number) && !crashes_too))
            continue;
        struct sigaction before {};
        // Numbers the C library keeps for itself, or that don't exist, fail here.
        if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        previous_actions[signal_number] = before;
        struct sigaction action {};
        action.sa_handler = is_crash(signal_number) ? crash : note;
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART a wait on input wakes up at once.
        action.sa_flags = restarting ? SA_RESTART : 0;
        if (::sigaction(signal_number, &action, nullptr) == 0)
            caught[signal_number] = true;
    }
}

}  // namespace

void catch_ending_signals(int terminal, const termios& shell_mode, std::string_view restore_bytes)
{
    crash_terminal = terminal;
    crash_mode = shell_mode;
    set_crash_restore(restore_bytes);
    terminal_held = 1;
    catch_signals(true, false);
}

void note_ending_signals()
{
    catch_signals(false, true);
}

void release_ending_signals()
{
    terminal_held = 0;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (caught[signal_number])
            ::sigaction(signal_number, &previous_actions[signal_number], nullptr);
        caught[signal_number] = false;
    }
}

int noted_ending_signal()
{
    return noted_signal;
}

void end_on_lack_of_memory(const uint8_t* reading_drive, int status)
{
    memory_reading_drive = reading_drive;
    memory_status = status;
    std::set_new_handler(out_of_memory);
}
