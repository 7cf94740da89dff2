// Renderer round trip: the bytes of render_frame fed into a libvterm screen
// must show exactly the model: every cell's glyph and colours (RGB in
// 24-bit mode, the palette index in 256, 16 and 8 colours), the cursor, the
// bells.  Terminal rows and columns from 1; the grid sits at the column
// offset render_column_offset gives, and at the row each test writes out.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "console/platform/vt/cp437.h"
#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/text_screen.h"
#include "tests/support/vterm_screen.h"

namespace {

enum class Terminfo { xterm_256, xterm_8, builtin_16 };

TermCaps caps_for(Terminfo kind, bool truecolor, bool utf8 = true, bool narrow_glyphs = false) {
    TermCaps caps;
    if (kind == Terminfo::builtin_16) {
        caps = term_caps_builtin();
        caps.colours = 16;
    } else {
        const char* name = kind == Terminfo::xterm_256 ? "xterm-256color" : "xterm";
        EXPECT_TRUE(terminfo_setup(name, 2)) << name;
        caps = term_caps_from_terminfo();
    }
    caps.truecolor = truecolor;
    caps.utf8 = utf8;
    caps.narrow_glyphs = narrow_glyphs;
    return caps;
}

struct Rig {
    TermCaps caps;
    int rows, cols;
    Emulator emu;
    RenderState st;
    TextScreen s;
    std::string all_bytes;
    int top;  // the terminal row of the grid's row 1

    Rig(TermCaps c, int rows_ = 25, int cols_ = 40, int top_ = 1)
        : caps(std::move(c)), rows(rows_), cols(cols_), emu(rows_, cols_, caps.utf8), top(top_) {
        st.rows = rows;
        st.columns = cols;
        screen_reset(s);
        set_screen_mode(s, 0);
        set_width(s, 40);
    }

    std::string show() {
        std::string out = render_frame(st, s, caps);
        s.pending_bells = 0;
        emu.feed(out);
        all_bytes += out;
        return out;
    }

    // Every cell of the grid, the cursor and its visibility against the model.
    void expect_matches(const std::string& context) {
        EXPECT_EQ(grid_mismatches(emu, s, caps, rows, cols, top), "") << context;
    }
};

// A title-like screen: a band of ink glyphs, text in several colours, a box.
void draw_fixed_screen(TextScreen& s) {
    set_colours(s, 15, 1, 1);
    clear_screen(s);
    set_colours(s, 13, 2, 1);
    for (int i = 0; i < 9; ++i) {
        std::string band(39, ' ');
        for (std::size_t c = 1; c < 39; c += 3) band[c] = i % 2 ? 8 : ' ';
        put_text(s, band, true);
    }
    set_colours(s, 14, 1, 1);
    move_cursor(s, 11, 1);
    put_text(s, "To let me know that you enjoy this", true);
    set_colours(s, 10, 1, 1);
    put_text(s, glyph_text(218) + glyph_run(35, 196) + glyph_text(191), true);
    put_text(s, glyph_text(179), false);
    tab_to(s, 37);
    put_text(s, glyph_text(179), true);
    put_text(s, glyph_text(192) + glyph_run(35, 196) + glyph_text(217), true);
    set_colours(s, 31, 4, 1);  // blinking bright white on red
    put_text(s, "blink", false);
    set_colours(s, 0, 4, 1);
    move_cursor(s, 18, 9);
    put_text(s, std::string(21, ' '), true);
    move_cursor(s, 25, 1);
    set_colours(s, 7, 0, 1);
    put_text(s, "row 25", false);
}

// One random console operation with valid arguments.
void random_operation(TextScreen& s, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2: {
            std::string t;
            const int n = pick(0, 12);
            for (int i = 0; i < n; ++i) t += static_cast<char>(pick(0, 3) ? pick(32, 126) : pick(0, 255));
            put_text(s, t, pick(0, 3) == 0);
            break;
        }
        case 3: put_char(s, static_cast<std::uint8_t>(pick(0, 255))); break;
        case 4: put_text(s, glyph_run(pick(1, 20), pick(176, 223)), false); break;
        case 5: move_cursor(s, pick(1, 25), pick(1, s.width)); break;
        case 6: move_cursor(s, std::nullopt, pick(1, s.width)); break;
        case 7: set_colours(s, pick(0, 31), pick(0, 15), pick(0, 15)); break;
        case 8: if (pick(0, 5) == 0) clear_screen(s); break;
        case 9: tab_to(s, pick(-3, 90)); break;
        case 10: s.cursor_shape = static_cast<CursorShape>(pick(0, 2)); break;
        case 11: line_end(s); break;
    }
}

