// The ANSI pairs for a terminal of unknown palette, chosen once at first
// use.
//
// What a pair must keep: its WCAG contrast ratio on every likely palette at
// least nine tenths of the ratio it has in the PC colours, counting no more
// than a ratio of 3 (readable text; the PC's own low-contrast pairs, such as
// the title's magenta on green, need only stay as distinct as they are).
//
// The background of a PC colour is chosen first, and alone, so that a
// blank shows the same background whatever foreground the pen holds: the
// ANSI colour under which the fewest PC foregrounds are left without a
// pair that keeps the contrast, and of those the nearest in colour (CIE Lab
// distance summed over the palettes).  Then each foreground on it: the
// nearest ANSI colour that keeps the contrast, or where none does, the one
// that keeps the most of it.
//
// A 16-colour terminal has numbers for the light colours.  An 8-colour one
// is sent them as the low colour in bold, and bold brightens the colour in
// xterm and on the Linux console, yet VTE terminals show it in the low
// colour itself by default; the program cannot tell which, so there each
// palette counts twice, with bold bright and with bold the low colour, and
// a pair must keep its contrast in both.
#include "console/platform/vt/readable_colours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <tuple>

#include "console/platform/vt/palette.h"

namespace {

// The palettes, in ANSI order (0 black, 1 red, ... 7 white, 8..15 light):
// xterm's default, the Tango palette of VTE terminals, and the VGA text
// colours of the Linux console.
constexpr std::uint32_t likely_palettes[3][16] = {
    {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
     0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
    {0x2E3436, 0xCC0000, 0x4E9A06, 0xC4A000, 0x3465A4, 0x75507B, 0x06989A, 0xD3D7CF,
     0x555753, 0xEF2929, 0x8AE234, 0xFCE94F, 0x729FCF, 0xAD7FA8, 0x34E2E2, 0xEEEEEC},
    {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
     0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF},
};

// The share of the PC ratio a pair must keep, and the ratio above which
// text counts as readable whatever its colours.
constexpr double kept_share = 0.9;
constexpr double readable_ratio = 3.0;

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::array<double, 3> linear_rgb(std::uint32_t rgb) {
    return {linear(static_cast<int>(rgb >> 16)), linear(static_cast<int>((rgb >> 8) & 0xFF)),
            linear(static_cast<int>(rgb & 0xFF))};
}

double luminance(std::uint32_t rgb) {
    const auto [r, g, b] = linear_rgb(rgb);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// CIE L*a*b* under D65.
std::array<double, 3> lab(std::uint32_t rgb) {
    const auto [r, g, b] = linear_rgb(rgb);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// Whether the light colours come out light: always where they have numbers
// of their own; sent as the low colours in bold, either way.
std::span<const bool> light_showings(bool light_by_bold) {
    static constexpr bool light_then_low[] = {true, false};
    return std::span<const bool>(light_then_low, light_by_bold ? std::size_t{2} : std::size_t{1});
}

// The colour a terminal shows for ANSI colour `ansi`, light or not.
std::uint32_t shown(const std::uint32_t (&palette)[16], int ansi, bool light) {
    return palette[light ? ansi : ansi & 7];
}

// How far ANSI colour `ansi` lies from PC colour `pc`, over the palettes
// and the ways a light colour may show.
double distance(int ansi, int pc, bool light_by_bold) {
    const auto want = lab(pc_colour_rgb(pc));
    double sum = 0;
    for (const auto& palette : likely_palettes) {
        for (const bool bold_bright : light_showings(light_by_bold)) {
            const auto got = lab(shown(palette, ansi, bold_bright));
            sum += std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]);
        }
    }
    return sum;
}

double wanted_ratio(int pc_foreground, int pc_background) {
    return kept_share *
           std::min(readable_ratio, contrast_ratio(pc_colour_rgb(pc_foreground), pc_colour_rgb(pc_background)));
}

// The least share of `wanted` that the ANSI pair keeps on the palettes and
// the ways a light colour may show.
double kept(int fg, int bg, double wanted, bool light_by_bold) {
    double least = 1e9;
    for (const auto& palette : likely_palettes)
        for (const bool bold_bright : light_showings(light_by_bold))
            least = std::min(least, contrast_ratio(shown(palette, fg, bold_bright), palette[bg]) / wanted);
    return least;
}

// The foreground for PC foreground `pc` on ANSI background `bg` wanting
// ratio `wanted`, and whether it keeps it.
int foreground_on(int pc, int bg, double wanted, bool light_by_bold, bool& keeps) {
    int best = 0;
    std::tuple<bool, double, double> best_key{};
    for (int fg = 0; fg < 16; ++fg) {
        const double share = kept(fg, bg, wanted, light_by_bold);
        const bool fails = share < 1.0;
        const std::tuple<bool, double, double> key{fails, fails ? -share : 0.0, distance(fg, pc, light_by_bold)};
        if (fg == 0 || key < best_key) {
            best = fg;
            best_key = key;
        }
    }
    keeps = !std::get<0>(best_key);
    return best;
}

using PairTable = std::array<AnsiPair, 16 * 8>;

PairTable choose_pairs(bool light_by_bold) {
    PairTable table{};
    for (int pc_bg = 0; pc_bg < 8; ++pc_bg) {
        int bg = 0;
        std::tuple<int, double> best_key{};
        for (int candidate = 0; candidate < 8; ++candidate) {
            int unkept = 0;
            for (int pc_fg = 0; pc_fg < 16; ++pc_fg) {
                bool keeps = false;
                foreground_on(pc_fg, candidate, wanted_ratio(pc_fg, pc_bg), light_by_bold, keeps);
                unkept += keeps ? 0 : 1;
            }
            const std::tuple<int, double> key{unkept, distance(candidate, pc_bg, light_by_bold)};
            if (candidate == 0 || key < best_key) {
                bg = candidate;
                best_key = key;
            }
        }
        for (int pc_fg = 0; pc_fg < 16; ++pc_fg) {
            bool keeps = false;
            const int fg = foreground_on(pc_fg, bg, wanted_ratio(pc_fg, pc_bg), light_by_bold, keeps);
            table[static_cast<std::size_t>(pc_bg * 16 + pc_fg)] = AnsiPair{fg, bg};
        }
    }
    return table;
}

}  // namespace

double contrast_ratio(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

AnsiPair ansi_pair_straight(int pc_foreground, int pc_background) {
    return AnsiPair{pc_to_ansi(pc_foreground), pc_to_ansi(pc_background & 7)};
}

AnsiPair ansi_pair_readable(int pc_foreground, int pc_background, bool light_by_bold) {
    static const PairTable own_numbers = choose_pairs(false), by_bold = choose_pairs(true);
    const PairTable& table = light_by_bold ? by_bold : own_numbers;
    return table[static_cast<std::size_t>((pc_background & 7) * 16 + (pc_foreground & 15))];
}
