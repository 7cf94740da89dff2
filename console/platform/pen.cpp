// The PC palette and the SGR bytes of a pen change, in each colour mode.
// An 8-colour terminal has no light colours: bold brightens the foreground,
// and since bold can only be switched off by sgr0, going from a light
// foreground to a dark one starts again from sgr0; so does switching blink
// off.
#include "console/platform/pen.h"

#include <array>

#include "console/platform/readable_colours.h"

namespace {

// The PC text colours' reference RGB: the low eight at two thirds, the light
// ones a third brighter, brown with half its green.
constexpr std::uint32_t pc_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour order (blue first) to ANSI order (red first).
constexpr int pc_to_ansi_low[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 256-colour index nearest to a PC colour: the 6 x 6 x 6 cube (16..231)
// and the grey ramp (232..255), by squared RGB distance, lowest index first.
int nearest_cube_index_of(int pc_colour) {
    const std::uint32_t rgb = pc_colour_rgb(pc_colour);
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_distance = -1;
    for (int i = 16; i < 256; ++i) {
        int cr, cg, cb;
        if (i < 232) {
            cr = level[(i - 16) / 36];
            cg = level[((i - 16) / 6) % 6];
            cb = level[(i - 16) % 6];
        } else {
            cr = cg = cb = 8 + 10 * (i - 232);
        }
        const long d = long(cr - r) * (cr - r) + long(cg - g) * (cg - g) + long(cb - b) * (cb - b);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// The SGR bytes that set the foreground, the background or both, given as
// pen_colours gives them.
std::string colour_sgr(TermExpansions& x, ColourMode mode, PenColours c, bool set_fg, bool set_bg) {
    std::string out;
    switch (mode) {
        case ColourMode::truecolor: {
            if (!set_fg && !set_bg) return out;
            out = "\x1b[";
            auto rgb = [&](int code, int pc) {
                const std::uint32_t v = pc_colour_rgb(pc);
                out += std::to_string(code) + ";2;" + std::to_string(v >> 16) + ";" +
                       std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
            };
            if (set_fg) rgb(38, c.fg);
            if (set_fg && set_bg) out += ';';
            if (set_bg) rgb(48, c.bg);
            out += 'm';
            return out;
        }
        case ColourMode::indexed256:
            if (set_fg) out += x.get(TermExpansions::setaf, nearest_cube_index(c.fg));
            if (set_bg) out += x.get(TermExpansions::setab, nearest_cube_index(c.bg));
            return out;
        case ColourMode::ansi16:
            if (set_fg) out += x.get(TermExpansions::setaf, c.fg);
            if (set_bg) out += x.get(TermExpansions::setab, c.bg);
            return out;
        case ColourMode::ansi8:
            if (set_fg) out += x.get(TermExpansions::setaf, c.fg & 7);
            if (set_bg) out += x.get(TermExpansions::setab, c.bg & 7);
            return out;
    }
    return out;
}

}  // namespace

ColourMode colour_mode(const TermCaps& caps) {
    if (caps.truecolor) return ColourMode::truecolor;
    if (caps.colours >= 256) return ColourMode::indexed256;
    if (caps.colours >= 16) return ColourMode::ansi16;
    return ColourMode::ansi8;
}

std::uint32_t pc_colour_rgb(int pc_colour) { return pc_palette[pc_colour & 15]; }

int pc_to_ansi(int pc_colour) { return pc_to_ansi_low[pc_colour & 7] + (pc_colour & 8); }

int nearest_cube_index(int pc_colour) {
    static const std::array<int, 16> table = [] {
        std::array<int, 16> t{};
        for (int pc = 0; pc < 16; ++pc) t[static_cast<std::size_t>(pc)] = nearest_cube_index_of(pc);
        return t;
    }();
    return table[static_cast<std::size_t>(pc_colour & 15)];
}

PenColours pen_colours(const TermCaps& caps, ColourMode mode, int attribute) {
    const int fg = foreground_of(attribute), bg = background_of(attribute);
    if (mode == ColourMode::truecolor || mode == ColourMode::indexed256) return PenColours{fg, bg};
    const AnsiPair p = caps.pc_palette ? ansi_pair_straight(fg, bg) : ansi_pair_readable(fg, bg);
    return PenColours{p.fg, p.bg};
}

std::string pen_change(TermExpansions& x, ColourMode mode, int pen, int& wanted, bool blank,
                       bool& reset) {
    const TermCaps& caps = x.caps;
    std::string out;
    reset = false;
    const bool pen_is_model = pen >= 0 && pen < pen_default;
    if (blank && pen_is_model) wanted = (pen & 0x8F) | (wanted & 0x70);
    if (pen == wanted) return out;

    // In 8 colours the light foregrounds are bold.
    const bool eight = mode == ColourMode::ansi8;
    const PenColours want = pen_colours(caps, mode, wanted);
    bool full = !pen_is_model;
    PenColours now{};
    if (pen_is_model) {
        now = pen_colours(caps, mode, pen);
        if (blinks(pen) && !blinks(wanted)) full = true;
        if (eight && now.fg >= 8 && want.fg < 8) full = true;
    }
    if (full) {
        if (pen != pen_default) {
            out += caps.sgr0;
            reset = true;
        }
        out += colour_sgr(x, mode, want, true, true);
        if (eight && want.fg >= 8) out += caps.bold;
        if (blinks(wanted)) out += caps.blink;
    } else {
        // A blank keeps the pen's foreground, yet its pair may show it in
        // another colour on the new background: the terminal is told, so
        // that it always writes in the colours of the attribute recorded.
        const bool fg_differs = eight ? (now.fg & 7) != (want.fg & 7) : now.fg != want.fg;
        out += colour_sgr(x, mode, want, fg_differs, now.bg != want.bg);
        if (eight && now.fg < 8 && want.fg >= 8) out += caps.bold;
        if (!blinks(pen) && blinks(wanted)) out += caps.blink;
    }
    return out;
}