// The SGR sequences (ESC [ ... m) in a frame.
int sgr_count(const std::string& bytes) {
    int n = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        if (j < bytes.size() && bytes[j] == 'm') ++n;
    }
    return n;
}

struct ModeCase {
    const char* name;
    Terminfo terminfo;
    bool truecolor;
    // The box glyphs were seen one column wide (as the probe finds on most
    // terminals, and as libvterm shows them): glyph runs go out unplaced.
    bool narrow_glyphs = false;
};

TermCaps caps_for(const ModeCase& m) { return caps_for(m.terminfo, m.truecolor, true, m.narrow_glyphs); }

void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class RoundTrip : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RoundTrip, FixedScreenMatchesCellForCell) {
    Rig rig(caps_for(GetParam()));
    rig.show();
    draw_fixed_screen(rig.s);
    const std::string frame = rig.show();
    rig.expect_matches("fixed screen");
    EXPECT_EQ(stray_controls(rig.all_bytes), "");
    EXPECT_EQ(rig.show(), "") << "an unchanged model sends nothing";
}

TEST_P(RoundTrip, RandomOperationsMatchAfterEveryShow) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        Rig rig(caps_for(GetParam()));
        std::mt19937 rng(seed);
        rig.show();
        for (int step = 0; step < 300; ++step) {
            random_operation(rig.s, rng);
            const int bells = rig.s.pending_bells;
            const int heard = rig.emu.bells;
            rig.show();
            EXPECT_EQ(rig.emu.bells - heard, bells);
            rig.expect_matches("seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFailure()) return;
        }
        EXPECT_EQ(stray_controls(rig.all_bytes), "") << "seed " << seed;
        EXPECT_EQ(rig.show(), "");
    }
}

