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
