// Every colour pair the game draws text in stays readable at every colour
// depth: the renderer's bytes for a screen of those pairs go into libvterm,
// each cell's colour numbers (and bold) come back, and they are looked up
// in the palettes players' terminals have.  The WCAG contrast ratio of each
// cell must be at least 90 % of the smaller of 3 and the ratio the pair has
// in the PC colours.  Where the terminal shows the PC colours themselves
// (24-bit, and the Linux console), the cells must show them exactly.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/text_screen.h"
#include "tests/support/palettes.h"

namespace {

// The PC text colours, by PC number.
constexpr std::uint32_t pc_colours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

using palettes::Palette;
using palettes::ratio;
constexpr Palette xterm = palettes::xterm_palette, tango = palettes::tango_palette, vga = palettes::vga_palette;
constexpr Palette xterm_bold_low = palettes::xterm_bold_low, tango_bold_low = palettes::tango_bold_low,
                  vga_bold_low = palettes::vga_bold_low;

// 256-colour indexes 16..255: the 6 x 6 x 6 cube and the grey ramp.
std::uint32_t cube_colour(int index) {
    static constexpr std::uint32_t level[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        const std::uint32_t g = 8 + 10 * static_cast<std::uint32_t>(index - 232);
        return g << 16 | g << 8 | g;
    }
    const int i = index - 16;
    return level[i / 36] << 16 | level[(i / 6) % 6] << 8 | level[i % 6];
}

// The pairs the game writes glyphs in (foreground on background, PC
// numbers), and where.  The fatal report and the key-wait text land on
// cells of these pairs; the size notice is in the terminal's own colours.
struct GamePair {
    int fg, bg;
    const char* where;
};
constexpr GamePair game_pairs[] = {
    {15, 1, "the title's last line, the turn's prompts"},
    {13, 2, "the title's banner"},
    {14, 1, "the title's notice, the pointer, Even"},
    {0, 4, "the title's contact block"},
    {10, 1, "the board's frame, Winning"},
    {9, 1, "Player Status and its box"},
    {12, 6, "the bet boxes' frames"},
    {11, 6, "the bet boxes' labels"},
    {15, 2, "the wheel's window"},
    {12, 1, "the quit hint, Winning Number, Losing"},
    {14, 2, "the stakes"},
    {11, 1, "GOOD LUCK!, [Press Space Bar]"},
    {7, 0, "the screen before the title"},
};
constexpr int pair_count = static_cast<int>(std::size(game_pairs));

struct Depth {
    const char* name;
    const char* terminfo;  // nullptr: the built-in table
    bool truecolor;
    bool pc_palette;
    std::vector<Palette> palettes;  // for the 8 and 16 colour numbers
    bool exact;                     // the cells show the PC colours themselves
};

void PrintTo(const Depth& d, std::ostream* os) { *os << d.name; }

// What libvterm shows for a cell's colour, in a palette.
std::uint32_t shown(const VTermColor& c, bool bold, const Palette& p) {
    if (VTERM_COLOR_IS_RGB(&c)) return std::uint32_t(c.rgb.red) << 16 | std::uint32_t(c.rgb.green) << 8 | c.rgb.blue;
    const int idx = c.indexed.idx;
    if (idx >= 16) return cube_colour(idx);
    return palettes::shown_colour(p, idx, bold);
}

// The palettes of terminals of 8 and 16 colours, bold bright and not.
const std::vector<Palette> every_palette{xterm, tango, vga, xterm_bold_low, tango_bold_low, vga_bold_low};

class Contrast : public ::testing::TestWithParam<Depth> {};

// Every ordered two of the pairs, with a blank between them in the second
// pair's background (the blank keeps the first pair's foreground, as the
// pen does), so that every switch of the pen between them is made.
TEST_P(Contrast, EveryPairTheGameUsesKeepsItsContrast) {
    const Depth& d = GetParam();
    TermCaps caps;
    if (d.terminfo) {
        ASSERT_TRUE(terminfo_setup(d.terminfo, 2)) << d.terminfo;
        caps = term_caps_from_terminfo();
    } else {
        caps = term_caps_builtin();
    }
    caps.truecolor = d.truecolor;
    caps.pc_palette = d.pc_palette;

    TextScreen s;
    screen_reset(s);
    set_screen_mode(s, 0);
    set_width(s, 40);
    for (int a = 0; a < pair_count; ++a) {
        for (int b = 0; b < pair_count; ++b) {
            set_colours(s, game_pairs[a].fg, game_pairs[a].bg, 1);
            put_text(s, "X", false);
            set_colours(s, game_pairs[a].fg, game_pairs[b].bg, 1);
            put_text(s, " ", false);
            set_colours(s, game_pairs[b].fg, game_pairs[b].bg, 1);
            put_text(s, "X", false);
        }
    }
    RenderState st;
    st.rows = 25;
    st.columns = 40;
    const std::string bytes = render_frame(st, s, caps);

    VTerm* vt = vterm_new(25, 40);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());

    for (const Palette& p : d.palettes) {
        double lowest = 99, lowest_pc = 99, least_kept = 99;
        std::set<int> failed;  // attributes already reported
        for (int r = 1; r <= 25; ++r) {
            for (int c = 1; c <= 40; ++c) {
                const ScreenCell& m = s.cell(r, c);
                if (m.glyph != 'X') continue;
                VTermScreenCell v{};
                vterm_screen_get_cell(screen, VTermPos{r - 1, c - 1}, &v);
                const int fg = m.attribute & 15, bg = (m.attribute >> 4) & 7;
                const std::uint32_t f = shown(v.fg, v.attrs.bold, p), b = shown(v.bg, false, p);
                const double own = ratio(pc_colours[fg], pc_colours[bg]);
                const double got = ratio(f, b);
                if (got < lowest) {
                    lowest = got;
                    lowest_pc = own;
                }
                least_kept = std::min(least_kept, got / std::min(3.0, own));
                const char* where = "";
                for (const GamePair& g : game_pairs)
                    if (g.fg == fg && g.bg == bg) where = g.where;
                if (got < 0.9 * std::min(3.0, own) && failed.insert(m.attribute).second)
                    ADD_FAILURE() << d.name << ", " << p.name << " palette: " << fg << " on " << bg << " (" << where
                    << ") shows as " << std::hex << f << " on " << b << std::dec << ", ratio " << got
                    << " against " << own << " in the PC colours, at row " << r << " column " << c;
                if (d.exact) {
                    EXPECT_EQ(f, pc_colours[fg]) << d.name << ": foreground of " << fg << " on " << bg;
                    EXPECT_EQ(b, pc_colours[bg]) << d.name << ": background of " << fg << " on " << bg;
                }
            }
        }
        std::cout << d.name << ", " << p.name << " palette: lowest ratio " << lowest << " (" << lowest_pc
                  << " in the PC colours); least kept " << 100 * least_kept << " % of the PC ratio (up to 3)\n";
    }
    vterm_free(vt);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Contrast,
    ::testing::Values(Depth{"24-bit", nullptr, true, false, {xterm}, true},
                      Depth{"256 colours", "xterm-256color", false, false, {xterm}, false},
                      Depth{"16 colours", "xterm-16color", false, false, every_palette, false},
                      Depth{"8 colours", "xterm", false, false, every_palette, false},
                      Depth{"8 colours, screen", "screen", false, false, every_palette, false},
                      Depth{"Linux console", "linux", false, true, {vga}, true}),
    [](const ::testing::TestParamInfo<Depth>& param_info) {
        std::string n;
        for (const char ch : std::string(param_info.param.name))
            if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
        return n;
    });

}  // namespace
