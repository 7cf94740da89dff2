// The run's console: one record that owns the screen, the keyboard queue,
// the generator state and the terminal for the whole run, and the plain
// procedures the game calls on it.  Each screen procedure changes the model
// and then shows it, so that when it returns its effect is on the display.
//
// Tests replace the whole console with console_reset(terminal).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/errors.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "console/text_screen.h"

struct Console {
    TextScreen screen;
    KeyQueue keys;
    std::uint32_t random_state = 0x050000;
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    Here call_site;       // the last step the game named
    int frame_depth = 0;  // open ScreenFrames; showing waits for the outermost
    Terminal* terminal = nullptr;
};

Console& console();

// A fresh console on the given terminal, which must not be null: the process
// entry passes the headless terminal when there is no real one.
void console_reset(Terminal* terminal);

// Remember the game's step of an operation that may fail, for the report of
// a failure that names no step of its own.
void note_call_site(Here where);

// Show the model on the terminal (held back while a ScreenFrame is open).
void present();

// Holds back the showing of the screen until the outermost frame closes, so
// that a drawing made of many operations, with no wait between them,
// reaches the terminal in one write.  Closing the outermost frame shows the
// screen and may throw (out of memory, for one), except while an exception
// already unwinds through it: the ending then shows the screen itself.
struct ScreenFrame {
    ScreenFrame();
    ~ScreenFrame() noexcept(false);
    ScreenFrame(const ScreenFrame&) = delete;
    ScreenFrame& operator=(const ScreenFrame&) = delete;

private:
    int exceptions_at_open;
};


// ---- The screen procedures of the game, on the run's screen.
void set_screen_mode(int mode, Here where = {});
void set_width(int columns, Here where = {});
void set_colours(std::optional<int> foreground, std::optional<int> background,
                 std::optional<int> border, Here where = {});
void clear_screen();
void move_cursor(std::optional<int> row, std::optional<int> column, Here where = {});
void put_text(std::string_view text, bool end_line);
void line_end();
void tab_to(int column);
void put_char(std::uint8_t code);
// A number's item (number_text.h) on the run's screen.
void put_number(float value, bool end_line);

// ---- The run's generator: numeric.h's on the run's state.
float random_next();
void random_seed(double value);

// ---- The run's keyboard: keyboard.h's reading on the run's queue and terminal.
bool peek_key();
KeyPress take_key();
Text poll_key();
void await_key();
void discard_keys();
