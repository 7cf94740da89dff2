#include "tests/support/fake_terminal.h"

void FakeTerminal::type(std::string_view chars) {
    for (char c : chars) keys.push_back(KeyPress{static_cast<std::uint8_t>(c), 0});
}

void FakeTerminal::special(int scan) { keys.push_back(KeyPress{0, static_cast<std::uint8_t>(scan)}); }

void FakeTerminal::show(TextScreen& screen) {
    ++shows;
    bells += screen.pending_bells;
    screen.pending_bells = 0;
    last_cursor = screen.cursor_shape;
}

// A wait that no scripted key can end counts as the end of input, so a
// test whose script runs out fails instead of hanging.
KeyRead FakeTerminal::read_key(KeyPress& out, int timeout_ms) {
    if (keys.empty() && timeout_ms < 0 && !keys_after_wait.empty()) {
        out = keys_after_wait.front();
        keys_after_wait.pop_front();
        return KeyRead::key;
    }
    if (keys.empty() && (end_after_keys || timeout_ms < 0)) {
        ++ended_reads;
        return KeyRead::ended;
    }
    if (keys.empty()) return KeyRead::none;
    out = keys.front();
    keys.pop_front();
    return KeyRead::key;
}
