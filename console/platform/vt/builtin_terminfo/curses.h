// The browser and Windows builds have no curses library and no terminfo
// database.  terminfo.cpp includes <curses.h> and <term.h> for the few
// terminfo calls the program makes; in those builds these two headers stand
// in: the one entry found is the Windows console's (any other name finds
// none, so the built-in xterm table is used), and tiparm expands the
// tables' parametrised strings.
#pragma once

#define OK 0
#define ERR (-1)
