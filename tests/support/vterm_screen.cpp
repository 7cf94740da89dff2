// The libvterm screen and the check of its cells against the model (see
// vterm_screen.h).  The check compares numbers and builds texts only for
// what differs, so that the fuzz target can run it after every frame.
#include "tests/support/vterm_screen.h"

#include <algorithm>
#include <cstdio>

#include "console/platform/vt/cp437.h"
#include "console/platform/vt/palette.h"
#include "console/platform/vt/pen.h"

// Bytes fed to a libvterm terminal change its cells, while the callbacks registered in the
// constructor keep the cursor's visibility and shape and the bell count in the Emulator's fields.
// After a feed, grid_mismatches reads the cells and cursor back and compares them with the
// TextScreen, working out the expected colours from the program's own pen and palette functions.
// Rows and columns count from 1 here and from 0 in libvterm, so the code converts between them.
// stray_controls needs no emulator: it scans the raw bytes.
Emulator::Emulator(int rows, int cols, bool utf8) {
    vt = vterm_new(rows, cols);
    screen = vterm_obtain_screen(vt);
    // The lambdas capture nothing, so that they convert to C function pointers; the object comes
    // back through the user pointer.
    callbacks.settermprop = [](VTermProp prop, VTermValue* v, void* user) {
        auto* e = static_cast<Emulator*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = v->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = v->number;
        return 1;
    };
    callbacks.bell = [](void* user) {
        ++static_cast<Emulator*>(user)->bells;
        return 1;
    };
    // libvterm keeps both pointers, not a copy of the table, so the table is a member and the
    // object must stay at its address.
    vterm_screen_set_callbacks(screen, &callbacks, this);
    reset(utf8);
}

void Emulator::reset(bool utf8) {
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    vterm_screen_reset(screen, 1);
    // Set after the library's reset, which can itself report properties through the callbacks, so
    // these values are the ones that stand.
    cursor_visible = true;
    cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bells = 0;
}

VTermScreenCell Emulator::cell(int row, int col) const {
    VTermScreenCell c{};
    // A position outside the screen leaves the cell zeroed, and its character 0 then counts as
    // blank in grid_mismatches.
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return c;
}

VTermPos Emulator::cursor() const {
    VTermPos p{};
    // Counted from 0, unlike the arguments of cell(); the caller adds 1.
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p;
}

std::string stray_controls(const std::string& bytes) {
    std::string stray;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1b) {
            if (i + 1 >= bytes.size()) return stray + "<cut ESC>";
            const auto k = static_cast<unsigned char>(bytes[++i]);
            if (k == '[') {  // CSI: parameters and intermediates, then a final byte
                // Stops on the final byte, which the outer loop then steps past: in ESC [ 3 1 m it
                // ends on the m.
                while (++i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) {
                    // Inside a sequence even CR, LF, BS and BEL are collected, though they pass
                    // outside one.
                    if (static_cast<unsigned char>(bytes[i]) < 0x20) stray += bytes[i];
                }
            } else if (k == '(' || k == ')') {
                ++i;  // designate a character set
            }
            // Any other byte after ESC is taken as the end of a two-byte sequence, as in ESC 7.
            continue;
        }
        // Bytes from 0x80 up pass, so UTF-8 text is not reported.
        if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != '\a') || b == 0x7f)
            stray += static_cast<char>(b);
    }
    return stray;
}

namespace {

// A colour as the emulator reports it: the default, a palette index or RGB.
struct Colour {
    enum Kind { default_colour, index, rgb } kind = default_colour;
    std::uint32_t value = 0;
    bool operator==(const Colour&) const = default;
};

Colour colour_of(VTermColor c) {
    // Tested first, because libvterm marks a default colour with a flag beside its index or RGB
    // type.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {Colour::index, c.indexed.idx};
    return {Colour::rgb, std::uint32_t(c.rgb.red) << 16 | std::uint32_t(c.rgb.green) << 8 | c.rgb.blue};
}

std::string describe(Colour c) {
    if (c.kind == Colour::default_colour) return "default";
    if (c.kind == Colour::index) return "index " + std::to_string(c.value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "rgb %06X", c.value);
    return buf;
}

// A foreground (or a background) as the pen writes it for an attribute.
Colour expected_colour(const TermCaps& caps, ColourMode mode, int attribute, bool foreground) {
    const PenColours pen = pen_colours(caps, mode, attribute);
    const int n = foreground ? pen.fg : pen.bg;
    switch (mode) {
        case ColourMode::truecolor: return {Colour::rgb, pc_colour_rgb(n)};
        case ColourMode::indexed256: return {Colour::index, static_cast<std::uint32_t>(nearest_cube_index(n))};
        case ColourMode::ansi16: return {Colour::index, static_cast<std::uint32_t>(n)};
        // Colour 12 becomes index 4; the lost intensity is checked as bold in grid_mismatches.
        case ColourMode::ansi8: return {Colour::index, static_cast<std::uint32_t>(n & 7)};
    }
    return {};
}

}  // namespace

