// The ground floor of the console: the fatal error numbers and their
// messages, the step of the game a report names, and the ways a run ends.
//
// Every ending is thrown as a ProgramEnding and unwinds to the process
// entry, which runs the one ending sequence (lifecycle.h).  Nothing here
// knows the run, so the model, the number conversions and the numeric rules
// raise their errors without calling up into the console.
#pragma once

#include <cstdint>
#include <string_view>

enum ErrorNumber : int {
    error_illegal_function_call = 5,
    error_overflow = 6,
    error_out_of_memory = 7,
    error_division_by_zero = 11,
    error_type_mismatch = 13,
    error_out_of_string_space = 14,
    error_input_past_end = 62,
    // An exception no code was written to expect.  The number has no text,
    // so its report reads "Unprintable error".
    error_unexpected = 255,
};

// The message of an error number; "Unprintable error" for one without a text.
constexpr std::string_view error_message(int number) {
    switch (number) {
    case error_illegal_function_call: return "Illegal function call";
    case error_overflow: return "Overflow";
    case error_out_of_memory: return "Out of memory";
    case error_division_by_zero: return "Division by zero";
    case error_type_mismatch: return "Type mismatch";
    case error_out_of_string_space: return "Out of string space";
    case error_input_past_end: return "Input past end of file";
    default: return "Unprintable error";
    }
}

// A step of the game as the fatal report shows it, segment:offset.  The
// segment names the stage (a constant in the stage's own file), the offset
// the failing step within it (a fixed constant beside the step, so that an
// unrelated edit moves no report).  The empty step names none: the report
// then shows the last step the game named.
struct Here {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    constexpr bool named() const { return segment != 0 || offset != 0; }
};

enum class EndReason { none, fatal, breaks };

struct ProgramEnding {
    EndReason reason = EndReason::none;
    int error_number = 0;
    Here where{};  // for a fatal error: the step that failed, when known here
};

// A fatal error: the report, the key wait on a terminal, the give-back.
[[noreturn]] inline void raise_error(int number, Here where = {}) {
    throw ProgramEnding{EndReason::fatal, number, where};
}
[[noreturn]] inline void fatal_error(int number) { raise_error(number); }

// The game's quit rule and the end of redirected input: nothing is written.
[[noreturn]] inline void end_program() { throw ProgramEnding{EndReason::none, 0, {}}; }

// The break key during line input: "*Break*", then the key wait.
[[noreturn]] inline void stop_on_break() { throw ProgramEnding{EndReason::breaks, 0, {}}; }
