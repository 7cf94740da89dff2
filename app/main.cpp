// The process entry: start the console, seed the generator from the clock,
// run the game (on the real terminal, or in the browser build on the
// page's); every ending, and every exception, comes back here and leaves
// through the one ending sequence.  The command line is not read.  A
// terminal the game cannot drive ends it before anything is drawn, with
// one line on standard error and exit status 1.
//
// The test build (MARVON_TEST_BUILD) takes the clock from MARVON_CLOCK and
// the spin's pause unit from MARVON_PAUSE_US, so end-to-end runs are quick
// and repeatable, and MARVON_FAIL_ALLOCATION=n makes the n-th allocation
// after start-up fail, to show that running out of memory ends through the
// normal report.  MARVON_RAISE=n raises signal n once, the first time the
// terminal reaches the hand-over point named by MARVON_RAISE_AT (see
// HandOver in tty.h), and MARVON_NULL_DEVICE names the file that stands in
// for /dev/null.  On Windows, at the first key wait after MARVON_AT_KEYS
// key presses (0 unless given), MARVON_CONTROL_EVENT=n sends the console's
// control event n (0 Ctrl+C, 1 Ctrl+Break, 2 close, 5 logoff, 6 shutdown)
// from another thread, as the system does, and MARVON_CONSOLE_SIZE=CxR
// resizes the console to C columns and R rows; and
// MARVON_FRAMES_TO_STDOUT sends the frames to standard output (a pipe) for
// a console that takes no VT sequences itself (wine's); MARVON_LEGACY_CONSOLE
// takes the console as one that refuses them; MARVON_REPORT_CONSOLE=path
// writes the console's modes, code pages and cursor as found and as left
// to that file at the exit.  The shipped
// program reads no settings.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/numeric.h"
#ifdef __EMSCRIPTEN__
#include "console/platform/web/web.h"
#elif defined(_WIN32)
#include "console/platform/windows/windows.h"
#else
#include "console/platform/posix/headless.h"
#include "console/platform/posix/tty.h"
#endif
#include "game/game_state.h"

