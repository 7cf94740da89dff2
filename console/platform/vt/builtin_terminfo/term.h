// The terminfo calls of terminfo.cpp, for the browser and Windows builds
// (see curses.h beside this file): the one entry is the Windows console's.
#pragma once

#include "curses.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct builtin_terminal TERMINAL;
extern TERMINAL* cur_term;  // null until the built-in entry is set up

// OK with *err = 1 for "windows-console"; ERR with *err = 0 for any other
// name (null, $TERM, among them).
int setupterm(const char* name, int fd, int* err);
int del_curterm(TERMINAL* t);
TERMINAL* set_curterm(TERMINAL* t);  // the previous one
char* tigetstr(const char* name);  // null: no such string, or no entry
int tigetnum(const char* name);    // -2: no such number
int tigetflag(const char* name);   // 0: not set; -1: no entry

// A parametrised string with its integer parameters filled in, by the
// terminfo rules (%p, %d, %i, %{n}, arithmetic, %? %t %e %;).  The result
// stays valid until the next call.
char* tiparm(const char* format, ...);

#ifdef __cplusplus
}
#endif
