// The Windows console's key events as PC presses: each case is one
// KEY_EVENT_RECORD as the console gives it (virtual key, scan code,
// modifier state, character) and the press the PC keyboard gives for it.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/platform/windows/console_keys.h"

namespace {

constexpr std::uint32_t shift = console_shift;
constexpr std::uint32_t ctrl = console_left_ctrl;
constexpr std::uint32_t alt = console_left_alt;
// Windows reports AltGr as right Alt together with left Ctrl. Right Alt alone is a plain Alt: with
// M it must give the Alt code 0, 50, while AltGr+Q must give the character @.
constexpr std::uint32_t alt_gr = console_right_alt | console_left_ctrl;
// Set for the gray keys and keypad Enter. The keypad's own Home comes without it and still has to
// give 71.
constexpr std::uint32_t enhanced = console_enhanced;

// The tables fill this by position, so the order of the fields matters.
struct Case {
    const char* what;
    // In order: key down, virtual key, scan code, modifier state, UTF-16 character.
    ConsoleKeyEvent event;
    // Character first, then scan code. The character is a code page 437 code, not Unicode; 0
    // leaves the scan code to name the key.
    KeyPress press;
};

// Both halves are checked with EXPECT, so one wrong case doesn't hide those after it. Callers pass
// std::size of their table, so an added row is run without a count to update.
void expect_presses(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const KeyPress got = console_key_press(c.event);
        EXPECT_EQ(got.character, c.press.character) << c.what;
        EXPECT_EQ(got.scan, c.press.scan) << c.what;
    }
}

}  // namespace

// Characters carry the key's scan code, control keys the PC's own codes.
TEST(ConsoleKeys, CharactersAndControlKeys) {
    // U+00E9 becomes 130 and keeps its scan code, 0x12 = 18. Ctrl with a letter gives scan code 0,
    // but Ctrl+Enter keeps 28. Shift+Tab differs from Tab only by its character 0. The Alt+0233
    // character comes with the release of Alt, so that key-up event must count.
    const Case cases[] = {
        {"a", {true, 0x41, 0x1E, 0, u'a'}, {97, 30}},
        {"Shift+A", {true, 0x41, 0x1E, shift, u'A'}, {65, 30}},
        {"space", {true, 0x20, 0x39, 0, u' '}, {32, 57}},
        {"Enter", {true, 0x0D, 0x1C, 0, u'\r'}, {13, 28}},
        {"keypad Enter", {true, 0x0D, 0x1C, enhanced, u'\r'}, {13, 28}},
        {"Ctrl+Enter", {true, 0x0D, 0x1C, ctrl, u'\n'}, {10, 28}},
        {"Esc", {true, 0x1B, 0x01, 0, u'\x1b'}, {27, 1}},
        {"Backspace", {true, 0x08, 0x0E, 0, u'\b'}, {8, 14}},
        {"Tab", {true, 0x09, 0x0F, 0, u'\t'}, {9, 15}},
        {"Shift+Tab", {true, 0x09, 0x0F, shift, u'\t'}, {0, 15}},
        {"Ctrl+C", {true, 0x43, 0x2E, ctrl, u'\x03'}, {3, 0}},
        {"Ctrl+A", {true, 0x41, 0x1E, ctrl, u'\x01'}, {1, 0}},
        {"Ctrl+2 (Ctrl+@)", {true, 0x32, 0x03, ctrl, 0}, {0, 3}},
        {"e acute", {true, 0x45, 0x12, 0, u'\u00e9'}, {130, 18}},
        {"AltGr+Q (@)", {true, 0x51, 0x10, alt_gr, u'@'}, {64, 16}},
        {"Alt+0233 (let go of Alt)", {false, 0x12, 0x38, 0, u'\u00e9'}, {130, 0}},
    };
    expect_presses(cases, std::size(cases));
}

