// A terminal double for the fuzz targets: the keys of one run from an array
// the target keeps, read in order, with nothing allocated per run.  Input
// ends when they run out, as redirected input does.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/terminal.h"

class ScriptTerminal : public Terminal {
public:
    // A run's keys; one_at_a_time: each key is there only once the program
    // waits for it (a poll finds none).
    void start(const KeyPress* keys, std::size_t count, bool one_at_a_time = false) {
        next = keys;
        end = keys + count;
        slow = one_at_a_time;
        given_back = false;
    }

    bool input_terminal = true;
    bool output_terminal = true;
    bool given_back = false;

    void show(TextScreen& screen) override { screen.pending_bells = 0; }
    KeyRead read_key(KeyPress& out, int timeout_ms) override {
        if (slow && timeout_ms == 0) return KeyRead::none;
        if (next == end) return KeyRead::ended;
        out = *next++;
        return KeyRead::key;
    }
    bool output_is_terminal() const override { return output_terminal; }
    bool input_is_terminal() const override { return input_terminal; }
    void write_stdout(std::string_view) override {}
    void give_back(bool) override { given_back = true; }

private:
    const KeyPress* next = nullptr;
    const KeyPress* end = nullptr;
    bool slow = false;
};
