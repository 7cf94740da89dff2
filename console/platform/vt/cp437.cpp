// Code page 437 glyphs: the Unicode character of every code 0..255, the
// VT100 line-drawing letter of the box and block glyphs, plain ASCII
// stand-ins for a terminal that has neither, and typed UTF-8 back to codes.
#include "console/platform/vt/cp437.h"

#include <algorithm>
#include <array>

namespace {

// Codes 0..31 in their graphic forms (0 shows as a blank), 127 as the house.
constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Line-drawing letters for codes 176..223: the single and double lines both
// map to the one line set a VT100 has.
constexpr char box_letters[48 + 1] =
    "aaaxuuukkuxkjjjk"   // 176..191
    "mvwtqnttmlvwtqnv"   // 192..207
    "vwwmmllnnjl0\0\0\0\0";  // 208..223; 219 is the solid block

constexpr char low_ascii[32 + 1] = " oo****.#o#*****><|!PS_|^v><L-^v";
constexpr char high_ascii[128 + 1] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "################"
    "################"
    "################"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
    if (code < 32) return low_glyphs[code];
    if (code == 127) return 0x2302;
    if (code < 128) return code;
    return high_glyphs[code - 128];
}

char cp437_line_drawing(std::uint8_t code) {
    if (code >= 176 && code <= 223) return box_letters[code - 176];
    switch (code) {
        case 4: return '`';    // diamond
        case 7: return '~';    // bullet
        case 24: return '-';   // up arrow
        case 25: return '.';   // down arrow
        case 26: return '+';   // right arrow
        case 27: return ',';   // left arrow
        case 156: return '}';  // pound sign
        case 227: return '{';  // pi
        case 241: return 'g';  // plus/minus
        case 242: return 'z';  // greater or equal
        case 243: return 'y';  // less or equal
        case 248: return 'f';  // degree
        case 249: return '~';
        case 250: return '~';
        default: return 0;
    }
}

char cp437_ascii_stand_in(std::uint8_t code) {
    if (code < 32) return low_ascii[code];
    if (code == 127) return '^';
    if (code < 128) return static_cast<char>(code);
    if (code >= 176 && code <= 218) {
        switch (box_letters[code - 176]) {
            case 'q': return '-';
            case 'x': return '|';
            case 'a': return '#';
            default: return '+';
        }
    }
    return high_ascii[code - 128];
}

namespace {

struct Cp437Pair {
    char32_t unicode;
    std::uint8_t code;
};

// Unicode to code page 437, sorted for binary search: the high half, the
// house of code 127, and the Greek letters beta and mu that code page 437
// shares with sharp s and micro.  The graphic forms of codes 1..31 are left
// out on purpose (see cp437.h).
const auto cp437_from_unicode = [] {
    std::array<Cp437Pair, 131> t{};
    for (std::size_t i = 0; i < 128; ++i)
        t[i] = {cp437_to_unicode(static_cast<std::uint8_t>(128 + i)), static_cast<std::uint8_t>(128 + i)};
    t[128] = {0x2302, 127};
    t[129] = {0x03B2, 225};
    t[130] = {0x03BC, 230};
    std::sort(t.begin(), t.end(),
              [](const Cp437Pair& a, const Cp437Pair& b) { return a.unicode < b.unicode; });
    return t;
}();

}  // namespace

std::uint8_t cp437_code(char32_t c) {
    if (c >= 32 && c < 127) return static_cast<std::uint8_t>(c);
    const auto it = std::lower_bound(
        cp437_from_unicode.begin(), cp437_from_unicode.end(), c,
        [](const Cp437Pair& p, char32_t u) { return p.unicode < u; });
    return it != cp437_from_unicode.end() && it->unicode == c ? it->code : 0;
}

Utf8Fit cp437_from_utf8(std::string_view bytes, std::uint8_t& code, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const Utf8Lead* form = utf8_lead(lead);
    if (!form) return Utf8Fit::not_utf8;
    char32_t c = lead & (0x7F >> form->length);
    for (int k = 1; k < form->length; ++k) {
        if (static_cast<std::size_t>(k) >= bytes.size()) return Utf8Fit::unfinished;
        const auto next = static_cast<unsigned char>(bytes[static_cast<std::size_t>(k)]);
        const unsigned char lo = k == 1 ? form->second_min : 0x80;
        const unsigned char hi = k == 1 ? form->second_max : 0xBF;
        if (next < lo || next > hi) return Utf8Fit::not_utf8;
        c = (c << 6) | (next & 0x3F);
    }
    code = cp437_code(c);
    length = static_cast<std::size_t>(form->length);
    return Utf8Fit::complete;
}
