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

#include "console/here.h"
#include "console/keyboard.h"
#include "console/text_screen.h"

class Terminal;

// Where in the game a failing operation was called; shown by the fatal
// report as segment:offset.
struct CallSite {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

struct Console {
    TextScreen screen;
    KeyQueue keys;
    std::uint32_t random_state = 0x050000;
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    CallSite call_site;
    Terminal* terminal = nullptr;  // never null after console_reset
};

Console& console();

// A fresh console on the given terminal (the headless one when null).
void console_reset(Terminal* terminal);

// Record the game's call site of an operation that may fail.
void note_call_site(const Here& where);

// A fatal error raised by an operation the game called at `where`.
[[noreturn]] void fatal_error_at(int number, const Here& where);

// Show the model on the terminal (held back while a ScreenFrame is open).
void present();

// Holds back the showing of the screen until the outermost frame closes, so
// that a drawing made of many operations, with no wait between them,
// reaches the terminal in one write.
struct ScreenFrame {
    ScreenFrame();
    ~ScreenFrame();
    ScreenFrame(const ScreenFrame&) = delete;
    ScreenFrame& operator=(const ScreenFrame&) = delete;
};


// ---- The screen procedures of the game, on the run's screen.
void set_screen_mode(int mode, Here where = Here::current());
void set_width(int columns, Here where = Here::current());
void set_colours(std::optional<int> foreground, std::optional<int> background,
                 std::optional<int> border, Here where = Here::current());
void clear_screen();
void move_cursor(std::optional<int> row, std::optional<int> column, Here where = Here::current());
void put_text(std::string_view text, bool end_line);
void line_end();
void tab_to(int column);
void put_char(std::uint8_t code);
