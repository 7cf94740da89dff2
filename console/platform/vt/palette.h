// The PC's 16 text colours: their reference RGB, their ANSI numbers and
// their nearest 256-colour index.  Both the pen and the readable pairs are
// built on these; neither is built on the other.
#pragma once

#include <cstdint>

// The reference RGB of a PC colour 0..15, as 0xRRGGBB.
std::uint32_t pc_colour_rgb(int pc_colour);
// The ANSI colour number of a PC colour 0..15 (PC 1 blue is ANSI 4, ...).
int pc_to_ansi(int pc_colour);
// The 256-colour index (16..255) nearest to a PC colour's reference RGB.
int nearest_cube_index(int pc_colour);
