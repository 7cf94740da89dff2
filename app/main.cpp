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
// for /dev/null.  The shipped program reads no settings.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/numeric.h"
#ifdef __EMSCRIPTEN__
#include "console/platform/web/web.h"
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

#if defined(MARVON_TEST_BUILD) && !defined(__EMSCRIPTEN__)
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
#ifndef __EMSCRIPTEN__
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

#ifndef __EMSCRIPTEN__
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
