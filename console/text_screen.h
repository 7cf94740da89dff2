// The text screen: the cell grid, its cursor and current colours, and the
// printing rules that place texts in it.
//
// Coordinates: rows 1..25 from the top, columns 1..width from the left.
// cursor_column == width + 1 means a line end is pending: it happens when
// the next glyph is written.  Rows 1..24 are the text viewport within which
// line ends scroll; row 25 is outside it and reached only by move_cursor.
//
// Everything here is pure: no terminal I/O, no run state.  A refused
// argument throws the fatal error 5 (raise_error, errors.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A text: 0..32767 bytes, each a code page 437 code.
using Text = std::string;

constexpr int max_text_length = 32767;
constexpr int screen_rows = 25;
constexpr int max_columns = 80;

struct ScreenCell {
    std::uint8_t glyph = 32;
    std::uint8_t attribute = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
    bool operator==(const ScreenCell&) const = default;
};

struct ColourPair {
    std::uint8_t foreground = 7;  // 0..31, 16..31 blinking
    std::uint8_t background = 0;  // 0..15, shown modulo 8
    std::uint8_t border = 0;      // 0..15, never enters a cell
};

// How the display shows its text cursor.  Only line input shows it.
enum class CursorShape : std::uint8_t { hidden, underline, block };

struct TextScreen {
    int width = 80;
    int height = screen_rows;
    // The rows' cells, kept in any order: row r is cells[row_order[r - 1]],
    // so that a scroll renumbers rows instead of moving their cells.  Read
    // and written through row() and cell() only.
    std::array<std::array<ScreenCell, max_columns>, screen_rows> cells{};
    std::array<std::uint8_t, screen_rows> row_order = [] {
        std::array<std::uint8_t, screen_rows> order{};
        for (std::size_t r = 0; r < order.size(); ++r) order[r] = static_cast<std::uint8_t>(r);
        return order;
    }();
    int cursor_row = 1;
    int cursor_column = 1;
    ColourPair colours{};
    std::uint8_t attribute = 0x07;
    int viewport_top = 1;
    int viewport_bottom = screen_rows - 1;
    bool key_line_on = false;
    int screen_mode = 0;

    // Display effects the terminal picks up when it next shows the screen.
    CursorShape cursor_shape = CursorShape::hidden;
    int pending_bells = 0;
    bool used = false;  // set by the first screen operation of the game

    // Rows and columns count from 1; they become array indexes here only.
    using Row = std::array<ScreenCell, max_columns>;
    Row& row(int r) { return cells[row_order[index(r)]]; }
    const Row& row(int r) const { return cells[row_order[index(r)]]; }
    ScreenCell& cell(int r, int column) { return row(r)[index(column)]; }
    const ScreenCell& cell(int r, int column) const { return row(r)[index(column)]; }
    static constexpr std::size_t index(int position) { return static_cast<std::size_t>(position - 1); }
};

// The screen as the program finds it at start: 80 columns, colours 7/0/0.
void screen_reset(TextScreen& s);

// True while the cursor stands past the last column (a line end is pending).
inline bool line_end_pending(const TextScreen& s) { return s.cursor_column == s.width + 1; }

// attribute for a colour pair: foreground low nibble, background mod 8, blink bit.
std::uint8_t attribute_of(const ColourPair& c);

// ---- Operations on a given screen (pure).  The game calls the same names
// ---- without the screen argument, declared in console.h.

void set_screen_mode(TextScreen& s, int mode);
void set_width(TextScreen& s, int columns);
void set_colours(TextScreen& s, std::optional<int> foreground, std::optional<int> background,
                 std::optional<int> border);
void clear_screen(TextScreen& s);
void move_cursor(TextScreen& s, std::optional<int> row, std::optional<int> column);
void put_text(TextScreen& s, std::string_view text, bool end_line);
void line_end(TextScreen& s);
void tab_to(TextScreen& s, int column);
void put_char(TextScreen& s, std::uint8_t code);

// The three glyph steps of put_char for any byte, control bytes included:
// resolve a pending line end, store the glyph in the current attribute, advance.
void put_glyph(TextScreen& s, std::uint8_t code);

// Draw row 25 as the key-label line (digits 1..width/8 at the start of
// 8-column fields) when key_line_on, blanks otherwise; current attribute.
// The cursor does not move.
void draw_key_line(TextScreen& s);

// Plain teletype output used by the endings: each character replaces the
// glyph of the cell at the teletype position and keeps that cell's colours.
// "\r\n" pairs and lone '\n' are line ends; the whole screen scrolls up at
// the bottom row.  The screen cursor follows only the line ends, never below
// viewport_bottom.
struct Teletype {
    int row = 1;
    int column = 1;
};
Teletype teletype_at_cursor(const TextScreen& s);
void teletype_write(TextScreen& s, Teletype& t, std::string_view text);
void teletype_line_end(TextScreen& s, Teletype& t);

// ---- Texts from glyph codes.
Text glyph_text(int code);
Text glyph_run(int count, int code);
Text join_text(std::string_view a, std::string_view b);
