// The terminfo calls of terminfo.cpp, for the browser build (see curses.h
// beside this file): there is never a terminal entry.
#pragma once

#include "curses.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct web_no_terminal TERMINAL;
extern TERMINAL* cur_term;  // always null: no entry is ever set up

int setupterm(const char* name, int fd, int* err);  // ERR, with *err = 0
int del_curterm(TERMINAL* t);
TERMINAL* set_curterm(TERMINAL* t);  // the previous one (always null)
char* tigetstr(const char* name);  // null: no such string
int tigetnum(const char* name);    // -2: no such number
int tigetflag(const char* name);   // -1: no such flag

// A parametrised string with its integer parameters filled in, by the
// terminfo rules (%p, %d, %i, %{n}, arithmetic, %? %t %e %;).  The result
// stays valid until the next call.
char* tiparm(const char* format, ...);

#ifdef __cplusplus
}
#endif
