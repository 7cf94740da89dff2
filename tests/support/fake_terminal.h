// A terminal double: keys come from a script, shows are counted, teletype
// output to a redirected standard output is collected.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "console/terminal.h"

class FakeTerminal : public Terminal {
public:
    std::deque<KeyPress> keys;       // presses still to come, ready at once
    std::deque<KeyPress> keys_after_wait;  // typed only once the program waits for a key
    bool end_after_keys = false;     // redirected input: ended once keys run out
    int ended_reads = 0;             // reads answered with the end of input
    bool input_terminal = true;
    bool output_terminal = true;
    int shows = 0;
    int bells = 0;
    std::string stdout_bytes;        // written by write_stdout
    bool given_back = false;
    bool given_back_clear = false;
    CursorShape last_cursor = CursorShape::hidden;

    // Script helpers: plain characters, and special keys by scan code.
    void type(std::string_view chars);
    void special(int scan);

    void show(TextScreen& screen) override;
    KeyRead read_key(KeyPress& out, int timeout_ms) override;
    bool output_is_terminal() const override { return output_terminal; }
    bool input_is_terminal() const override { return input_terminal; }
    void write_stdout(std::string_view bytes) override { stdout_bytes.append(bytes); }
    void give_back(bool clear) override {
        given_back = true;
        given_back_clear = clear;
    }
};
