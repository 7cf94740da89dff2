// Code page 437 glyphs: each code 0..255 to its Unicode character (code 0
// as a blank, codes 1..31 and 127 in their graphic forms), and the
// terminal's line-drawing set for the box glyphs in a non-UTF-8 locale.
#pragma once

#include <cstdint>

char32_t cp437_to_unicode(std::uint8_t code);

// The VT100 line-drawing letter (the acsc key, 'q' for a horizontal line)
// that stands for a box or block glyph, or 0 when the glyph has none.
char cp437_line_drawing(std::uint8_t code);

// A printable ASCII character that stands for a glyph on a terminal that can
// show neither Unicode nor the line-drawing set.
char cp437_ascii_stand_in(std::uint8_t code);

// True for the glyphs that show no ink (0, 32 and 255): their foreground
// colour and blink cannot be seen.
inline bool cp437_is_blank(std::uint8_t code) { return code == 0 || code == 32 || code == 255; }
