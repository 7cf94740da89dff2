// The whole game fed random standard input with no terminal: every run must
// end through one of the four endings, with exit status 0, never crash or
// hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "console/lifecycle.h"
#include "game/game_state.h"
#include "tests/support/fake_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FakeTerminal fake;
    fake.end_after_keys = true;
    fake.input_terminal = false;  // redirected input: no key wait at the end
    fake.output_terminal = false;
    // Bytes of redirected input are key presses one for one (NUL is Ctrl+@).
    for (std::size_t i = 0; i < size; ++i)
        fake.keys.push_back(data[i] ? KeyPress{data[i], 0} : KeyPress{0, 3});
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    game() = GameState{};
    int status = -1;
    try {
        start_console(&fake);
        run_game();
    } catch (const ProgramEnding& ending) {
        status = run_ending(ending);
    }
    if (status != 0 || !fake.restored) std::abort();
    return 0;
}
