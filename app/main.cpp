// The process entry: start the console, seed the generator from the clock,
// run the game (on the real terminal, or in the browser build on the
// page's); every ending comes back here as a ProgramEnding and leaves
// through the one ending sequence.  The command line is not read.  A
// terminal the game cannot drive ends it before anything is drawn, with
// one line on standard error and exit status 1.
//
// The test build (MARVON_TEST_BUILD) takes the clock from MARVON_CLOCK and
// the spin's pause unit from MARVON_PAUSE_US, so end-to-end runs are quick
// and repeatable; the shipped program reads no settings.
#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "console/lifecycle.h"
#include "console/numeric.h"
#ifdef __EMSCRIPTEN__
#include "console/platform/web.h"
#else
#include "console/platform/headless.h"
#include "console/platform/tty.h"
#endif
#include "game/game_state.h"

namespace {

float start_clock() {
#ifdef MARVON_TEST_BUILD
    if (const char* clock = std::getenv("MARVON_CLOCK")) return std::strtof(clock, nullptr);
#endif
    return clock_seconds();
}

void test_settings() {
#ifdef MARVON_TEST_BUILD
    if (const char* pause = std::getenv("MARVON_PAUSE_US"))
        set_spin_pause_unit(std::chrono::microseconds(std::atol(pause)));
#endif
}

}  // namespace

int main() {
#ifdef __EMSCRIPTEN__
    Terminal* terminal = web_terminal();
#else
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
    try {
        start_console(terminal);
        test_settings();
        random_seed(start_clock());
        run_game();
    } catch (const ProgramEnding& ending) {
        return run_ending(ending);
    }
}
