// The run's console record and the screen procedures the game calls: each
// changes the model, then shows it, so its effect is on the display when it
// returns.
#include "console/console.h"

#include <cstring>
#include <string_view>

#include "console/lifecycle.h"
#include "console/terminal.h"

namespace {

Console the_console;
int frame_depth = 0;

// Fixed segments for the game's source files, so that a fatal report's
// location names the stage of the game: segment = stage, offset = line.
struct Stage {
    std::string_view file;
    std::uint16_t segment;
};
constexpr Stage stages[] = {
    {"flow.cpp", 0x0E10}, {"wheel.cpp", 0x0E20},      {"screens.cpp", 0x0E30},
    {"bets.cpp", 0x0E41}, {"spin.cpp", 0x0E50},       {"settlement.cpp", 0x0E60},
    {"main.cpp", 0x0E00},
};

std::string_view base_name(std::string_view path) {
    auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Console& console() { return the_console; }

void console_reset(Terminal* terminal) {
    the_console = Console{};
    frame_depth = 0;
    the_console.terminal = terminal;
    if (terminal) {
        the_console.input_is_terminal = terminal->input_is_terminal();
        the_console.output_is_terminal = terminal->output_is_terminal();
    }
}

// Only call sites inside the game are noted: a console procedure calling
// another keeps the game's step as the location.
void note_call_site(const Here& where) {
    std::string_view name = base_name(where.file_name());
    for (const Stage& s : stages) {
        if (s.file == name) {
            the_console.call_site = CallSite{s.segment, static_cast<std::uint16_t>(where.line())};
            return;
        }
    }
}

void fatal_error_at(int number, const Here& where) {
    note_call_site(where);
    fatal_error(number);
}

void present() {
    if (frame_depth > 0) return;
    if (the_console.terminal) the_console.terminal->show(the_console.screen);
}

ScreenFrame::ScreenFrame() { ++frame_depth; }

ScreenFrame::~ScreenFrame() {
    if (--frame_depth == 0) present();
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
