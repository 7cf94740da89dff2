// The keyboard queue: key presses in typing order, as (character, scan)
// pairs of the PC keyboard, plus one look-ahead slot.  Keys typed at any
// time wait here until poll_key, line input or the ending's key wait takes
// them.
//
// The reading procedures work on a given queue fed from a given terminal;
// console.h holds the run's queue and terminal and the names the game calls.
#pragma once

#include <cstdint>

#include "console/terminal.h"
#include "console/text_screen.h"

// Fixed ring of presses.  When it is full the terminal is simply not read
// until a press is taken, so a key typed meanwhile waits in the terminal.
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

// ---- Reading the queue, fed from a terminal.

// Tells without waiting whether a press is available; moves it into the slot.
bool keys_peek(KeyQueue& q, Terminal& t);
// Returns the slot's press, or waits for the next press.  At the end of
// redirected input this is the fatal error "Input past end of file".
KeyPress keys_take(KeyQueue& q, Terminal& t);
// The next waiting key as a text: empty, one byte, or 0 and the scan code.
// Never waits.  At the end of redirected input the program ends.
Text keys_poll(KeyQueue& q, Terminal& t);
// Blocks in the kernel until a press is available or input has ended.
void keys_await(KeyQueue& q, Terminal& t);
// Drops every waiting press, the slot and the terminal's ready keys included.
void keys_discard(KeyQueue& q, Terminal& t);
