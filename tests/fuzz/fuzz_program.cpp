// The whole game fed random standard input with no terminal: every run must
// end through one of the four endings, with exit status 0, never crash or
// hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/lifecycle.h"
#include "game/game_state.h"
#include "tests/fuzz/script_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept for the fuzzer's whole run, so that a run allocates nothing here.
    static ScriptTerminal terminal;
    static std::vector<KeyPress> keys;
    terminal.input_terminal = false;  // redirected input: no key wait at the end
    terminal.output_terminal = false;
    // Bytes of redirected input are key presses one for one (NUL is Ctrl+@).
    keys.clear();
    for (std::size_t i = 0; i < size; ++i) keys.push_back(data[i] ? KeyPress{data[i], 0} : KeyPress{0, 3});
    terminal.start(keys.data(), keys.size());
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    game() = GameState{};
    int status = -1;
    try {
        start_console(&terminal);
        run_game();
    } catch (const ProgramEnding& ending) {
        status = run_ending(ending);
    }
    if (status != 0 || !terminal.given_back) std::abort();
    return 0;
}
