// Terminal bytes to PC key presses.  Two tables do the work: the raw
// sequences a terminal sends (sorted, matched by prefix, longest complete
// match wins) give a key and its modifiers, and a table of PC codes gives
// the (character, scan) pair a PC keyboard produces for that key with those
// modifiers.  Bytes outside any sequence are ASCII controls, printable ASCII
// or UTF-8; UTF-8 characters become their code page 437 codes.
//
// Sequence families in the built-in table (ESC is 1B, CSI is ESC [, SS3 is
// ESC O; m is the xterm modifier parameter, 1 + Shift 1 + Alt 2 + Ctrl 4,
// with Meta 8 taken as Alt):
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
//   ESC sequence                       rxvt's Alt: the sequence with Alt
// Other complete CSI and SS3 sequences are dropped whole.
//
// Two answers of the terminal come back as reports, not presses: the cursor
// position report, in the form the terminal's u6 string gives (ESC [ row ;
// column R by default; a table entry of the same bytes, such as ESC [ 1 ; 2 R
// for Shift+F3, wins), and the DECRQSS answer ESC P n $ r text ESC \, whose
// text "n SP q" is the cursor style.
#include "console/platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/platform/cp437.h"
#include "console/platform/terminfo.h"

namespace {

constexpr std::uint8_t mod_shift = 1;
constexpr std::uint8_t mod_alt = 2;
constexpr std::uint8_t mod_ctrl = 4;

constexpr char esc = '\x1b';
constexpr KeyPress esc_key{27, 1};
constexpr KeyPress backspace_key{8, 14};

// An unfinished unknown sequence longer than this is dropped and the rest of
// it skipped, so that no sequence can fill the buffer.
constexpr std::size_t longest_unknown_sequence = 32;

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

// The PC press for a key with modifiers; as the PC keyboard does, Alt comes
// before Ctrl and Ctrl before Shift when several are held.
KeyPress pc_press(Key key, std::uint8_t mods) {
    const PcKey& k = pc_keys[static_cast<std::size_t>(key)];
    if (mods & mod_alt) return k.alt;
    if (mods & mod_ctrl) return k.ctrl;
    if (mods & mod_shift) return k.shift;
    return k.plain;
}

// The modifiers told by xterm's parameter m.
std::uint8_t xterm_mods(int m) {
    const int bits = m - 1;
    std::uint8_t mods = 0;
    if (bits & 1) mods |= mod_shift;
    if (bits & (2 | 8)) mods |= mod_alt;
    if (bits & 4) mods |= mod_ctrl;
    return mods;
}

// ---- Single bytes.

// Control bytes 0..31 as presses: NUL is Ctrl+@, the keys with a key of
// their own (Backspace, Tab, Enter, Esc) carry its scan code.
constexpr std::array<KeyPress, 32> control_keys = [] {
    std::array<KeyPress, 32> t{};
    for (std::size_t b = 0; b < 32; ++b) t[b] = {static_cast<std::uint8_t>(b), 0};
    t[0] = {0, 3};
    t[8] = backspace_key;
    t[9] = {9, 15};
    t[13] = {13, 28};
    t[27] = esc_key;
    return t;
}();

// Scan codes of Alt with a letter, digit, minus or equals; 0 for other bytes.
constexpr std::array<std::uint8_t, 128> alt_scans = [] {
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

// ---- UTF-8 to code page 437.

struct Cp437Pair {
    char32_t unicode;
    std::uint8_t code;
};

// Unicode to code page 437, sorted for binary search: the high half, the
// house of code 127, and the Greek letters beta and mu that code page 437
// shares with sharp s and micro.  The graphic forms of codes 1..31 are left
// out on purpose: a typed or pasted ♪ must not become 13, which is Enter.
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

// The code page 437 code of a Unicode character, or 0 when it has none.
std::uint8_t cp437_code(char32_t c) {
    const auto it = std::lower_bound(
        cp437_from_unicode.begin(), cp437_from_unicode.end(), c,
        [](const Cp437Pair& p, char32_t u) { return p.unicode < u; });
    return it != cp437_from_unicode.end() && it->unicode == c ? it->code : 0;
}

// UTF-8 lead bytes: the sequence length and the range allowed for the second
// byte, which rules out overlong forms, surrogates and values past U+10FFFF.
struct Utf8Lead {
    unsigned char first, last;  // lead byte range
    int length;
    unsigned char second_min, second_max;
};
constexpr Utf8Lead utf8_leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// ---- The sequence table.

struct SequenceEntry {
    std::string bytes;
    Key key;
    std::uint8_t mods;
    std::uint8_t character;  // for Key::character
};

using SequenceTable = std::vector<SequenceEntry>;

// Adds a sequence; only ESC sequences are taken, so that a terminal that
// names a control byte as a key (^H for Left) does not take that byte from
// the editor.
void add_sequence(SequenceTable& t, std::string bytes, Key key, std::uint8_t mods,
                  std::uint8_t character = 0) {
    if (bytes.size() < 2 || bytes[0] != esc) return;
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

// Where a sequence stands against a form it may have.
enum class Fit { no, partial, complete };

// The cursor position report as literal pieces around two decimal numbers,
// the row and then the column.
struct ReportForm {
    std::string before = "\x1b[", between = ";", after = "R";
};

// The form of a u6 string: %d for each number, %i (numbers from 1), %pN and
// %% as in terminfo.  Anything else keeps the default form.
ReportForm report_form(const std::string& u6) {
    ReportForm f;
    if (u6.empty()) return f;
    std::string pieces[3];
    int numbers = 0;
    for (const char* p = u6.c_str(); *p; ++p) {
        if (*p != '%') {
            if (numbers > 2) return ReportForm{};
            pieces[numbers] += *p;
            continue;
        }
        ++p;
        if (*p == 'd') {
            ++numbers;
        } else if (*p == '%') {
            if (numbers > 2) return ReportForm{};
            pieces[numbers] += '%';
        } else if (*p == 'p' && p[1] >= '1' && p[1] <= '9') {
            ++p;
        } else if (*p != 'i') {
            return ReportForm{};
        }
    }
    if (numbers != 2 || pieces[0].empty() || pieces[0][0] != '\x1b' || pieces[2].empty())
        return ReportForm{};
    f.before = pieces[0];
    f.between = pieces[1];
    f.after = pieces[2];
    return f;
}

struct TableMatch {
    const SequenceEntry* entry = nullptr;  // the longest complete match
    bool could_grow = false;               // all of pending begins a longer entry
};

// The longest table entry that begins pending, and whether more bytes could
// still make a longer one.
TableMatch match_sequence(const SequenceTable& t, std::string_view pending) {
    TableMatch m;
    const auto before = [](const SequenceEntry& e, std::string_view s) {
        return std::string_view(e.bytes) < s;
    };
    for (std::size_t len = 1; len <= pending.size(); ++len) {
        const std::string_view prefix = pending.substr(0, len);
        auto it = std::lower_bound(t.begin(), t.end(), prefix, before);
        if (it == t.end() || !std::string_view(it->bytes).starts_with(prefix)) break;
        if (it->bytes.size() == len) {
            m.entry = &*it;
            ++it;
        }
        if (len == pending.size())
            m.could_grow = it != t.end() && std::string_view(it->bytes).starts_with(prefix);
    }
    return m;
}

}  // namespace

struct KeyDecoder {
    SequenceTable table;
    ReportForm position_form;
    TerminalReport report;  // the last one decoded
    char pending[keys_buffer_capacity];
    std::size_t first = 0;  // the undecoded bytes are pending[first, last)
    std::size_t last = 0;
    bool skipping = false;  // inside the rest of an overlong sequence
};

namespace {

enum class StepKind { press, drop, wait, report };

// What the bytes at the front of the buffer are.
struct Step {
    StepKind kind;
    std::size_t length = 0;  // bytes taken
    KeyPress press{};
    bool then_skip = false;
    TerminalReport report{};
};

Step press_step(KeyPress p, std::size_t length) { return {StepKind::press, length, p}; }
Step drop_step(std::size_t length) { return {StepKind::drop, length}; }
constexpr Step wait_step{StepKind::wait};

Step report_step(const TerminalReport& r, std::size_t length) {
    Step s{StepKind::report, length};
    s.report = r;
    return s;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads b from i on: the literal, then (when number is given) a decimal
// number of at most four digits.
struct FormReader {
    std::string_view b;
    std::size_t i = 0;

    Fit literal(std::string_view text) {
        for (const char c : text) {
            if (i == b.size()) return Fit::partial;
            if (b[i] != c) return Fit::no;
            ++i;
        }
        return Fit::complete;
    }
    Fit number(int& value) {
        const std::size_t start = i;
        value = 0;
        while (i < b.size() && is_digit(b[i]) && i - start < 4) value = value * 10 + (b[i++] - '0');
        if (i == b.size()) return Fit::partial;
        return i > start ? Fit::complete : Fit::no;
    }
};

// The steps of a form in order: the first that does not fit completely
// decides.
template <typename... Parts>
Fit fit_all(Parts... parts) {
    Fit result = Fit::complete;
    ((result = result == Fit::complete ? parts() : result), ...);
    return result;
}

// A cursor position report at the front of b.
Step position_report(const ReportForm& form, std::string_view b, Fit& fit) {
    FormReader r{b};
    TerminalReport report;
    fit = fit_all([&] { return r.literal(form.before); }, [&] { return r.number(report.row); },
                  [&] { return r.literal(form.between); }, [&] { return r.number(report.column); },
                  [&] { return r.literal(form.after); });
    return report_step(report, r.i);
}

// A DECRQSS answer at the front of b: ESC P, the validity digit, $ r, the
// setting's text, ESC \.  The text "n SP q" gives cursor style n; any other
// text (a refused question) gives style -1.
Step style_report(std::string_view b, Fit& fit) {
    FormReader r{b};
    TerminalReport report;
    report.kind = TerminalReport::Kind::cursor_style;
    int validity = 0;
    fit = fit_all([&] { return r.literal("\x1bP"); }, [&] { return r.number(validity); },
                  [&] { return r.literal("$r"); });
    if (fit != Fit::complete) return report_step(report, r.i);
    const std::size_t text = r.i;
    while (r.i < b.size() && b[r.i] != esc) {
        const auto c = static_cast<unsigned char>(b[r.i]);
        if (c < 0x20 || c > 0x7E || r.i - text >= longest_unknown_sequence) {
            fit = Fit::no;
            return report_step(report, r.i);
        }
        ++r.i;
    }
    fit = r.literal("\x1b\\");
    if (fit != Fit::complete) return report_step(report, r.i);
    const std::string_view body = b.substr(text, r.i - 2 - text);
    if (body.size() >= 3 && body.size() <= 4 && body.ends_with(" q") && is_digit(body[0]) &&
        (body.size() == 3 || is_digit(body[1])))
        report.style = std::stoi(std::string(body.substr(0, body.size() - 2)));
    return report_step(report, r.i);
}

// A table entry as a step, with extra modifiers from an Alt prefix.
Step entry_step(const SequenceEntry& e, std::size_t length, std::uint8_t extra_mods) {
    if (e.key == Key::character)
        return extra_mods ? drop_step(length) : press_step({e.character, 0}, length);
    const KeyPress p = pc_press(e.key, e.mods | extra_mods);
    return p == no_press ? drop_step(length) : press_step(p, length);
}

enum class SequenceShape { complete, malformed, unfinished };

struct SequenceScan {
    SequenceShape shape;
    std::size_t length;  // complete: the whole sequence; malformed: up to the bad byte
};

constexpr bool is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Measures the CSI or SS3 sequence at the front of b by the ECMA-48 shape
// (parameters, intermediates, a final byte).  rxvt ends sequences with $, the
// Linux console sends CSI [ and one byte, and an X10 mouse report is CSI M
// and three raw bytes.
SequenceScan scan_sequence(std::string_view b) {
    const std::size_t n = b.size();
    const auto fixed = [n](std::size_t length) {
        return n >= length ? SequenceScan{SequenceShape::complete, length}
                           : SequenceScan{SequenceShape::unfinished, n};
    };
    if (b[1] == '[' && n > 2 && b[2] == '[') return fixed(4);
    if (b[1] == '[' && n > 2 && b[2] == 'M') return fixed(6);
    std::size_t i = 2;
    while (i < n && is_parameter(static_cast<unsigned char>(b[i]))) ++i;
    while (i < n && is_intermediate(static_cast<unsigned char>(b[i])) && b[i] != '$') ++i;
    if (i == n) return {SequenceShape::unfinished, n};
    if (b[i] == '$' || is_final(static_cast<unsigned char>(b[i])))
        return {SequenceShape::complete, i + 1};
    return {SequenceShape::malformed, i};
}

// Esc and one byte that begins no sequence: Alt with a letter or digit, else
// the Esc key alone (the byte is decoded next).
Step escape_and_byte(unsigned char c) {
    if (c < alt_scans.size() && alt_scans[c] != 0) return press_step(special(alt_scans[c]), 2);
    return press_step(esc_key, 1);
}

// The bytes at the front of the buffer, which start with ESC.
Step escape_step(const KeyDecoder& d, std::string_view b, bool timed_out) {
    const SequenceTable& t = d.table;
    if (b.size() == 1) return timed_out ? press_step(esc_key, 1) : wait_step;
    const TableMatch m = match_sequence(t, b);
    if (m.could_grow && !timed_out) return wait_step;
    if (m.entry) return entry_step(*m.entry, m.entry->bytes.size(), 0);
    for (const bool position : {true, false}) {
        Fit fit = Fit::no;
        const Step report = position ? position_report(d.position_form, b, fit) : style_report(b, fit);
        if (fit == Fit::complete) return report;
        if (fit == Fit::partial && !timed_out) return wait_step;
        // An answer cut short is dropped; ESC P alone stays Alt+P.
        if (fit == Fit::partial && !position && b.size() > 2) return drop_step(b.size());
    }
    if (b[1] == esc) {
        const TableMatch alt = match_sequence(t, b.substr(1));
        if (alt.could_grow && !timed_out) return wait_step;
        if (alt.entry) return entry_step(*alt.entry, alt.entry->bytes.size() + 1, mod_alt);
        return press_step(esc_key, 1);
    }
    if (b[1] == '[' || b[1] == 'O') {
        const SequenceScan s = scan_sequence(b);
        if (s.shape != SequenceShape::unfinished) return drop_step(s.length);
        if (s.length >= longest_unknown_sequence) {
            Step skip = drop_step(s.length);
            skip.then_skip = true;
            return skip;
        }
        if (!timed_out) return wait_step;
        // A pause inside a longer sequence means it was cut short: drop it
        // rather than type its bytes.
        if (s.length > 2) return drop_step(s.length);
    }
    return escape_and_byte(static_cast<unsigned char>(b[1]));
}

// The bytes at the front of the buffer, which start with a byte 128..255.
Step high_byte_step(std::string_view b, bool timed_out) {
    const auto lead = static_cast<unsigned char>(b[0]);
    const Step as_byte = press_step({lead, 0}, 1);
    const Utf8Lead* form = nullptr;
    for (const Utf8Lead& f : utf8_leads)
        if (lead >= f.first && lead <= f.last) form = &f;
    if (!form) return as_byte;
    char32_t c = lead & (0x7F >> form->length);
    for (int k = 1; k < form->length; ++k) {
        if (static_cast<std::size_t>(k) >= b.size()) return timed_out ? as_byte : wait_step;
        const auto next = static_cast<unsigned char>(b[static_cast<std::size_t>(k)]);
        const unsigned char lo = k == 1 ? form->second_min : 0x80;
        const unsigned char hi = k == 1 ? form->second_max : 0xBF;
        if (next < lo || next > hi) return as_byte;
        c = (c << 6) | (next & 0x3F);
    }
    const std::uint8_t code = cp437_code(c);
    const auto length = static_cast<std::size_t>(form->length);
    return code ? press_step({code, 0}, length) : drop_step(length);
}

// The bytes at the front of the buffer.
Step decode_step(const KeyDecoder& d, std::string_view b, bool timed_out) {
    const auto c = static_cast<unsigned char>(b[0]);
    if (c == static_cast<unsigned char>(esc)) return escape_step(d, b, timed_out);
    if (c < control_keys.size()) return press_step(control_keys[c], 1);
    if (c == 127) return press_step(backspace_key, 1);
    if (c < 128) return press_step({c, 0}, 1);
    return high_byte_step(b, timed_out);
}

// Passes over the rest of an overlong sequence: parameters and
// intermediates, then its final byte.  False while more of it may follow.
bool skip_sequence_rest(KeyDecoder& d) {
    while (d.first < d.last) {
        const auto c = static_cast<unsigned char>(d.pending[d.first]);
        if (is_parameter(c) || is_intermediate(c)) {
            ++d.first;
            continue;
        }
        if (is_final(c)) ++d.first;
        d.skipping = false;
        return true;
    }
    return false;
}

}  // namespace

KeyDecoder* keys_decoder_new(bool with_terminfo) {
    auto* d = new KeyDecoder;
    const bool terminal_set_up = with_terminfo && terminfo_ready();
    // Added first wins: the terminal's own named keys, then the built-in
    // forms, then the terminal's function keys past F12.
    if (terminal_set_up) add_terminfo_keys(d->table);
    add_builtin_sequences(d->table);
    if (terminal_set_up) add_terminfo_numbered_function_keys(d->table);
    finish_table(d->table);
    if (terminal_set_up) d->position_form = report_form(terminfo_string("u6"));
    return d;
}

void keys_decoder_free(KeyDecoder* d) { delete d; }

std::size_t keys_room(const KeyDecoder* d) { return keys_buffer_capacity - (d->last - d->first); }

std::size_t keys_feed(KeyDecoder* d, const char* bytes, std::size_t n) {
    if (d->first > 0) {
        std::memmove(d->pending, d->pending + d->first, d->last - d->first);
        d->last -= d->first;
        d->first = 0;
    }
    const std::size_t taken = std::min(n, keys_buffer_capacity - d->last);
    if (taken > 0) std::memcpy(d->pending + d->last, bytes, taken);
    d->last += taken;
    return taken;
}

DecodeResult keys_decode_next(KeyDecoder* d, KeyPress& out, bool timed_out) {
    for (;;) {
        if (d->skipping && !skip_sequence_rest(*d)) {
            if (!timed_out) return DecodeResult::need_more;
            d->skipping = false;
        }
        if (d->first == d->last) return DecodeResult::empty;
        const std::string_view b(d->pending + d->first, d->last - d->first);
        const Step s = decode_step(*d, b, timed_out);
        if (s.kind == StepKind::wait) return DecodeResult::need_more;
        d->first += s.length;
        d->skipping = s.then_skip;
        if (s.kind == StepKind::press) {
            out = s.press;
            return DecodeResult::key;
        }
        if (s.kind == StepKind::report) {
            d->report = s.report;
            return DecodeResult::report;
        }
    }
}

DecodeResult keys_decode_in_time(KeyDecoder* d, KeyPress& out, long long& since, long long now,
                                 int& wait_ms) {
    const DecodeResult result = keys_decode_next(d, out, false);
    if (result != DecodeResult::need_more) {
        since = -1;
        return result;
    }
    if (since < 0) since = now;
    const long long left = since + keys_esc_timeout_ms - now;
    if (left > 0) {
        if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
        return DecodeResult::need_more;
    }
    since = -1;
    return keys_decode_next(d, out, true);
}

const TerminalReport& keys_last_report(const KeyDecoder* d) { return d->report; }
