// The keyboard queue, fed from a terminal, and the three ways to read it:
// peek (no wait), take (waits), poll (a short text, no wait).
#include "console/keyboard.h"

#include "console/errors.h"

bool queue_push(KeyQueue& q, KeyPress k) {
    if (q.count == KeyQueue::capacity) return false;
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

void queue_clear(KeyQueue& q) {
    q.head = 0;
    q.count = 0;
    q.slot_full = false;
}

namespace {

// Moves every press the terminal has ready into the queue, without waiting.
void drain_terminal(KeyQueue& q, Terminal& t) {
    KeyPress k;
    while (q.count < KeyQueue::capacity) {
        KeyRead r = t.read_key(k, 0);
        if (r == KeyRead::ended) q.input_ended = true;
        if (r != KeyRead::key) return;
        queue_push(q, k);
    }
}

// Fills the look-ahead slot; waits up to timeout_ms (negative: no limit).
bool fill_slot(KeyQueue& q, Terminal& t, int timeout_ms) {
    if (q.slot_full) return true;
    if (q.count == 0) drain_terminal(q, t);
    if (q.count == 0 && !q.input_ended && timeout_ms != 0) {
        KeyPress k;
        KeyRead r = t.read_key(k, timeout_ms);
        if (r == KeyRead::key) queue_push(q, k);
        if (r == KeyRead::ended) q.input_ended = true;
    }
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

bool keys_peek(KeyQueue& q, Terminal& t) { return fill_slot(q, t, 0); }

KeyPress keys_take(KeyQueue& q, Terminal& t) {
    while (!fill_slot(q, t, -1)) {
        if (q.input_ended) raise_error(error_input_past_end);
    }
    q.slot_full = false;
    return q.slot;
}

Text keys_poll(KeyQueue& q, Terminal& t) {
    for (;;) {
        if (!keys_peek(q, t)) {
            if (q.input_ended) end_program();
            return Text();
        }
        KeyPress k = keys_take(q, t);
        if (k == ctrl_break_key) continue;
        if (k.character != 0) {
            if (k.character == 253) return Text();
            return Text(1, static_cast<char>(k.character));
        }
        if (!is_reported_special(k.scan)) return Text();
        return Text{'\0', static_cast<char>(k.scan)};
    }
}

void keys_await(KeyQueue& q, Terminal& t) {
    if (q.slot_full || q.count > 0 || q.input_ended) return;
    fill_slot(q, t, -1);
}

void keys_discard(KeyQueue& q, Terminal& t) {
    drain_terminal(q, t);
    queue_clear(q);
}
