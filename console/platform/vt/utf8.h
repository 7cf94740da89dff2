// A Unicode character as UTF-8: the one encoder of the terminal code and
// of the tests that read its screens back, and the forms of the lead bytes
// that the readers of terminal input share.
#pragma once

#include <string>

// Appends `c` (up to U+10FFFF) as UTF-8.
inline void unicode_append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A UTF-8 lead byte's form: the sequence length and the range allowed for
// the second byte, which rules out overlong forms, surrogates and values
// past U+10FFFF (every later byte is 0x80..0xBF).
struct Utf8Lead {
    unsigned char first, last;  // lead byte range
    int length;
    unsigned char second_min, second_max;
};

// The form of lead byte `c`, or nullptr for a byte that leads no character.
inline const Utf8Lead* utf8_lead(unsigned char c) {
    static constexpr Utf8Lead leads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    if (c < 0xC2 || c > 0xF4) return nullptr;
    for (const Utf8Lead& f : leads)
        if (c >= f.first && c <= f.last) return &f;
    return nullptr;
}
