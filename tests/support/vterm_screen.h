// A libvterm screen that the renderer's bytes are fed into, and the check
// of what it shows against the model: every cell's glyph and colours (RGB
// in 24-bit mode, the palette index in 256, 16 and 8 colours), the cursor,
// its shape (where the entry sets it with DECSCUSR) and visibility.  The round-trip tests and the renderer's fuzz
// target check with the same code.
#pragma once

#include <vterm.h>

#include <string>

#include "console/platform/vt/terminfo.h"
#include "console/text_screen.h"

// A libvterm screen of a given size, with the cursor and bells recorded.
struct Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    int bells = 0;

    Emulator(int rows, int cols, bool utf8);
    ~Emulator() { vterm_free(vt); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    // A new size, as a terminal window resized; the cells kept are the
    // emulator's business.
    void resize(int rows, int cols) { vterm_set_size(vt, rows, cols); }
    // Back to a blank screen in the default state.
    void reset(bool utf8);

    // Row and column from 1.
    VTermScreenCell cell(int row, int col) const;
    VTermPos cursor() const;
};

// The C0 controls and DEL outside every escape sequence, other than CR,
// LF, BS and BEL.
std::string stray_controls(const std::string& bytes);

// What the emulator shows of the model's grid (rows 1..25, or 1..24 on a
// terminal of fewer rows; the grid centred in a wider terminal, its row 1 on
// the terminal's row `top`) that differs from the model: up to five cells,
// then the cursor, each described; empty when everything matches.
std::string grid_mismatches(const Emulator& emu, const TextScreen& s, const TermCaps& caps,
                            int terminal_rows, int terminal_cols, int top = 1);
