// The diff renderer: the bytes that bring a terminal from what it was last
// sent to what the model holds.  Pure: it reads the model and its own record
// of the terminal and returns bytes; only tty.cpp writes them.
//
// Coordinates: model rows 1..25 and columns 1..width; on the terminal the
// grid starts at row offset + 1, offset = (rows - 25) / 2, and at column
// offset + 1, offset = (columns - width) / 2 (each 0 when the terminal is
// not larger that way), so the grid is centred in a larger terminal, an odd
// margin's extra line below or on the right, and an 80-column grid fills an
// 80-column terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/platform/vt/pen.h"
#include "console/platform/vt/terminfo.h"
#include "console/platform/vt/too_small.h"
#include "console/text_screen.h"

// One terminal cell as last sent: glyph code and the attribute it was
// written in (model encoding: fg bits 0-3, bg 4-6, blink 7).
struct SentCell {
    std::uint8_t glyph = 32;
    std::uint8_t attribute = 0;
    bool known = false;
};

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

    // The cell as sent at model row 1..25, model column 1..80.
    SentCell& sent_at(int model_row, int model_column) {
        return sent[static_cast<std::size_t>(model_row - 1)][static_cast<std::size_t>(model_column - 1)];
    }
    const SentCell& sent_at(int model_row, int model_column) const {
        return sent[static_cast<std::size_t>(model_row - 1)][static_cast<std::size_t>(model_column - 1)];
    }
};

// The terminal lines before the grid's first, in one direction: a grid
// `grid` lines long is centred in a longer terminal and starts at the edge
// of any other.
constexpr int render_margin(int terminal, int grid) { return terminal > grid ? (terminal - grid) / 2 : 0; }
// The terminal column before the grid's first, for a grid `width` wide.
constexpr int render_column_offset(int terminal_columns, int width) { return render_margin(terminal_columns, width); }
// The terminal row before the grid's first.
constexpr int render_row_offset(int terminal_rows) { return render_margin(terminal_rows, screen_rows); }

// Forget what the terminal shows (after a resize or a return from the
// background): the next frame repaints.
void render_invalidate(RenderState& st);

// The bytes of one frame: only the cells that differ from what was sent,
// the cursor and its shape, and the model's pending bells (the caller
// consumes them).  Empty when nothing changed or the game has not drawn yet.
std::string render_frame(RenderState& st, const TextScreen& screen, const TermCaps& caps);

// The renderer's share of lowering the game's screen: default colours, the
// line-drawing set off, the cursor visible, then the user's cursor shape
// (after cnorm, which may set a blink of its own); with clear, a cleared
// screen and the cursor top-left, otherwise the cursor at the model's
// cursor cell (when a model was shown).
std::string render_lower(RenderState& st, const TextScreen* last, const TermCaps& caps,
                           bool clear);
