// The key tables: the PC codes (character, scan) of the keys a terminal
// sends, single bytes and Alt letters among them, and the table of the
// sequences terminals send for keys, built from the built-in families and
// the current terminfo entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keyboard.h"

// The modifiers of a key.
constexpr std::uint8_t mod_shift = 1;
constexpr std::uint8_t mod_alt = 2;
constexpr std::uint8_t mod_ctrl = 4;

constexpr KeyPress esc_key{27, 1};
constexpr KeyPress backspace_key{8, 14};

// Keys that arrive as sequences.  `character` stands for a keypad key that
// types a plain character.
enum class Key : std::uint8_t {
    up, down, left, right, home, end, page_up, page_down, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    back_tab, enter, character,
};

// Marks a key and modifier combination for which the game knows no press.
constexpr KeyPress no_press{0xFF, 0xFF};

constexpr KeyPress special(int scan) { return {0, static_cast<std::uint8_t>(scan)}; }

// The PC press for a key with modifiers (no_press when it has none); as the
// PC keyboard does, Alt comes before Ctrl and Ctrl before Shift when several
// are held.
KeyPress pc_press(Key key, std::uint8_t mods);

// Control bytes 0..31 as presses: NUL is Ctrl+@, the keys with a key of
// their own (Backspace, Tab, Enter, Esc) carry its scan code.
extern const std::array<KeyPress, 32> control_keys;
// The press of one byte of a file or a pipe read as keys: byte b is
// character b; byte 0 is the PC's Ctrl+@ (character 0, scan 3), since a
// character 0 alone marks a special key.
KeyPress key_from_byte(std::uint8_t b);
// Scan codes of Alt with a letter, digit, minus or equals; 0 for other bytes.
extern const std::array<std::uint8_t, 128> alt_scans;

// One sequence a terminal sends for a key.
struct SequenceEntry {
    std::string bytes;
    Key key;
    std::uint8_t mods;
    std::uint8_t character;  // for Key::character
};

// Sorted by bytes, each bytes once.
using SequenceTable = std::vector<SequenceEntry>;

// The sequences of xterm, rxvt, the Linux console, screen and tmux; with
// from_terminfo, the key strings of the current terminfo entry too (one must
// be current).  Where two give the same bytes, the first added stays: the
// terminal's own named keys, then the built-in forms, then the terminal's
// function keys past F12.
SequenceTable keys_sequence_table(bool from_terminfo);
