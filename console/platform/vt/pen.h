// The pen: the colours and blink the terminal writes in, and the bytes that
// change it.  The model's attributes (foreground bits 0-3, background 4-6,
// blink 7) name the 16 PC text colours; the terminal gets them as 24-bit
// RGB, as the nearest of the 256-colour cube and grey ramp, or as a pair of
// the 16 ANSI colours (the 8 ANSI colours with bold for the light ones):
// taken colour by colour where the terminal's palette is the PC's, else
// chosen as a pair that stays readable (readable_colours.h).
#pragma once

#include <cstdint>
#include <string>

#include "console/platform/vt/palette.h"
#include "console/platform/vt/terminfo.h"

// How the colour numbers go out, chosen from the caps.
enum class ColourMode { truecolor, indexed256, ansi16, ansi8 };
ColourMode colour_mode(const TermCaps& caps);

// The colour numbers a cell of attribute `attribute` is written with: the
// PC colours in 24-bit and 256 colours, the ANSI pair (foreground 0..15,
// background 0..7) in 16 and 8 colours.
struct PenColours {
    int fg = 0;
    int bg = 0;
};
PenColours pen_colours(const TermCaps& caps, ColourMode mode, int attribute);

// The parts of a model attribute.
inline int foreground_of(int attribute) { return attribute & 15; }
inline int background_of(int attribute) { return (attribute >> 4) & 7; }
inline bool blinks(int attribute) { return (attribute & 0x80) != 0; }

// What the terminal writes in when it is not a model attribute.
constexpr int pen_unknown = -1;
constexpr int pen_default = 256;  // the terminal's own colours, after sgr0

// The bytes that take the pen from attribute `pen` (or pen_unknown,
// pen_default) to what a cell of attribute `wanted` needs.  A blank keeps
// the pen's foreground and blink, which it cannot show; `wanted` becomes the
// attribute the terminal will record for the cell, and `reset` tells whether
// the bytes go through sgr0.
std::string pen_change(TermExpansions& x, ColourMode mode, int pen, int& wanted, bool blank,
                       bool& reset);
