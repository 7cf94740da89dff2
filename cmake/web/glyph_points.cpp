// Prints the Unicode code point of every code page 437 glyph the game can
// show (codes 0..255 through the console's own table), one "U+XXXX" a line,
// for the font subset of the browser page.
#include <cstdint>
#include <cstdio>

#include "console/platform/vt/cp437.h"

int main() {
    for (int code = 0; code < 256; ++code)
        std::printf("U+%04X\n", static_cast<unsigned>(cp437_to_unicode(static_cast<std::uint8_t>(code))));
    return 0;
}
