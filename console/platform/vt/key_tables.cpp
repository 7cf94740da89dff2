// The key tables (see key_tables.h).  Sequence families in the built-in
// table (ESC is 1B, CSI is ESC [, SS3 is ESC O; m is the xterm modifier
// parameter, 1 + Shift 1 + Alt 2 + Ctrl 4, with Meta 8 taken as Alt):
//   CSI A..D H F, SS3 A..D H F         cursor keys, Home, End
//   CSI 1;m A..D H F, SS3 m A..D H F   the same with modifiers
//   SS3 P..S, CSI 1;m P..S, SS3 m P..S F1..F4
//   CSI n ~, CSI n;m ~                 Home 1 7, Ins 2, Del 3, End 4 8,
//                                      PgUp 5, PgDn 6, F1..F12 11..24
//   CSI n $, CSI n ^, CSI n @          rxvt: Shift, Ctrl, Ctrl+Shift
//   CSI 25~..34~                       rxvt and Linux: Shift+F3..F10
//   CSI a..d, SS3 a..d                 rxvt: Shift and Ctrl cursor keys
//   CSI [ A..E                         Linux console: F1..F5
//   CSI Z, ESC Tab                     Shift+Tab
//   SS3 M, SS3 j..y X                  keypad Enter and keypad characters
#include "console/platform/vt/key_tables.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "console/platform/vt/terminfo.h"

namespace {

struct PcKey {
    KeyPress plain, shift, ctrl, alt;
};

// The PC codes per key, in the order of Key.  Shift does not change the gray
// keys' codes; combinations whose PC code the game never looks at (Ctrl+Up,
// Alt+Left, ...) have none and are dropped.
constexpr PcKey pc_keys[] = {
    {special(72), special(72), no_press, no_press},        // up
    {special(80), special(80), no_press, no_press},        // down
    {special(75), special(75), special(115), no_press},    // left
    {special(77), special(77), special(116), no_press},    // right
    {special(71), special(71), special(119), no_press},    // home
    {special(79), special(79), special(117), no_press},    // end
    {special(73), special(73), special(132), no_press},    // page up
    {special(81), special(81), special(118), no_press},    // page down
    {special(82), special(82), no_press, no_press},        // insert
    {special(83), special(83), no_press, no_press},        // delete
    {special(59), special(84), special(94), special(104)},  // F1..F10
    {special(60), special(85), special(95), special(105)},
    {special(61), special(86), special(96), special(106)},
    {special(62), special(87), special(97), special(107)},
    {special(63), special(88), special(98), special(108)},
    {special(64), special(89), special(99), special(109)},
    {special(65), special(90), special(100), special(110)},
    {special(66), special(91), special(101), special(111)},
    {special(67), special(92), special(102), special(112)},
    {special(68), special(93), special(103), special(113)},
    {special(133), special(135), special(137), special(139)},  // F11
    {special(134), special(136), special(138), special(140)},  // F12
    {special(15), special(15), no_press, no_press},        // Shift+Tab
    {{13, 28}, {13, 28}, {10, 28}, no_press},              // keypad Enter
};
static_assert(std::size(pc_keys) == static_cast<std::size_t>(Key::character));

// The modifiers told by xterm's parameter m.
std::uint8_t xterm_mods(int m) {
    const int bits = m - 1;
    std::uint8_t mods = 0;
    if (bits & 1) mods |= mod_shift;
    if (bits & (2 | 8)) mods |= mod_alt;
    if (bits & 4) mods |= mod_ctrl;
    return mods;
}

}  // namespace

KeyPress pc_press(Key key, std::uint8_t mods) {
    const PcKey& k = pc_keys[static_cast<std::size_t>(key)];
    if (mods & mod_alt) return k.alt;
    if (mods & mod_ctrl) return k.ctrl;
    if (mods & mod_shift) return k.shift;
    return k.plain;
}

const std::array<KeyPress, 32> control_keys = [] {
    std::array<KeyPress, 32> t{};
    for (std::size_t b = 0; b < 32; ++b) t[b] = {static_cast<std::uint8_t>(b), 0};
    t[0] = {0, 3};
    t[8] = backspace_key;
    t[9] = {9, 15};
    t[13] = {13, 28};
    t[27] = esc_key;
    return t;
}();

KeyPress key_from_byte(std::uint8_t b) {
    if (b == 0) return KeyPress{0, 3};
    return KeyPress{b, 0};
}

const std::array<std::uint8_t, 128> alt_scans = [] {
    std::array<std::uint8_t, 128> t{};
    const auto row = [&t](const char* keys, int first_scan) {
        for (int i = 0; keys[i] != 0; ++i) {
            const auto c = static_cast<unsigned char>(keys[i]);
            t[c] = static_cast<std::uint8_t>(first_scan + i);
            if (c >= 'a' && c <= 'z') t[static_cast<unsigned char>(c - 'a' + 'A')] = t[c];
        }
    };
    row("qwertyuiop", 16);
    row("asdfghjkl", 30);
    row("zxcvbnm", 44);
    row("1234567890-=", 120);
    return t;
}();

