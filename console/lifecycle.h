// Start-up, the four endings and the fatal-error report.
//
// Every ending unwinds to the process entry as a ProgramEnding, which runs
// the one ending sequence (run_ending); tests can therefore observe an
// ending without ending the test process.
#pragma once

#include <string_view>

class Terminal;

enum ErrorNumber : int {
    error_illegal_function_call = 5,
    error_overflow = 6,
    error_out_of_memory = 7,
    error_division_by_zero = 11,
    error_type_mismatch = 13,
    error_out_of_string_space = 14,
    error_input_past_end = 62,
};

enum class EndReason { none, fatal, breaks };

struct ProgramEnding {
    EndReason reason = EndReason::none;
    int error_number = 0;
};

// The message of an error number; "Unprintable error" for one without a text.
std::string_view error_message(int number);

// The four endings.  None returns.
[[noreturn]] void fatal_error(int number);
[[noreturn]] void end_program();
[[noreturn]] void stop_on_break();

// Notes whether input and output are terminals, saves the terminal and
// turns its own interrupt keys off (the terminal does that when it is
// opened), prepares the numeric rules and zeroes the console.  Draws nothing.
void start_console(Terminal* terminal);

// The ending sequence for an ending: the report or "*Break*", the key wait
// when input and output are both terminals, the console restore.  Returns
// the exit status (always 0).
int run_ending(const ProgramEnding& ending);
