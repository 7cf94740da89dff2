// The keyboard queue: key presses in typing order, as (character, scan)
// pairs of the PC keyboard, plus one look-ahead slot.  Keys typed at any
// time wait here until poll_key, line input or the ending's key wait takes
// them.
#pragma once

#include <cstdint>

#include "console/text_screen.h"

struct KeyPress {
    std::uint8_t character = 0;  // 0 marks a special key
    std::uint8_t scan = 0;       // PC scan code; (0, 0) is Ctrl+Break
    bool operator==(const KeyPress&) const = default;
};

constexpr KeyPress ctrl_break_key{0, 0};

// Fixed ring of presses; a key typed when it is full is dropped with a bell,
// as a PC keyboard buffer does.
struct KeyQueue {
    static constexpr int capacity = 256;
    KeyPress presses[capacity]{};
    int head = 0;
    int count = 0;
    bool slot_full = false;  // the look-ahead slot
    KeyPress slot{};
    bool input_ended = false;  // redirected input has no more bytes
};

// Queue operations on a given queue (pure).
bool queue_push(KeyQueue& q, KeyPress k);  // false when full
bool queue_pop(KeyQueue& q, KeyPress& out);
void queue_clear(KeyQueue& q);             // drops the slot too

// ---- The run's keyboard (console.h's queue, fed from the terminal).

// Tells without waiting whether a press is available; moves it into the slot.
bool peek_key();
// Returns the slot's press, or waits for the next press.  At the end of
// redirected input this is the fatal error "Input past end of file".
KeyPress take_key();
// The next waiting key as a text: empty, one byte, or 0 and the scan code.
// Never waits.  At the end of redirected input the program ends.
Text poll_key();
// Blocks in the kernel until a press is available or input has ended.
void await_key();
// Drops every waiting press, the slot included.
void discard_keys();