// Two colours in a checkerboard with a column of blanks in a third
// background, drawn over a screen that already shows other cells.  Taken in
// screen order every cell would switch the pen; the frame paints it colour
// by colour, passing over cells that later colours paint, and the terminal
// must still show the model exactly.
TEST_P(RoundTrip, CheckerboardIsPaintedColourByColour) {
    Rig rig(caps_for(GetParam()));
    draw_fixed_screen(rig.s);
    rig.show();
    for (int r = 3; r <= 14; ++r) {
        move_cursor(rig.s, r, 1);
        for (int c = 1; c <= 40; ++c) {
            if (c % 7 == 0) {
                set_colours(rig.s, 15, 2, 1);
                put_text(rig.s, " ", false);
            } else if ((r + c) % 2 == 0) {
                set_colours(rig.s, 14, 1, 1);
                put_text(rig.s, "x", false);
            } else {
                set_colours(rig.s, 12, 4, 1);
                put_text(rig.s, c % 3 ? glyph_text(196) : Text("o"), false);
            }
        }
    }
    const std::string frame = rig.show();
    rig.expect_matches("checkerboard");
    EXPECT_LE(sgr_count(frame), 12) << "the pen changes per colour, not per cell";
    EXPECT_EQ(stray_controls(rig.all_bytes), "");
    EXPECT_EQ(rig.show(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RoundTrip,
    ::testing::Values(ModeCase{"xterm256_truecolor", Terminfo::xterm_256, true},
                      ModeCase{"xterm256", Terminfo::xterm_256, false},
                      ModeCase{"sixteen_colours", Terminfo::builtin_16, false},
                      ModeCase{"eight_colours", Terminfo::xterm_8, false},
                      ModeCase{"xterm256_narrow", Terminfo::xterm_256, false, true},
                      ModeCase{"xterm256_truecolor_narrow", Terminfo::xterm_256, true, true},
                      ModeCase{"sixteen_colours_narrow", Terminfo::builtin_16, false, true},
                      ModeCase{"eight_colours_narrow", Terminfo::xterm_8, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The round trips above take the expected colours from the pen's own
// tables; these check the tables against references of their own.

TEST(RenderColours, CubeIndicesNearestTheReferenceColours) {
    // 256-colour cube and grey-ramp indices nearest the reference RGB values.
    const int cube[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(nearest_cube_index(pc), cube[pc]) << pc;
}

// The PC colours by the rule of the colour hardware: each of the blue,
// green and red bits (0, 1, 2) gives its channel 0xAA, the intensity bit
// (3) adds 0x55 to every channel, and brown (6) has half its green.
TEST(RenderColours, ReferenceRgbFollowsTheColourBits) {
    for (int pc = 0; pc < 16; ++pc) {
        const std::uint32_t light = pc & 8 ? 0x55 : 0;
        std::uint32_t r = (pc & 4 ? 0xAA : 0) + light, g = (pc & 2 ? 0xAA : 0) + light,
                      b = (pc & 1 ? 0xAA : 0) + light;
        if (pc == 6) g = 0x55;
        EXPECT_EQ(pc_colour_rgb(pc), r << 16 | g << 8 | b) << pc;
    }
}

// A PC colour's ANSI number names the same colour in a terminal's own
// palette (libvterm's defaults, which know nothing of the PC): the same
// primaries lit, and the light colours among the upper eight.
TEST(RenderColours, AnsiNumbersNameTheSameColourInATerminalsPalette) {
    VTerm* vt = vterm_new(1, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // The channels at half the brightest one or more: red 4, green 2, blue 1.
    auto lit = [](std::uint32_t rgb) {
        const std::uint32_t c[3] = {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF};
        const std::uint32_t top = std::max({c[0], c[1], c[2]});
        int bits = 0;
        for (int i = 0; i < 3; ++i)
            if (top > 0 && 2 * c[i] >= top) bits |= 4 >> i;
        return bits;
    };
    for (int pc = 0; pc < 16; ++pc) {
        const int ansi = pc_to_ansi(pc);
        ASSERT_GE(ansi, 0);
        ASSERT_LT(ansi, 16);
        VTermColor c;
        vterm_state_get_palette_color(vterm_obtain_state(vt), ansi, &c);
        vterm_screen_convert_color_to_rgb(screen, &c);
        const std::uint32_t shown = std::uint32_t(c.rgb.red) << 16 | std::uint32_t(c.rgb.green) << 8 | c.rgb.blue;
        EXPECT_EQ(lit(shown), lit(pc_colour_rgb(pc))) << "PC " << pc << " as ANSI " << ansi;
        EXPECT_EQ(ansi >= 8, pc >= 8) << "PC " << pc << " as ANSI " << ansi;
    }
    vterm_free(vt);
}

TEST(RenderGlyphs, EveryCodeShowsItsGlyphAndNoControlByte) {
    Rig rig(caps_for(Terminfo::xterm_256, false));
    for (int code = 0; code < 256; ++code) put_glyph(rig.s, static_cast<std::uint8_t>(code));
    rig.show();
    rig.expect_matches("all 256 glyphs");
    EXPECT_EQ(stray_controls(rig.all_bytes), "");
    EXPECT_EQ(cp437_to_unicode(8), U'\u25D8');
    EXPECT_EQ(cp437_to_unicode(25), U'\u2193');
    EXPECT_EQ(cp437_to_unicode(218), U'\u250C');
    EXPECT_EQ(cp437_to_unicode(127), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0), U' ');
}

TEST(RenderGlyphs, NonUtf8LocaleUsesLineDrawingSet) {
    Rig rig(caps_for(Terminfo::xterm_256, false, /*utf8=*/false));
    put_text(rig.s, glyph_text(218) + glyph_run(5, 196) + glyph_text(191) + "ab" + glyph_text(8), false);
    rig.show();
    const char32_t want[] = {0x250C, 0x2500, 0x2500, 0x2500, 0x2500, 0x2500, 0x2510, 'a', 'b', '#'};
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(rig.emu.cell(1, c).chars[0], want[c - 1]) << c;
    for (const char b : rig.all_bytes)
        EXPECT_LT(static_cast<unsigned char>(b), 0x80) << "only ASCII in a non-UTF-8 locale";
    rig.expect_matches("line drawing");
}

// The frame that writes three box glyphs and an x at the top left of a
// blank screen.
std::string glyph_run_frame(bool narrow_glyphs) {
    const TermCaps caps = caps_for(Terminfo::xterm_256, false, true, narrow_glyphs);
    RenderState st;
    st.rows = 25;
    st.columns = 40;
    TextScreen s;
    set_screen_mode(s, 0);
    set_width(s, 40);
    render_frame(st, s, caps);
    put_text(s, glyph_run(3, 196) + "x", false);
    return render_frame(st, s, caps);
}

const std::string box_line = "\xe2\x94\x80";

// The cell after a glyph of uncertain width is placed absolutely, so the
// next glyph lands in its own column even where the terminal shows the box
// glyphs two columns wide.
TEST(RenderPlacement, CellAfterNonAsciiGlyphIsPlacedAbsolutely) {
    EXPECT_EQ(glyph_run_frame(false),
              "\x1b[H" + box_line + "\x1b[2G" + box_line + "\x1b[3G" + box_line + "\x1b[4Gx");
}

// Where the glyphs were seen one column wide, the run goes out unplaced.
TEST(RenderPlacement, NarrowGlyphsNeedNoPlacement) {
    EXPECT_EQ(glyph_run_frame(true), "\x1b[H" + box_line + box_line + box_line + "x");
}

TEST(RenderFrames, NothingBeforeTheGameDrawsAndOnlyChangesAfter) {
    TermCaps caps = caps_for(Terminfo::xterm_256, false);
    RenderState st;
    st.rows = 25;
    st.columns = 40;
    TextScreen s;  // not used yet
    EXPECT_EQ(render_frame(st, s, caps), "");
    set_screen_mode(s, 0);
    set_width(s, 40);
    EXPECT_FALSE(render_frame(st, s, caps).empty());
    EXPECT_EQ(render_frame(st, s, caps), "");
    move_cursor(s, 5, 10);
    put_text(s, "A", false);
    // One cell changed, in the colours the pen already holds: a move, the glyph.
    EXPECT_EQ(render_frame(st, s, caps), "\x1b[5;10HA");
}

TEST(RenderLayout, FortyColumnsCentredInEighty) {
    Rig rig(caps_for(Terminfo::xterm_256, true), 25, 80);
    draw_fixed_screen(rig.s);
    rig.show();
    rig.expect_matches("centred");
    for (int r = 1; r <= 25; ++r) {
        for (int c : {1, 20, 61, 80}) {
            const VTermScreenCell v = rig.emu.cell(r, c);
            EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&v.bg)) << "outside the grid at " << r << "," << c;
        }
    }
    EXPECT_EQ(rig.emu.cell(11, 21).chars[0], U'T');
}

// Each parameter keeps its own expansion up to sizes no terminal reaches
// and beyond: a move of 4096 + n or 2^28 + n columns is not the cached move
// of n, nor one of -1 the cached move of 2^28 - 1.
TEST(RenderLayout, ExpansionsOfWideMovesAreTheirOwn) {
    const TermCaps caps = caps_for(Terminfo::xterm_256, false);
    TermExpansions x(caps);
    EXPECT_EQ(x.get(TermExpansions::cuf, (1 << 28) - 1), terminfo_expand(caps.cuf, (1 << 28) - 1));
    EXPECT_EQ(x.get(TermExpansions::cuf, -1), terminfo_expand(caps.cuf, -1));
    for (const int far : {34 + 4096, 34 + 8192, 65535, 34 + (1 << 28), 34 + (1 << 29)}) {
        SCOPED_TRACE(far);
        EXPECT_EQ(x.get(TermExpansions::cuf, 34), terminfo_expand(caps.cuf, 34));
        EXPECT_EQ(x.get(TermExpansions::cuf, far), terminfo_expand(caps.cuf, far));
        EXPECT_EQ(x.get(TermExpansions::hpa, 34), terminfo_expand(caps.hpa, 34));
        EXPECT_EQ(x.get(TermExpansions::hpa, far), terminfo_expand(caps.hpa, far));
        EXPECT_EQ(x.get(TermExpansions::cup, 3, 34), terminfo_expand(caps.cup, 3, 34));
        EXPECT_EQ(x.get(TermExpansions::cup, 3, far), terminfo_expand(caps.cup, 3, far));
        EXPECT_EQ(x.get(TermExpansions::cup, far, 3), terminfo_expand(caps.cup, far, 3));
    }
}

// Taller than the board: the grid in the middle of the height, an odd
// margin's extra row below, the rows around it blank; random screens stay
// cell for cell, and the cursor given back stands where the game left it.
TEST(RenderLayout, CentredInTallerTerminals) {
    struct Height {
        int rows, top;
    };
    const Height heights[] = {{24, 1}, {25, 1}, {26, 1}, {27, 2}, {50, 13}, {51, 14}};
    for (const Terminfo kind : {Terminfo::xterm_256, Terminfo::xterm_8}) {
        for (const Height h : heights) {
            const std::string context = std::to_string(h.rows) + " rows";
            SCOPED_TRACE(context);
            Rig rig(caps_for(kind, false), h.rows, 80, h.top);
            draw_fixed_screen(rig.s);
            rig.show();
            rig.expect_matches(context);
            EXPECT_EQ(rig.emu.cell(h.top + 10, 21).chars[0], U'T');
            for (int r = 1; r <= h.rows; ++r) {
                if (r >= h.top && r < h.top + 25) continue;
                for (int c = 1; c <= 80; ++c) {
                    const VTermScreenCell v = rig.emu.cell(r, c);
                    ASSERT_EQ(v.chars[0], 0u) << "outside the grid at " << r << "," << c;
                    ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&v.bg)) << "outside the grid at " << r << "," << c;
                }
            }
            std::mt19937 rng(static_cast<unsigned>(h.rows));
            for (int step = 0; step < 150; ++step) {
                random_operation(rig.s, rng);
                rig.show();
                rig.expect_matches(context + " step " + std::to_string(step));
                if (HasFailure()) return;
            }
            move_cursor(rig.s, 18, 5);
            rig.show();
            rig.emu.feed(render_lower(rig.st, &rig.s, rig.caps, false));
            EXPECT_EQ(rig.emu.cursor().row + 1, h.top + 17);
            EXPECT_EQ(rig.emu.cursor().col + 1, 25);
        }
    }
}

TEST(RenderLayout, EightyColumnModelFillsTheTerminal) {
    Rig rig(caps_for(Terminfo::xterm_256, false), 25, 80);
    set_width(rig.s, 80);
    put_text(rig.s, std::string(80, 'x'), false);
    rig.show();
    rig.expect_matches("80 columns");
    EXPECT_EQ(rig.emu.cell(1, 1).chars[0], U'x');
    EXPECT_EQ(rig.emu.cell(1, 80).chars[0], U'x');
}

TEST(RenderLayout, TooSmallShowsNoticeThenRepaintsWhenGrown) {
    TermCaps caps = caps_for(Terminfo::xterm_256, false);
    TextScreen s;
    set_screen_mode(s, 0);
    set_width(s, 40);
    draw_fixed_screen(s);
    RenderState st;
    st.rows = 20;
    st.columns = 30;
    {
        Emulator small(20, 30, true);
        small.feed(render_frame(st, s, caps));
        EXPECT_EQ(small.cell(1, 1).chars[0], U'P');
        EXPECT_EQ(render_frame(st, s, caps), "") << "the notice is shown once";
    }
    // The window grows: a resize invalidates, the next frame repaints all.
    st.rows = 24;
    st.columns = 50;
    render_invalidate(st);
    Rig grown(caps, 24, 50);
    grown.s = s;
    grown.st = st;
    grown.show();
    grown.expect_matches("after growing to 50 x 24 (row 25 hidden)");
}

TEST(RenderCursor, ShapesAndRestore) {
    Rig rig(caps_for(Terminfo::xterm_256, false));
    draw_fixed_screen(rig.s);
    rig.show();
    EXPECT_FALSE(rig.emu.cursor_visible);
    rig.s.cursor_shape = CursorShape::underline;
    move_cursor(rig.s, 17, 30);
    rig.show();
    rig.expect_matches("underline");
    rig.s.cursor_shape = CursorShape::block;
    rig.show();
    rig.expect_matches("block");
    rig.s.cursor_shape = CursorShape::hidden;
    rig.show();
    rig.expect_matches("hidden");

    // Given back without clearing: cursor visible where the game left it.
    move_cursor(rig.s, 18, 1);
    rig.show();
    rig.emu.feed(render_lower(rig.st, &rig.s, rig.caps, false));
    EXPECT_TRUE(rig.emu.cursor_visible);
    EXPECT_EQ(rig.emu.cursor().row, 17);
    EXPECT_EQ(rig.emu.cursor().col, 0);
    EXPECT_EQ(rig.emu.cell(11, 1).chars[0], U'T') << "the board stays";

    // Given back with clearing: blank, default colours, cursor top-left.
    rig.emu.feed(render_lower(rig.st, &rig.s, rig.caps, true));
    EXPECT_EQ(rig.emu.cell(11, 1).chars[0], 0u);
    const VTermScreenCell v = rig.emu.cell(11, 1);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&v.bg));
    EXPECT_EQ(rig.emu.cursor().row, 0);
    EXPECT_EQ(rig.emu.cursor().col, 0);
    EXPECT_TRUE(rig.emu.cursor_visible);
}

}  // namespace
