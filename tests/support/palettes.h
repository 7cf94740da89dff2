// Terminal palettes and the WCAG contrast ratio, written out for the tests
// that judge how readable the game's colours are.  Palettes by ANSI number:
// 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white,
// 8..15 the same, light.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace palettes {

// xterm's default colours.
inline constexpr std::uint32_t xterm[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// The Tango palette of VTE terminals.
inline constexpr std::uint32_t tango[16] = {
    0x2E3436, 0xCC0000, 0x4E9A06, 0xC4A000, 0x3465A4, 0x75507B, 0x06989A, 0xD3D7CF,
    0x555753, 0xEF2929, 0x8AE234, 0xFCE94F, 0x729FCF, 0xAD7FA8, 0x34E2E2, 0xEEEEEC,
};
// The Linux console's VGA colours.
inline constexpr std::uint32_t vga[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

// A palette as a terminal shows it.  An 8-colour terminal is sent the light
// colours as the low ones in bold: xterm and the Linux console show bold in
// the light colour, VTE terminals by default in the low colour itself.
struct Palette {
    const char* name;
    const std::uint32_t* colours;
    bool bold_bright = true;
};
inline constexpr Palette xterm_palette{"xterm", xterm}, tango_palette{"Tango", tango}, vga_palette{"VGA", vga};
inline constexpr Palette xterm_bold_low{"xterm, bold not bright", xterm, false},
    tango_bold_low{"Tango, bold not bright", tango, false}, vga_bold_low{"VGA, bold not bright", vga, false};

// The colour shown for ANSI colour `ansi` (0..15), the cell bold or not.
inline std::uint32_t shown_colour(const Palette& p, int ansi, bool bold) {
    if (ansi < 8 && bold && p.bold_bright) return p.colours[ansi + 8];
    if (ansi >= 8 && bold && !p.bold_bright) return p.colours[ansi - 8];
    return p.colours[ansi];
}

// The WCAG 2 relative luminance of an sRGB colour 0xRRGGBB.
inline double luminance(std::uint32_t rgb) {
    auto lin = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb >> 16) + 0.7152 * lin((rgb >> 8) & 0xFF) + 0.0722 * lin(rgb & 0xFF);
}

// The WCAG 2 contrast ratio of two colours, 1 to 21.
inline double ratio(std::uint32_t a, std::uint32_t b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace palettes
