// The keyboard queue, fed from the terminal, and the three ways to read it:
// peek_key (no wait), take_key (waits), poll_key (a short text, no wait).
#include "console/keyboard.h"

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/terminal.h"

bool queue_push(KeyQueue& q, KeyPress k) {
    if (q.count == KeyQueue::capacity) return false;
    // The tail is derived from head and count: with head 255 and count 1 the new press goes to
    // index 0.
    q.presses[(q.head + q.count) % KeyQueue::capacity] = k;
    ++q.count;
    return true;
}

bool queue_pop(KeyQueue& q, KeyPress& out) {
    if (q.count == 0) return false;
    out = q.presses[q.head];
    q.head = (q.head + 1) % KeyQueue::capacity;
    --q.count;
    return true;
}

// input_ended is kept, since dropping presses does not bring ended input back.
void queue_clear(KeyQueue& q) {
    q.head = 0;
    q.count = 0;
    q.slot_full = false;
}

namespace {

// Moves every press the terminal has ready into the queue, without waiting.
void drain_terminal() {
    Console& c = console();
    KeyPress k;
    // Room is checked before reading, so a press taken from the terminal always fits.
    while (c.keys.count < KeyQueue::capacity) {
        KeyRead r = c.terminal->read_key(k, 0);
        if (r == KeyRead::ended) c.keys.input_ended = true;
        if (r != KeyRead::key) return;
        queue_push(c.keys, k);
    }
}

// Fills the look-ahead slot; waits up to timeout_ms (negative: no limit).
bool fill_slot(int timeout_ms) {
    Console& c = console();
    KeyQueue& q = c.keys;
    if (q.slot_full) return true;
    if (q.count == 0) drain_terminal();
    // Only reached with nothing queued after the drain; a zero timeout or ended input skips the
    // waiting read.
    if (q.count == 0 && !q.input_ended && timeout_ms != 0) {
        KeyPress k;
        KeyRead r = c.terminal->read_key(k, timeout_ms);
        if (r == KeyRead::key) queue_push(q, k);
        if (r == KeyRead::ended) q.input_ended = true;
    }
    // Presses queued before the input ended are still delivered; false means none is left.
    if (!queue_pop(q, q.slot)) return false;
    q.slot_full = true;
    return true;
}

bool is_reported_special(std::uint8_t scan) {
    return scan == 3 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
           (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
           scan == 75 || scan == 77 || (scan >= 79 && scan <= 140);
}

}  // namespace

bool peek_key() { return fill_slot(0); }

KeyPress take_key() {
    // A wait that brings neither a press nor the end of input is simply repeated.
    while (!fill_slot(-1)) {
        if (console().keys.input_ended) fatal_error(error_input_past_end);
    }
    // Clearing the flag leaves the press in the slot, so it can still be returned.
    console().keys.slot_full = false;
    return console().keys.slot;
}

Text poll_key() {
    for (;;) {
        if (!peek_key()) {
            if (console().keys.input_ended) end_program();
            return Text();
        }
        KeyPress k = take_key();
        // Ctrl-Break is swallowed and the next press is tried.
        if (k == ctrl_break_key) continue;
        if (k.character != 0) {
            if (k.character == 253) return Text();
            return Text(1, static_cast<char>(k.character));
        }
        if (!is_reported_special(k.scan)) return Text();
        // The braces make a two-byte text: scan code 72 gives 0, then 72.
        return Text{'\0', static_cast<char>(k.scan)};
    }
}

void await_key() {
    Console& c = console();
    if (c.keys.slot_full || c.keys.count > 0 || c.keys.input_ended) return;
    // The press stays in the slot for the next reader.
    fill_slot(-1);
}

void discard_keys() {
    // Draining first also catches presses not yet queued, and may record the end of input.
    drain_terminal();
    queue_clear(console().keys);
}
