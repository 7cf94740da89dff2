// The SGR bytes of a pen change, in each colour mode.
// An 8-colour terminal has no light colours: they go out as the low colour
// in bold (which brightens it on some terminals and not on others; the
// readable pairs hold either way), and since bold can only be switched off by sgr0, going from a light
// foreground to a dark one starts again from sgr0; so does switching blink
// off.
#include "console/platform/vt/pen.h"

#include "console/platform/vt/palette.h"
#include "console/platform/vt/readable_colours.h"

namespace {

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

PenColours pen_colours(const TermCaps& caps, ColourMode mode, int attribute) {
    const int fg = foreground_of(attribute), bg = background_of(attribute);
    if (mode == ColourMode::truecolor || mode == ColourMode::indexed256) return PenColours{fg, bg};
    const AnsiPair p = caps.pc_palette ? ansi_pair_straight(fg, bg)
                                       : ansi_pair_readable(fg, bg, mode == ColourMode::ansi8);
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
