// The run's console record and the screen procedures the game calls: each
// changes the model, then shows it, so its effect is on the display when it
// returns.
#include "console/console.h"

#include <exception>

#include "console/number_text.h"
#include "console/numeric.h"

namespace {

Console the_console;  // the run's one record; console_reset replaces it whole

}  // namespace

Console& console() { return the_console; }

void console_reset(Terminal* terminal) {
    the_console = Console{};
    the_console.terminal = terminal;
    the_console.input_is_terminal = terminal->input_is_terminal();
    the_console.output_is_terminal = terminal->output_is_terminal();
}

// A console procedure calling another keeps the game's step as the location.
void note_call_site(Here where) {
    if (where.named()) the_console.call_site = where;
}

void present() {
    if (the_console.frame_depth > 0) return;
    the_console.terminal->show(the_console.screen);
}

ScreenFrame::ScreenFrame() : exceptions_at_open(std::uncaught_exceptions()) {
    ++the_console.frame_depth;
}

ScreenFrame::~ScreenFrame() noexcept(false) {
    if (--the_console.frame_depth == 0 && std::uncaught_exceptions() == exceptions_at_open)
        present();
}

void set_screen_mode(int mode, Here where) {
    note_call_site(where);
    set_screen_mode(the_console.screen, mode);
    present();
}

void set_width(int columns, Here where) {
    note_call_site(where);
    set_width(the_console.screen, columns);
    present();
}

void set_colours(std::optional<int> foreground, std::optional<int> background,
                 std::optional<int> border, Here where) {
    note_call_site(where);
    set_colours(the_console.screen, foreground, background, border);
}

void clear_screen() {
    clear_screen(the_console.screen);
    present();
}

void move_cursor(std::optional<int> row, std::optional<int> column, Here where) {
    note_call_site(where);
    move_cursor(the_console.screen, row, column);
}

void put_text(std::string_view text, bool end_line) {
    put_text(the_console.screen, text, end_line);
    present();
}

void line_end() {
    line_end(the_console.screen);
    present();
}

void tab_to(int column) {
    tab_to(the_console.screen, column);
    present();
}

void put_char(std::uint8_t code) {
    put_char(the_console.screen, code);
    present();
}

void put_number(float value, bool end_line) {
    put_number(the_console.screen, value, end_line);
    present();
}

float random_next() { return random_next(the_console.random_state); }

void random_seed(double value) { random_seed(the_console.random_state, value); }

bool peek_key() { return keys_peek(the_console.keys, *the_console.terminal); }

KeyPress take_key() { return keys_take(the_console.keys, *the_console.terminal); }

Text poll_key() { return keys_poll(the_console.keys, *the_console.terminal); }

void await_key() { keys_await(the_console.keys, *the_console.terminal); }

void discard_keys() { keys_discard(the_console.keys, *the_console.terminal); }