namespace {

// Adds a sequence; only ESC sequences are taken, so that a terminal that
// names a control byte as a key (^H for Left) does not take that byte from
// the editor.
void add_sequence(SequenceTable& t, std::string bytes, Key key, std::uint8_t mods,
                  std::uint8_t character = 0) {
    if (bytes.size() < 2 || bytes[0] != '\x1b') return;
    t.push_back({std::move(bytes), key, mods, character});
}

struct FinalKey {
    char final;
    Key key;
};

constexpr FinalKey cursor_finals[] = {
    {'A', Key::up}, {'B', Key::down}, {'C', Key::right},
    {'D', Key::left}, {'H', Key::home}, {'F', Key::end},
};
constexpr FinalKey pf_finals[] = {
    {'P', Key::f1}, {'Q', Key::f2}, {'R', Key::f3}, {'S', Key::f4},
};
constexpr FinalKey rxvt_cursor_finals[] = {
    {'a', Key::up}, {'b', Key::down}, {'c', Key::right}, {'d', Key::left},
};
constexpr FinalKey linux_function_finals[] = {
    {'A', Key::f1}, {'B', Key::f2}, {'C', Key::f3}, {'D', Key::f4}, {'E', Key::f5},
};

// The numbered CSI keys (CSI n ~); rxvt and the Linux console send 25..34
// for Shift+F3..F10 (their Shift+F1 and F2 are F11 and F12).
struct NumberedKey {
    int number;
    Key key;
    std::uint8_t mods;
};
constexpr NumberedKey numbered_keys[] = {
    {1, Key::home, 0},      {2, Key::insert, 0},     {3, Key::del, 0},
    {4, Key::end, 0},       {5, Key::page_up, 0},    {6, Key::page_down, 0},
    {7, Key::home, 0},      {8, Key::end, 0},        {11, Key::f1, 0},
    {12, Key::f2, 0},       {13, Key::f3, 0},        {14, Key::f4, 0},
    {15, Key::f5, 0},       {17, Key::f6, 0},        {18, Key::f7, 0},
    {19, Key::f8, 0},       {20, Key::f9, 0},        {21, Key::f10, 0},
    {23, Key::f11, 0},      {24, Key::f12, 0},       {25, Key::f3, mod_shift},
    {26, Key::f4, mod_shift}, {28, Key::f5, mod_shift}, {29, Key::f6, mod_shift},
    {31, Key::f7, mod_shift}, {32, Key::f8, mod_shift}, {33, Key::f9, mod_shift},
    {34, Key::f10, mod_shift},
};

// rxvt's finals for the numbered keys and the modifiers they add.
struct FinalMods {
    char final;
    std::uint8_t mods;
};
constexpr FinalMods numbered_finals[] = {
    {'~', 0}, {'$', mod_shift}, {'^', mod_ctrl}, {'@', mod_ctrl | mod_shift},
};

// Keypad keys in application mode that type characters.
constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyX";
constexpr std::string_view keypad_characters = "*+,-./0123456789=";

constexpr int first_modifier = 2;
constexpr int last_modifier = 16;

// The built-in sequences of xterm, rxvt, the Linux console, screen and tmux.
void add_builtin_sequences(SequenceTable& t) {
    const std::string csi = "\x1b[";
    const std::string ss3 = "\x1bO";
    for (const FinalKey& f : cursor_finals) {
        add_sequence(t, csi + f.final, f.key, 0);
        add_sequence(t, ss3 + f.final, f.key, 0);
    }
    for (const FinalKey& f : pf_finals) add_sequence(t, ss3 + f.final, f.key, 0);
    for (int m = first_modifier; m <= last_modifier; ++m) {
        const std::string ms = std::to_string(m);
        for (const FinalKey& f : cursor_finals) {
            add_sequence(t, csi + "1;" + ms + f.final, f.key, xterm_mods(m));
            add_sequence(t, ss3 + ms + f.final, f.key, xterm_mods(m));
        }
        for (const FinalKey& f : pf_finals) {
            add_sequence(t, csi + "1;" + ms + f.final, f.key, xterm_mods(m));
            add_sequence(t, ss3 + ms + f.final, f.key, xterm_mods(m));
        }
        for (const NumberedKey& k : numbered_keys)
            add_sequence(t, csi + std::to_string(k.number) + ";" + ms + "~", k.key,
                         k.mods | xterm_mods(m));
    }
    for (const NumberedKey& k : numbered_keys)
        for (const FinalMods& f : numbered_finals)
            add_sequence(t, csi + std::to_string(k.number) + f.final, k.key, k.mods | f.mods);
    for (const FinalKey& f : rxvt_cursor_finals) {
        add_sequence(t, csi + f.final, f.key, mod_shift);
        add_sequence(t, ss3 + f.final, f.key, mod_ctrl);
    }
    for (const FinalKey& f : linux_function_finals) add_sequence(t, csi + '[' + f.final, f.key, 0);
    add_sequence(t, csi + 'Z', Key::back_tab, 0);
    add_sequence(t, "\x1b\t", Key::back_tab, 0);
    add_sequence(t, ss3 + 'M', Key::enter, 0);
    for (std::size_t i = 0; i < keypad_finals.size(); ++i)
        add_sequence(t, ss3 + keypad_finals[i], Key::character, 0,
                     static_cast<std::uint8_t>(keypad_characters[i]));
}

// terminfo key capabilities with a fixed meaning.
struct TerminfoKey {
    const char* name;
    Key key;
    std::uint8_t mods;
};
constexpr TerminfoKey terminfo_keys[] = {
    {"kcuu1", Key::up, 0},        {"kcud1", Key::down, 0},     {"kcub1", Key::left, 0},
    {"kcuf1", Key::right, 0},     {"khome", Key::home, 0},     {"kend", Key::end, 0},
    {"kich1", Key::insert, 0},    {"kdch1", Key::del, 0},      {"kpp", Key::page_up, 0},
    {"knp", Key::page_down, 0},   {"kcbt", Key::back_tab, 0},  {"kent", Key::enter, 0},
    {"kf1", Key::f1, 0},          {"kf2", Key::f2, 0},         {"kf3", Key::f3, 0},
    {"kf4", Key::f4, 0},          {"kf5", Key::f5, 0},         {"kf6", Key::f6, 0},
    {"kf7", Key::f7, 0},          {"kf8", Key::f8, 0},         {"kf9", Key::f9, 0},
    {"kf10", Key::f10, 0},        {"kf11", Key::f11, 0},       {"kf12", Key::f12, 0},
    {"kri", Key::up, mod_shift},  {"kind", Key::down, mod_shift},
};

// The modified-key families: the bare name is Shift, a digit suffix is the
// xterm modifier parameter (kLFT5 is Ctrl+Left).
struct TerminfoFamily {
    const char* name;
    Key key;
};
constexpr TerminfoFamily terminfo_families[] = {
    {"kUP", Key::up},    {"kDN", Key::down},       {"kLFT", Key::left},
    {"kRIT", Key::right}, {"kHOM", Key::home},     {"kEND", Key::end},
    {"kPRV", Key::page_up}, {"kNXT", Key::page_down}, {"kIC", Key::insert},
    {"kDC", Key::del},
};

// Function keys past F12 counted the xterm way: 12 with Shift, 12 with Ctrl,
// 12 with Ctrl+Shift, 12 with Alt, then Alt+Shift.
constexpr std::uint8_t numbered_function_mods[] = {
    mod_shift, mod_ctrl, mod_ctrl | mod_shift, mod_alt, mod_alt | mod_shift,
};
constexpr int last_numbered_function_key = 63;

// The terminal's keys with a fixed meaning.
void add_terminfo_keys(SequenceTable& t) {
    for (const TerminfoKey& k : terminfo_keys) add_sequence(t, terminfo_string(k.name), k.key, k.mods);
    for (const TerminfoFamily& f : terminfo_families) {
        add_sequence(t, terminfo_string(f.name), f.key, mod_shift);
        for (int m = 3; m <= 8; ++m)
            add_sequence(t, terminfo_string((std::string(f.name) + std::to_string(m)).c_str()), f.key,
                         xterm_mods(m));
    }
}

// The terminal's function keys past F12.  Terminals number these
// differently (rxvt's kf13 is Shift+F3), so they come after the built-in
// table and only fill in strings it does not know.
void add_terminfo_numbered_function_keys(SequenceTable& t) {
    for (int n = 13; n <= last_numbered_function_key; ++n) {
        const int group = (n - 13) / 12;
        const int index = (n - 13) % 12;
        add_sequence(t, terminfo_string(("kf" + std::to_string(n)).c_str()),
                     static_cast<Key>(static_cast<int>(Key::f1) + index), numbered_function_mods[group]);
    }
}

// Sorts the table by bytes; of entries with the same bytes the one added
// first stays.
void finish_table(SequenceTable& t) {
    std::stable_sort(t.begin(), t.end(), [](const SequenceEntry& a, const SequenceEntry& b) {
        return a.bytes < b.bytes;
    });
    t.erase(std::unique(t.begin(), t.end(),
                        [](const SequenceEntry& a, const SequenceEntry& b) {
                            return a.bytes == b.bytes;
                        }),
            t.end());
}

}  // namespace

SequenceTable keys_sequence_table(bool from_terminfo) {
    SequenceTable t;
    if (from_terminfo) add_terminfo_keys(t);
    add_builtin_sequences(t);
    if (from_terminfo) add_terminfo_numbered_function_keys(t);
    finish_table(t);
    return t;
}
