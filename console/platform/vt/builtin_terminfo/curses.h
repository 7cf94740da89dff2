// The browser build has no curses library and no terminfo database.
// terminfo.cpp includes <curses.h> and <term.h> for the few terminfo calls
// the program makes; in that build these two headers stand in: no
// entry is ever found, so the built-in xterm table is used, and tiparm
// expands that table's parametrised strings.
#pragma once

#define OK 0
#define ERR (-1)