#ifdef MARVON_TEST_BUILD
// Every form of the ordinary allocation functions is replaced, all on
// malloc and free, so that memory checkers see one allocator throughout.
namespace {
long allocations_until_failure = 0;  // 0: none fails; one thread, so no atomic

void* allocate(std::size_t size) {
    if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

float start_clock() {
#ifdef MARVON_TEST_BUILD
    if (const char* clock = std::getenv("MARVON_CLOCK")) return std::strtof(clock, nullptr);
#endif
    return clock_seconds();
}

#if defined(MARVON_TEST_BUILD) && defined(_WIN32)
// The console as found and as left, for MARVON_REPORT_CONSOLE.
std::string console_as_found;
const char* console_report_path = nullptr;

void report_console_as_left() {
    const std::string report = "console as found: " + console_as_found + "\nconsole as left: " + windows_console_state() + "\n";
    if (std::FILE* f = std::fopen(console_report_path, "w")) {
        std::fwrite(report.data(), 1, report.size(), f);
        std::fclose(f);
    }
}

// What the test build does once, at its first key wait after a number of
// key presses: a control event sent, the console resized.
struct AtKeyWait {
    long after_keys = 0;
    bool due = false;
    long control_event = -1;
    int columns = 0, rows = 0;
};
AtKeyWait at_key_wait;

void act_at_key_wait(long keys_read) {
    AtKeyWait& a = at_key_wait;
    if (!a.due || keys_read < a.after_keys) return;
    a.due = false;
    if (a.columns > 0 && a.rows > 0) windows_resize_console(a.columns, a.rows);
    // An ending by the event skips the exit's own report: it is written first.
    if (a.control_event >= 0)
        windows_send_control_event(static_cast<unsigned long>(a.control_event),
                                   console_report_path ? report_console_as_left : nullptr);
}

void set_act_at_key_wait() {
    AtKeyWait& a = at_key_wait;
    if (const char* event = std::getenv("MARVON_CONTROL_EVENT")) a.control_event = std::atol(event);
    if (const char* size = std::getenv("MARVON_CONSOLE_SIZE")) {
        char* x = nullptr;
        a.columns = static_cast<int>(std::strtol(size, &x, 10));
        a.rows = *x == 'x' ? std::atoi(x + 1) : 0;
    }
    if (const char* keys = std::getenv("MARVON_AT_KEYS")) a.after_keys = std::atol(keys);
    a.due = a.control_event >= 0 || a.rows > 0;
    if (a.due) windows_on_key_wait(act_at_key_wait);
}

#elif defined(MARVON_TEST_BUILD) && !defined(__EMSCRIPTEN__)
int raise_signal = 0;
HandOver raise_at = HandOver::before_screen;

void raise_at_hand_over(HandOver point) {
    if (raise_signal == 0 || point != raise_at) return;
    const int sig = raise_signal;
    raise_signal = 0;
    raise(sig);
}

void set_raise_at_hand_over() {
    const char* sig = std::getenv("MARVON_RAISE");
    const char* at = std::getenv("MARVON_RAISE_AT");
    if (sig == nullptr || at == nullptr) return;
    static constexpr std::pair<const char*, HandOver> points[] = {
        {"before_screen", HandOver::before_screen},
        {"raising", HandOver::raising},
        {"after_screen", HandOver::after_screen},
        {"continued", HandOver::continued},
        {"before_give_back", HandOver::before_give_back},
        {"lowering", HandOver::lowering},
        {"given_back", HandOver::given_back},
        {"leaving", HandOver::leaving},
    };
    for (const auto& [name, point] : points) {
        if (std::strcmp(name, at) != 0) continue;
        raise_signal = std::atoi(sig);
        raise_at = point;
        tty_on_hand_over(raise_at_hand_over);
    }
}
#endif

void test_settings() {
#ifdef MARVON_TEST_BUILD
    if (const char* pause = std::getenv("MARVON_PAUSE_US"))
        set_spin_pause_unit(std::chrono::microseconds(std::atol(pause)));
    if (const char* failing = std::getenv("MARVON_FAIL_ALLOCATION"))
        allocations_until_failure = std::atol(failing);
#if defined(_WIN32)
    set_act_at_key_wait();
#elif !defined(__EMSCRIPTEN__)
    set_raise_at_hand_over();
#endif
#endif
}

// Everything after the terminal is open: run_program starts the console
// first and catches whatever ends the run.
void run() {
    test_settings();
    random_seed(start_clock());
    run_game();
}

#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
const char* null_device() {
#ifdef MARVON_TEST_BUILD
    if (const char* path = std::getenv("MARVON_NULL_DEVICE")) return path;
#endif
    return "/dev/null";
}

// Standard input, output or error closed at start become /dev/null, as if
// redirected there, before anything else opens a file: a descriptor opened
// later must never take their numbers.  Where there is no /dev/null (a
// bare chroot) they stay closed: a closed input reads as one at its end,
// output to a closed descriptor goes nowhere, and the terminal and the wake
// pipe are opened above them.
void fill_closed_standard_streams() {
    for (;;) {
        const int fd = open(null_device(), O_RDWR);
        if (fd < 0) return;
        if (fd > STDERR_FILENO) {
            close(fd);
            return;
        }
    }
}
#endif

}  // namespace

int main() {
#ifdef __EMSCRIPTEN__
    Terminal* terminal = web_terminal();
#elif defined(_WIN32)
#ifdef MARVON_TEST_BUILD
    if (std::getenv("MARVON_FRAMES_TO_STDOUT") != nullptr) windows_send_frames_to_stdout();
    if (std::getenv("MARVON_LEGACY_CONSOLE") != nullptr) windows_act_as_legacy_console();
    if ((console_report_path = std::getenv("MARVON_REPORT_CONSOLE")) != nullptr) {
        console_as_found = windows_console_state();
        std::atexit(report_console_as_left);
    }
#endif
    std::string failure;
    Terminal* terminal = windows_open(failure);
    if (terminal == nullptr) {
        // As on a terminal the game cannot drive: one line, the console as
        // it was, status 1.
        const std::string line = "marvon: " + failure + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
#else
    fill_closed_standard_streams();
    std::string failure;
    Terminal* terminal = tty_open(failure);
    if (!failure.empty()) {
        // The game never ran: one line, the screen as it was, and a status
        // a script can tell from a game that was played.
        const std::string line = "marvon: " + failure + "\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    if (!terminal) terminal = headless_terminal();
#endif
    return run_program(terminal, run);
}