std::string grid_mismatches(const Emulator& emu, const TextScreen& s, const TermCaps& caps,
                            int terminal_rows, int terminal_cols, int top) {
    const ColourMode mode = colour_mode(caps);
    // The grid centred in a wider terminal, at the left of any other.
    const int offset = terminal_cols > s.width ? (terminal_cols - s.width) / 2 : 0;
    // A shorter terminal is compared over 24 rows, whatever its exact height.
    const int shown_rows = terminal_rows >= screen_rows ? screen_rows : 24;
    std::string out;
    int failures = 0;
    // Both loops test the count, so the scan stops at the fifth bad cell even in mid-row.
    for (int r = 1; r <= shown_rows && failures < 5; ++r) {
        for (int c = 1; c <= std::min(s.width, terminal_cols) && failures < 5; ++c) {
            const ScreenCell& m = s.cell(r, c);
            // With 80 columns centred in 100 the offset is 10, so model column 1 is read from
            // column 11; with top 3, model row 1 is read from row 3.
            const VTermScreenCell v = emu.cell(top - 1 + r, offset + c);
            const char32_t got = v.chars[0];
            std::string wrong;
            char hex[64];
            // A blank shows no foreground, so its foreground, bold and blink are not compared; an
            // unwritten cell (0), a space and a no-break space all pass.
            if (cp437_is_blank(m.glyph)) {
                if (!(got == 0 || got == U' ' || got == 0xA0)) {
                    std::snprintf(hex, sizeof hex, ": got U+%X", unsigned(got));
                    wrong += hex;
                }
            } else {
                const char32_t want =
                    caps.utf8 ? cp437_to_unicode(m.glyph) : char32_t(cp437_ascii_stand_in(m.glyph));
                const bool box = !caps.utf8 && cp437_line_drawing(m.glyph) != 0;
                if (!box && got != want) {
                    std::snprintf(hex, sizeof hex, ": got U+%X want U+%X", unsigned(got), unsigned(want));
                    wrong += hex;
                }
                const Colour fg_want = expected_colour(caps, mode, m.attribute, true);
                // Bold matters in 8-colour mode alone, where foregrounds 4 and 12 share index 4
                // and bold tells them apart.
                const bool bold = pen_colours(caps, mode, m.attribute).fg >= 8;
                if (!(colour_of(v.fg) == fg_want) || (mode == ColourMode::ansi8 && bool(v.attrs.bold) != bold) ||
                    bool(v.attrs.blink) != bool(m.attribute & 0x80))
                    wrong += ": foreground " + describe(colour_of(v.fg)) + " bold " + std::to_string(v.attrs.bold) +
                             " blink " + std::to_string(v.attrs.blink) + ", want " + describe(fg_want) +
                             " attribute " + std::to_string(int(m.attribute));
            }
            // Checked for blanks too, since a background shows behind them.
            const Colour bg_want = expected_colour(caps, mode, m.attribute, false);
            if (!(colour_of(v.bg) == bg_want))
                wrong += ": background " + describe(colour_of(v.bg)) + ", want " + describe(bg_want);
            if (!wrong.empty()) {
                out += " at row " + std::to_string(r) + " column " + std::to_string(c) + " glyph " +
                       std::to_string(m.glyph) + wrong + "\n";
                ++failures;
            }
        }
    }
    // A cursor on row 25 of a 24-row view must be hidden. The cursor is checked even after five
    // bad cells.
    const bool cursor_shown = s.cursor_shape != CursorShape::hidden && s.cursor_row <= shown_rows;
    if (emu.cursor_visible != cursor_shown)
        out += std::string(" cursor ") + (emu.cursor_visible ? "shown" : "hidden") + "\n";
    if (cursor_shown) {
        const VTermPos p = emu.cursor();
        // A model wider than the terminal: the cursor past its last column
        // stands in that column.
        const int want_col = std::min(offset + std::min(s.cursor_column, s.width), terminal_cols);
        // Both wanted values count from 1. With 80 columns centred in 100, a cursor in model
        // column 81 is held to 80 and expected in column 90.
        const int want_row = top - 1 + s.cursor_row;
        if (p.row + 1 != want_row || p.col + 1 != want_col)
            out += " cursor at " + std::to_string(p.row + 1) + "," + std::to_string(p.col + 1) + ", want " +
                   std::to_string(want_row) + "," + std::to_string(want_col) + "\n";
        // Every visible shape other than block is expected as an underline.
        const int want_shape =
            s.cursor_shape == CursorShape::block ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        // The shape where the entry sets it with DECSCUSR; libvterm has no
        // model of cvvis, which only some terminals show as a block.
        if (!caps.cursor_style.empty() && emu.cursor_shape != want_shape)
            out += " cursor shape " + std::to_string(emu.cursor_shape) + ", want " + std::to_string(want_shape) + "\n";
    }
    return out;
}
