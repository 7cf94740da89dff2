// Start-up and the ending sequence.  The four endings throw a ProgramEnding;
// the process entry catches it and runs run_ending, the one way out.
#include "console/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/numeric.h"
#include "console/terminal.h"

namespace {

struct ErrorText {
    int number;
    std::string_view message;
};
constexpr ErrorText error_messages[] = {
    {5, "Illegal function call"}, {6, "Overflow"},       {7, "Out of memory"},
    {11, "Division by zero"},     {13, "Type mismatch"}, {14, "Out of string space"},
    {62, "Input past end of file"},
};

constexpr std::string_view module_name = "MARVON  ";  // an 8-character field
constexpr int screen_width_at_start = 80;
constexpr auto key_wait_pause = std::chrono::milliseconds(250);

// Teletype output of the endings: onto the screen, or to a redirected
// standard output as plain bytes.
struct EndingOutput {
    Teletype tty;

    EndingOutput() : tty(teletype_at_cursor(console().screen)) {}

    void text(std::string_view t) {
        Console& c = console();
        if (!c.output_is_terminal) {
            c.terminal->write_stdout(t);
            return;
        }
        teletype_write(c.screen, tty, t);
        present();
    }
    void line() { text("\r\n"); }
};

void key_wait(EndingOutput& out) {
    out.line();
    out.text("Hit any key to return to system");
    std::this_thread::sleep_for(key_wait_pause);
    discard_keys();
    take_key();
    out.line();
}

}  // namespace

std::string_view error_message(int number) {
    for (const ErrorText& e : error_messages)
        if (e.number == number) return e.message;
    return "Unprintable error";
}

void fatal_error(int number) { throw ProgramEnding{EndReason::fatal, number}; }

void end_program() { throw ProgramEnding{EndReason::none, 0}; }

void stop_on_break() { throw ProgramEnding{EndReason::breaks, 0}; }

void start_console(Terminal* terminal) {
    console_reset(terminal);
}

int run_ending(const ProgramEnding& ending) {
    Console& c = console();
    EndingOutput out;
    try {
        if (ending.reason == EndReason::fatal) {
            char location[16];
            std::snprintf(location, sizeof location, "%04X:%04X", c.call_site.segment,
                          c.call_site.offset);
            out.line();
            out.text(error_message(ending.error_number));
            out.text(" in ");
            out.text("module ");
            out.text(module_name);
            out.text(" at address ");
            out.text(location);
            out.line();
        } else if (ending.reason == EndReason::breaks) {
            discard_keys();
            out.text("*Break*");
        }
        if (ending.reason != EndReason::none && c.input_is_terminal && c.output_is_terminal)
            key_wait(out);
    } catch (const ProgramEnding&) {
        // Input ended during the key wait: go on to the restore.
    }

    TextScreen& s = c.screen;
    if (s.key_line_on) {
        s.key_line_on = false;
        draw_key_line(s);
    }
    s.cursor_shape = CursorShape::hidden;
    present();
    c.terminal->restore(s.used && s.width != screen_width_at_start);
    return 0;
}
