// A terminal double for the fuzz targets: the keys of one run from an array
// the target keeps, read in order, with nothing allocated per run.  Input
// ends when they run out, as redirected input does.  It counts what the
// program did with it (shows, reads, the give-back) for the targets' checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/terminal.h"

class ScriptTerminal : public Terminal {
public:
    // A run's keys; one_at_a_time: each key is there only once the program
    // waits for it (a poll finds none).
    void start(const KeyPress* keys, std::size_t count, bool one_at_a_time = false) {
        first = next = keys;
        end = keys + count;
        slow = one_at_a_time;
        given_back = false;
        given_back_clear = false;
        shows = shows_after_give_back = ended_reads = 0;
        stdout_bytes.clear();
    }

    bool input_terminal = true;
    bool output_terminal = true;
    bool given_back = false;
    bool given_back_clear = false;
    int shows = 0;
    int shows_after_give_back = 0;
    int ended_reads = 0;      // reads answered with the end of input
    std::string stdout_bytes;  // its capacity is kept from run to run
    // Called on every show, before the pending bells are taken.
    void (*on_show)(const TextScreen&) = nullptr;

    std::size_t keys_read() const { return static_cast<std::size_t>(next - first); }
    std::size_t keys_left() const { return static_cast<std::size_t>(end - next); }
    // The last key the program read, when it read one.
    const KeyPress* last_read() const { return next == first ? nullptr : next - 1; }

    void show(TextScreen& screen) override {
        ++shows;
        if (given_back) ++shows_after_give_back;
        if (on_show) on_show(screen);
        screen.pending_bells = 0;
    }
    KeyRead read_key(KeyPress& out, int timeout_ms) override {
        if (slow && timeout_ms == 0) return KeyRead::none;
        if (next == end) {
            ++ended_reads;
            return KeyRead::ended;
        }
        out = *next++;
        return KeyRead::key;
    }
    bool output_is_terminal() const override { return output_terminal; }
    bool input_is_terminal() const override { return input_terminal; }
    void write_stdout(std::string_view bytes) override { stdout_bytes.append(bytes); }
    void give_back(bool clear) override {
        given_back = true;
        given_back_clear = clear;
    }

private:
    const KeyPress* first = nullptr;
    const KeyPress* next = nullptr;
    const KeyPress* end = nullptr;
    bool slow = false;
};