// The gray keys and the function keys, through the PC key table.
TEST(ConsoleKeys, GrayAndFunctionKeys) {
    // Without modifiers most scan codes pass unchanged, as 0x48 = 72 for Up, but F11's 0x57 = 87
    // becomes 133. Modifiers choose another code: F1 is 59, then 84, 94 and 104 with Shift, Ctrl
    // and Alt.
    const Case cases[] = {
        {"Up", {true, 0x26, 0x48, enhanced, 0}, {0, 72}},
        {"Down", {true, 0x28, 0x50, enhanced, 0}, {0, 80}},
        {"Left", {true, 0x25, 0x4B, enhanced, 0}, {0, 75}},
        {"Right", {true, 0x27, 0x4D, enhanced, 0}, {0, 77}},
        {"Ctrl+Left", {true, 0x25, 0x4B, enhanced | ctrl, 0}, {0, 115}},
        {"keypad Home, Num Lock off", {true, 0x24, 0x47, 0, 0}, {0, 71}},
        {"End", {true, 0x23, 0x4F, enhanced, 0}, {0, 79}},
        {"Page Up", {true, 0x21, 0x49, enhanced, 0}, {0, 73}},
        {"Page Down", {true, 0x22, 0x51, enhanced, 0}, {0, 81}},
        {"Insert", {true, 0x2D, 0x52, enhanced, 0}, {0, 82}},
        {"Delete", {true, 0x2E, 0x53, enhanced, 0}, {0, 83}},
        {"F1", {true, 0x70, 0x3B, 0, 0}, {0, 59}},
        {"Shift+F1", {true, 0x70, 0x3B, shift, 0}, {0, 84}},
        {"Ctrl+F1", {true, 0x70, 0x3B, ctrl, 0}, {0, 94}},
        {"Alt+F1", {true, 0x70, 0x3B, alt, 0}, {0, 104}},
        {"F10", {true, 0x79, 0x44, 0, 0}, {0, 68}},
        {"F11", {true, 0x7A, 0x57, 0, 0}, {0, 133}},
        {"Alt+F12", {true, 0x7B, 0x58, alt, 0}, {0, 140}},
    };
    expect_presses(cases, std::size(cases));
}

// Alt with a letter or digit is the PC's Alt code; Ctrl+Break its own press.
TEST(ConsoleKeys, AltAndBreak) {
    // Alt+A drops the character and keeps 0x1E = 30, whereas Alt+1 gives 120 instead of its scan
    // code 2. Ctrl+Break must not give the 3 of Ctrl+C.
    const Case cases[] = {
        {"Alt+A", {true, 0x41, 0x1E, alt, u'a'}, {0, 30}},
        {"Alt+Q, no character from the layout", {true, 0x51, 0x10, alt, 0}, {0, 16}},
        {"Alt+1", {true, 0x31, 0x02, alt, u'1'}, {0, 120}},
        {"right Alt+M", {true, 0x4D, 0x32, console_right_alt, u'm'}, {0, 50}},
        {"Ctrl+Break", {true, 0x03, 0x46, ctrl | enhanced, 0}, {0, 0}},
    };
    expect_presses(cases, std::size(cases));
}

// What gives the game nothing.
TEST(ConsoleKeys, NoPress) {
    // The note is the picture of code 13, so turning it into that code would act as Enter.
    const Case cases[] = {
        {"a let go", {false, 0x41, 0x1E, 0, u'a'}, no_press},
        {"Shift alone", {true, 0x10, 0x2A, shift, 0}, no_press},
        {"Alt let go without a character", {false, 0x12, 0x38, 0, 0}, no_press},
        {"euro sign, not in code page 437", {true, 0x45, 0x12, alt_gr, u'\u20ac'}, no_press},
        {"eighth note, the graphic form of 13", {true, 0x00, 0x00, 0, u'\u266a'}, no_press},
        {"half of a character past U+FFFF", {true, 0x00, 0x00, 0, u'\xd83d'}, no_press},
        {"Alt+comma", {true, 0xBC, 0x33, alt, u','}, no_press},
        {"Ctrl+Tab", {true, 0x09, 0x0F, ctrl, u'\t'}, no_press},
    };
    expect_presses(cases, std::size(cases));
}
