// The real terminal: raw mode in and out, the diff renderer, terminfo
// strings, keys, signals and resize.
#pragma once

#include "console/terminal.h"

// Opens the terminal for the run: the controlling terminal when input or
// output is one (output redirected: the screen is still drawn on the
// controlling terminal), or nullptr when there is none at all.
Terminal* tty_open();
