// Code page 437 glyphs: each code 0..255 to its Unicode character (code 0
// as a blank, codes 1..31 and 127 in their graphic forms), the terminal's
// line-drawing set for the box glyphs in a non-UTF-8 locale, and typed UTF-8
// back to code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform/vt/utf8.h"

char32_t cp437_to_unicode(std::uint8_t code);
// Appends the glyph's Unicode character as UTF-8.
inline void cp437_append_utf8(std::string& out, std::uint8_t code) {
    unicode_append_utf8(out, cp437_to_unicode(code));
}

// The VT100 line-drawing letter (the acsc key, 'q' for a horizontal line)
// that stands for a box or block glyph, or 0 when the glyph has none.
char cp437_line_drawing(std::uint8_t code);

// A printable ASCII character that stands for a glyph on a terminal that can
// show neither Unicode nor the line-drawing set.
char cp437_ascii_stand_in(std::uint8_t code);

// True for the glyphs that show no ink (0, 32 and 255): their foreground
// colour and blink cannot be seen.
inline bool cp437_is_blank(std::uint8_t code) { return code == 0 || code == 32 || code == 255; }

// The code page 437 code of a typed Unicode character: printable ASCII as
// itself, the high half by its glyph; 0 for a character code page 437 lacks
// and for the graphic forms of codes 1..31 (see cp437_from_utf8).
std::uint8_t cp437_code(char32_t c);

// Where the bytes at the front of a key buffer stand as one UTF-8 character.
enum class Utf8Fit {
    not_utf8,    // the first byte leads no character, or a byte after it is wrong
    unfinished,  // the bytes end inside the character
    complete,    // `length` bytes: a character, `code` its code page 437 code
};

// Reads the character at the front of `bytes` (which starts with a byte
// 128..255).  Overlong forms, surrogates and values past U+10FFFF are not
// UTF-8.  `code` is 0 for a character code page 437 lacks, and for the
// graphic forms of codes 1..31: a typed or pasted ♪ must not become 13,
// which is Enter.
Utf8Fit cp437_from_utf8(std::string_view bytes, std::uint8_t& code, std::size_t& length);
