/* The board's colours where terminfo gives 8 or 16 colours: readable pairs
 * on the palettes players' terminals have, and the exact colours where the
 * terminal shows at start-up that it keeps a 24-bit colour.
 *
 * The emulator's palette is the PC colours in ANSI order, so each cell's
 * colour tells the ANSI number it was written with; that number is looked up
 * in each palette below.
 */
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <vterm.h>

#include "tests/e2e/harness.h"
#include "tests/support/palettes.h"

namespace {

using namespace e2e;

using palettes::Palette;
using palettes::ratio;
constexpr Palette all_palettes[] = {palettes::xterm_palette,  palettes::tango_palette,  palettes::vga_palette,
                                    palettes::xterm_bold_low, palettes::tango_bold_low, palettes::vga_bold_low};

// A cell's contrast on a palette, from the ANSI numbers it was written with
// (the emulator shows bold in the light colour).
double contrast_on(const Cell& c, const Palette& p) {
    return ratio(palettes::shown_colour(p, ansi_of_pc(c.fg_pc), c.bold), p.colours[ansi_of_pc(c.bg_pc)]);
}

// Light cyan on brown is 4.27 in the PC colours, light blue on blue 2.61,
// light green on blue 10.01, light red on brown 1.67: nine tenths of 3, of
// 2.61, of 3 and of 1.67.
constexpr double label_aim = 2.7;
constexpr double player_status_aim = 2.35;
constexpr double frame_aim = 2.7;
constexpr double box_frame_aim = 1.5;

// The number of 24-bit foregrounds among the bytes.
std::size_t truecolor_foregrounds(const std::string& bytes) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = bytes.find("38;2;", at)) != std::string::npos; ++at) ++n;
    return n;
}

class FallbackColours : public testing::TestWithParam<std::string> {};

// The terminal does not answer the colour question: the labels, "Player
// Status" and the frames of the settled board stay readable on every
// palette, bold bright or not.
TEST_P(FallbackColours, SettledBoardReadableOnEveryPalette) {
    Game g({.term = GetParam(), .colorterm = "", .answer_rendition = false});
    ASSERT_TRUE(g.to_board());
    ASSERT_TRUE(g.play_turn({"", "", "", "", "", "3"}));
    g.s.settle();
    ASSERT_EQ(g.s.text_at(19, 12, 13), "Player Status");
    EXPECT_EQ(truecolor_foregrounds(g.s.output_bytes()), 0u) << "24-bit colours without an answer";
    for (const Palette& p : all_palettes) {
        SCOPED_TRACE(std::string(p.name) + " palette");
        for (int i = 0; i < 6; ++i) {
            const auto [r, c] = box_corner[i];
            for (int k = 0; k < (labels[i] < 10 ? 1 : 2); ++k)
                EXPECT_GE(contrast_on(g.s.cell(r + 1, c + 1 + k), p), label_aim) << "label " << labels[i];
        }
        for (int col = 12; col <= 24; ++col) {
            if (g.s.cell(19, col).ch == U' ') continue;
            EXPECT_GE(contrast_on(g.s.cell(19, col), p), player_status_aim) << "Player Status, column " << col;
        }
        double frame = 99, box_frames = 99;
        for (int col = 1; col <= 37; ++col) frame = std::min(frame, contrast_on(g.s.cell(2, col), p));
        for (const auto [r, c] : box_corner) box_frames = std::min(box_frames, contrast_on(g.s.cell(r, c), p));
        EXPECT_GE(frame, frame_aim) << "the board's frame, row 2";
        EXPECT_GE(box_frames, box_frame_aim) << "the bet boxes' corners";
        // The figure for the record: the lowest among the glyph cells, frame
        // lines left out.
        double lowest = 99;
        for (int r = 1; r <= 25; ++r) {
            for (int col = 1; col <= 40; ++col) {
                const Cell c = g.s.cell(r, col);
                if (c.ch == U' ' || (c.ch >= 0x2500 && c.ch <= 0x257F)) continue;
                lowest = std::min(lowest, contrast_on(c, p));
            }
        }
        std::cout << "TERM=" << GetParam() << ", " << p.name << " palette: lowest glyph contrast " << lowest << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FallbackColours,
                         testing::Values(std::string("xterm"), std::string("screen"), std::string("xterm-16color")),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                             std::string n = param_info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// libvterm keeps 24-bit colours and answers the colour question with the
// colour: the game then draws in the exact colours, and the test leaves
// nothing of itself on the screen, inside the grid or beside it.
TEST(ColourProbe, AnsweredWithTheColourGivesTheExactColours) {
    for (const std::string term : {"xterm", "xterm-16color"}) {
        SCOPED_TRACE(term);
        Game g({.term = term, .colorterm = "", .cols = 50});
        ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
        g.s.settle();
        for (int r = 1; r <= 25; ++r) {
            for (int col = -4; col <= 45; ++col) {
                const Cell c = g.s.cell(r, col);
                if (col < 1 || col > 40) {
                    EXPECT_EQ(c.bg, 0x000000u) << "row " << r << " column " << col;
                    EXPECT_EQ(c.ch, U' ') << "row " << r << " column " << col;
                }
                EXPECT_NE(c.bg, 0x0C2238u) << "row " << r << " column " << col;
            }
        }
        ASSERT_TRUE(g.to_board());
        g.s.settle();
        CellCheck k(g.s, true);
        check_board(k, true);
        EXPECT_CELLS(k);
        EXPECT_GT(truecolor_foregrounds(g.s.output_bytes()), 0u);
    }
}

// A terminal that answers with a colour of its own palette (as one that
// maps 24-bit colours to its 256 does) keeps the colours terminfo gives.
TEST(ColourProbe, AnsweredWithAnotherColourKeepsTheDeclaredColours) {
    const std::regex rgb_background("48[:;]2[:;][0-9:;]*m");
    Game g({.term = "xterm",
            .colorterm = "",
            .rewrite_answer = [&](const std::string& a) { return std::regex_replace(a, rgb_background, "48:5:17m"); }});
    ASSERT_TRUE(g.to_board());
    g.s.settle();
    EXPECT_NE(g.s.output_bytes().find("\x1bP$qm\x1b\\"), std::string::npos) << "the question was asked";
    EXPECT_EQ(truecolor_foregrounds(g.s.output_bytes()), 0u);
}

}  // namespace

// A terminal that refuses the colour question after answering the style
// question: the refusal is the colour question's, and the user's style
// still comes back at the end.
TEST(ColourProbe, RefusedAfterTheStyleAnswerKeepsTheStyle) {
    const std::regex rendition("\x1bP1\\$r[0-9:;]*m\x1b\\\\");
    Game g({.term = "xterm",
            .colorterm = "",
            .screen_before = "\x1b[6 q",
            .rewrite_answer = [&](const std::string& a) { return std::regex_replace(a, rendition, "\x1bP0$r\x1b\\"); }});
    ASSERT_TRUE(g.to_board());
    g.s.type("-1\r");
    EXPECT_TRUE(g.s.wait_exit().is_exit(0));
    EXPECT_EQ(g.s.cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
    const std::string& out = g.s.output_bytes();
    EXPECT_EQ(out.substr(out.rfind(" q") - 3, 5), "\x1b[6 q");
    EXPECT_EQ(truecolor_foregrounds(out), 0u);
}
