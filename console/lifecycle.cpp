// Start-up and the ending sequence.  The four endings throw a ProgramEnding;
// the process entry catches it and runs run_ending, the one way out.
#include "console/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "console/console.h"
#include "console/terminal.h"

namespace {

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

void start_console(Terminal* terminal) {
    console_reset(terminal);
}

int run_ending(const ProgramEnding& ending) {
    Console& c = console();
    EndingOutput out;
    try {
        if (ending.reason == EndReason::fatal) {
            // The failing step when the failure named one, else the game's last.
            Here at = ending.where.named() ? ending.where : c.call_site;
            char location[16];
            std::snprintf(location, sizeof location, "%04X:%04X", unsigned{at.segment},
                          unsigned{at.offset});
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
    } catch (...) {
        // Input ended during the key wait, or the report could not be
        // shown: go on to the give-back all the same.
    }

    TextScreen& s = c.screen;
    try {
        if (s.key_line_on) {
            s.key_line_on = false;
            draw_key_line(s);
        }
        s.cursor_shape = CursorShape::hidden;
        present();
    } catch (...) {
        // The last showing failed; the give-back below still gives the
        // terminal back.
    }
    c.terminal->give_back(s.used && s.width != screen_width_at_start);
    return 0;
}

int run_program(Terminal* terminal, void (*body)()) {
    ProgramEnding ending;
    try {
        start_console(terminal);
        body();
    } catch (const ProgramEnding& e) {
        ending = e;
    } catch (const std::bad_alloc&) {
        ending = ProgramEnding{EndReason::fatal, error_out_of_memory, {}};
    } catch (...) {
        ending = ProgramEnding{EndReason::fatal, error_unexpected, {}};
    }
    return run_ending(ending);
}
