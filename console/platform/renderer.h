// The diff renderer: the bytes that bring a terminal from what it was last
// sent to what the model holds.  Pure: it reads the model and its own record
// of the terminal and returns bytes; only tty.cpp writes them.
//
// Coordinates: model rows 1..25 and columns 1..width; on the terminal the
// grid starts at row 1 and at column offset + 1, offset = (columns - width)
// / 2 (0 when the terminal is not wider), so a 40-column grid is centred and
// an 80-column one fills an 80-column terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_screen.h"

// The terminal strings and traits the renderer uses.  Parametrised strings
// are terminfo strings, expanded with tiparm.
struct TermCaps {
    std::string cup, hpa, cuf, cuf1, cub1, cr, home, clear, ech;
    bool back_colour_erase = false;  // erased cells take the current background (bce)
    std::string sgr0, setaf, setab, bold, blink;
    std::string civis, cnorm, cvvis, bel;
    std::string smacs, rmacs, enacs;
    std::string cursor_style;        // DECSCUSR with one parameter (Ss)
    std::string cursor_style_reset;  // the user's cursor shape again (Se; the tty sets its own)
    std::string smcup, rmcup;        // into and out of the alternate screen
    std::string u7;                  // asks for the cursor position
    char acs[128] = {};              // line-drawing letter -> the byte the terminal takes (acsc)
    int colours = 8;                 // 8, 16, 256 or more
    bool truecolor = false;          // 24-bit SGR colours are shown
    bool utf8 = true;                // glyphs go out as UTF-8; otherwise line drawing and ASCII
    // The terminal was seen to show the box glyphs one column wide, so the
    // cell after a non-ASCII glyph need not be placed absolutely.
    bool narrow_glyphs = false;
};

// The xterm-256color strings, for when terminfo has no entry for the terminal.
TermCaps term_caps_builtin();

// The strings of the terminal set up by a successful setupterm(); a missing
// cursor-addressing string is taken from the built-in table.
TermCaps term_caps_from_terminfo();

// Sets up the named terminal's terminfo entry and takes its strings; false
// (and the built-in table) when there is no entry.
bool term_caps_load(const char* terminal_name, TermCaps& caps);

// How the colour numbers go out, chosen from the caps.
enum class ColourMode { truecolor, indexed256, ansi16, ansi8 };
ColourMode colour_mode(const TermCaps& caps);

// The 256-colour index (16..255) nearest to a PC colour's reference RGB.
int nearest_cube_index(int pc_colour);
// The reference RGB of a PC colour 0..15, as 0xRRGGBB.
std::uint32_t pc_colour_rgb(int pc_colour);
// The ANSI colour number of a PC colour 0..15 (PC 1 blue is ANSI 4, ...).
int pc_to_ansi(int pc_colour);

// One terminal cell as last sent: glyph code and the attribute it was
// written in (model encoding: fg bits 0-3, bg 4-6, blink 7).
struct SentCell {
    std::uint8_t glyph = 32;
    std::uint8_t attribute = 0;
    bool known = false;
};

constexpr int pen_unknown = -1;
constexpr int pen_default = 256;  // the terminal's own colours, after sgr0

struct RenderState {
    int rows = 24;  // the terminal's size
    int columns = 80;
    bool screen_known = false;  // false: the next frame clears and repaints everything
    int laid_out_width = 0;     // the model width the sent cells were laid out for
    std::array<std::array<SentCell, max_columns>, screen_rows> sent{};
    int row = 0;     // terminal cursor, 1-based; 0 when not known
    int column = 0;
    int pen = pen_unknown;  // attribute the terminal writes in now
    bool line_drawing = false;
    int cursor = -1;        // CursorShape last shown; -1 not known
    bool shape_changed = false;
    bool notice_shown = false;
};

// The notice shown instead of the board while the terminal is too small,
// fitted to its width: the words wrapped over rows, and a shorter text
// below 20 columns; at most `rows` lines.
std::vector<std::string> too_small_notice_lines(int columns, int rows);

// The smallest terminal that shows the board (row 25 shows when there is one).
constexpr int min_terminal_columns = 40;
constexpr int min_terminal_rows = 24;

// Forget what the terminal shows (after a resize or a return from the
// background): the next frame repaints.
void render_invalidate(RenderState& st);

// The bytes of one frame: only the cells that differ from what was sent,
// the cursor and its shape, and the model's pending bells (the caller
// consumes them).  Empty when nothing changed or the game has not drawn yet.
std::string render_frame(RenderState& st, const TextScreen& screen, const TermCaps& caps);

// The bytes that give the terminal back: default colours, the line-drawing
// set off, the cursor visible, then the user's cursor shape (after cnorm,
// which may set a blink of its own); with clear,
// a cleared screen and the cursor top-left, otherwise the cursor at the
// model's cursor cell (when a model was shown).
std::string render_restore(RenderState& st, const TextScreen* last, const TermCaps& caps,
                           bool clear);
