// Start-up, the ending sequence and the fatal-error report.
//
// Every ending unwinds to the process entry as a ProgramEnding (errors.h),
// which runs the one ending sequence (run_ending); tests can therefore
// observe an ending without ending the test process.
#pragma once

#include "console/errors.h"

class Terminal;

// Notes whether input and output are terminals, saves the terminal and
// turns its own interrupt keys off (the terminal does that when it is
// opened) and zeroes the console; the numeric rules need no preparing, the
// wide format being computed in integers.  Draws nothing.
void start_console(Terminal* terminal);

// The ending sequence for an ending: the report or "*Break*", the key wait
// when input and output are both terminals, the console's give-back.  Returns
// the exit status (always 0).  The give-back happens whatever is thrown while
// the report is written or the key awaited.
int run_ending(const ProgramEnding& ending);

// The whole run: start_console on the terminal, then the program's body,
// and whatever ends it through run_ending: a ProgramEnding as it is,
// std::bad_alloc as the fatal "Out of memory", any other exception as a
// fatal report too.  Returns the exit status.
int run_program(Terminal* terminal, void (*body)());
