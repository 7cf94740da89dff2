// The real terminal: raw mode in and out, the alternate screen, the diff
// renderer, terminfo strings, keys, signals and resize.
#pragma once

#include "console/terminal.h"

#include <string>

// Opens the terminal for the run: the controlling terminal when input or
// output is one (output redirected: the screen is still drawn on the
// controlling terminal), or nullptr when there is none at all or it cannot
// be driven.  A terminal that cannot be driven while standard output is
// one is a start-up failure: nullptr, and `failure` says why (without the
// program's name); otherwise `failure` is left empty.
Terminal* tty_open(std::string& failure);

// The points where the terminal changes hands, in the order of a run: just
// before the game's screen goes up, its bytes sent and the state not yet
// up (held), just after, a return from the background before the screen
// goes up again, just before the give-back, the state fallen and the
// lowering bytes not yet sent (held), the give-back bytes sent and the
// leaving step not yet begun, and inside the leaving step before the modes
// go back.
enum class HandOver {
    before_screen, raising, after_screen, continued, before_give_back, lowering, given_back, leaving
};
// A function called at each of those points, for the test build (which
// raises a signal there); the shipped program sets none.
void tty_on_hand_over(void (*hook)(HandOver));
