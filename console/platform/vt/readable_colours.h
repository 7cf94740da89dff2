// Colour pairs for a terminal of 8 or 16 colours.  Such a terminal shows
// ANSI colour numbers in a palette of its own, which the program cannot
// learn: xterm's colour 3 is a bright yellow where the PC's brown is dark,
// so light cyan on brown, taken colour by colour, cannot be read there.
// Each PC pair is therefore given the ANSI pair nearest to it that keeps
// its contrast on the palettes such terminals commonly have (see
// readable_colours.cpp).
#pragma once

#include <cstdint>

// An ANSI colour pair: foreground 0..15 (8..15 the light colours, shown
// with bold on an 8-colour terminal) and background 0..7.
struct AnsiPair {
    int fg = 7;
    int bg = 0;
};

// The pair taken colour by colour, for a terminal whose palette holds the
// PC colours (the Linux console).
AnsiPair ansi_pair_straight(int pc_foreground, int pc_background);
// The pair for a terminal of unknown palette: PC foreground 0..15 on PC
// background 0..7.  The background depends on the PC background alone.
// With `light_by_bold` the light foregrounds are sent as the low colours in
// bold (8 colours), which some terminals show light and others low: the
// pair keeps its contrast either way.
AnsiPair ansi_pair_readable(int pc_foreground, int pc_background, bool light_by_bold);

// The WCAG 2 contrast ratio of two sRGB colours 0xRRGGBB, 1 to 21.
double contrast_ratio(std::uint32_t a, std::uint32_t b);
