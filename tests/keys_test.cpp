// The key decoder: terminal bytes in, PC key presses (character, scan) out.
// Real terminals' key strings come from this machine's terminfo database;
// every sequence is also fed split at each offset, as a slow link delivers it.
#include "console/platform/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/platform/vt/terminfo.h"
#include "tests/support/terminfo_support.h"

void PrintTo(const KeyPress& k, std::ostream* os) {
    *os << "(" << int(k.character) << ", " << int(k.scan) << ")";
}

namespace {

using Decoder = std::unique_ptr<KeyDecoder>;

Decoder plain_decoder() { return Decoder(keys_decoder_new(false)); }

KeyPress sp(int scan) { return {0, static_cast<std::uint8_t>(scan)}; }
KeyPress ch(int c) { return {static_cast<std::uint8_t>(c), 0}; }

void feed(KeyDecoder* d, const std::string& s) {
    ASSERT_EQ(keys_feed(d, s.data(), s.size()), s.size());
}

// A control string still open once the Esc wait has passed: its bound is
// made to pass by the decoder's clock, and the first result after it.
DecodeResult pass_string_bound(KeyDecoder* d, KeyPress& k) {
    long long since = -1;
    int wait = -1;
    const DecodeResult r = keys_decode_in_time(d, k, since, 0, wait);
    if (r != DecodeResult::need_more) return r;
    return keys_decode_in_time(d, k, since, keys_string_timeout_ms, wait);
}

// Every press the buffer yields without waiting, then, when it stops at a
// pending prefix, whatever the Esc timeout makes of the rest, and then
// what the bound of a control string left open makes of it.
std::vector<KeyPress> drain(KeyDecoder* d) {
    std::vector<KeyPress> out;
    KeyPress k;
    for (bool timed_out = false;;) {
        DecodeResult r = keys_decode_next(d, k, timed_out);
        if (r == DecodeResult::need_more && timed_out) r = pass_string_bound(d, k);
        if (r == DecodeResult::key) out.push_back(k);
        else if (r == DecodeResult::need_more && !timed_out) timed_out = true;
        else if (r != DecodeResult::report) break;
    }
    return out;
}

std::vector<KeyPress> decode(const std::string& bytes) {
    Decoder d = plain_decoder();
    feed(d.get(), bytes);
    return drain(d.get());
}

// A key's bytes split once at every offset: the first part waits for more,
// the second completes the one expected press (or nothing, for a key the
// game has no press for).
void expect_split_decodes(KeyDecoder* d, const std::string& bytes,
                          const std::vector<KeyPress>& expected) {
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        KeyPress k;
        feed(d, bytes.substr(0, cut));
        ASSERT_EQ(keys_decode_next(d, k, false), DecodeResult::need_more);
        feed(d, bytes.substr(cut));
        std::vector<KeyPress> got;
        while (keys_decode_next(d, k, false) == DecodeResult::key) got.push_back(k);
        EXPECT_EQ(got, expected);
        ASSERT_EQ(keys_decode_next(d, k, false), DecodeResult::empty);
    }
    // And one byte per feed.
    std::vector<KeyPress> got;
    KeyPress k;
    for (char c : bytes) {
        feed(d, std::string(1, c));
        while (keys_decode_next(d, k, false) == DecodeResult::key) got.push_back(k);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(keys_decode_next(d, k, false), DecodeResult::empty);
}

std::string printable(const std::string& s) {
    std::string out;
    for (const char byte : s) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == 0x1b) out += "ESC ";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x ", c);
            out += hex;
        }
        else out += byte;
    }
    return out;
}

}  // namespace

// ---- Terminals' own key strings, from terminfo.  The entries of the less
// common terminals come with ncurses-term, which the test set-up installs.

namespace {

struct CapExpect {
    std::string cap;
    std::vector<KeyPress> presses;  // empty: no press the game knows
};

// Keys whose capability has the same meaning on every terminal.
const std::vector<CapExpect> named_caps = {
    {"kcuu1", {sp(72)}}, {"kcud1", {sp(80)}}, {"kcub1", {sp(75)}}, {"kcuf1", {sp(77)}},
    {"khome", {sp(71)}}, {"kend", {sp(79)}},  {"kich1", {sp(82)}}, {"kdch1", {sp(83)}},
    {"kpp", {sp(73)}},   {"knp", {sp(81)}},   {"kcbt", {sp(15)}},  {"kent", {{13, 28}}},
    {"kf1", {sp(59)}},   {"kf2", {sp(60)}},   {"kf3", {sp(61)}},   {"kf4", {sp(62)}},
    {"kf5", {sp(63)}},   {"kf6", {sp(64)}},   {"kf7", {sp(65)}},   {"kf8", {sp(66)}},
    {"kf9", {sp(67)}},   {"kf10", {sp(68)}},  {"kf11", {sp(133)}}, {"kf12", {sp(134)}},
    // Ctrl with the gray keys.
    {"kLFT5", {sp(115)}}, {"kRIT5", {sp(116)}}, {"kEND5", {sp(117)}},
    {"kNXT5", {sp(118)}}, {"kHOM5", {sp(119)}}, {"kPRV5", {sp(132)}},
    // Shift leaves the gray keys as they are.
    {"kLFT", {sp(75)}}, {"kRIT", {sp(77)}}, {"kHOM", {sp(71)}}, {"kEND", {sp(79)}},
    {"kPRV", {sp(73)}}, {"kNXT", {sp(81)}}, {"kIC", {sp(82)}},  {"kDC", {sp(83)}},
    {"kri", {sp(72)}},  {"kind", {sp(80)}}, {"kUP", {sp(72)}},  {"kDN", {sp(80)}},
    // Combinations the game has no press for are consumed whole.
    {"kUP5", {}}, {"kDN5", {}}, {"kIC5", {}}, {"kDC5", {}}, {"kLFT3", {}}, {"kRIT3", {}},
    {"kHOM3", {}}, {"kUP7", {}}, {"kDC6", {}},
};

// kf13 and up where they are Shift, Ctrl, Ctrl+Shift and Alt with F1..F12.
std::vector<CapExpect> xterm_numbered_caps() {
    const int shift[] = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
    const int ctrl[] = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138};
    const int alt[] = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140};
    std::vector<CapExpect> caps;
    for (int i = 0; i < 12; ++i) {
        const int groups[][2] = {{13, shift[i]}, {25, ctrl[i]}, {37, ctrl[i]}, {49, alt[i]}};
        for (const auto& g : groups) caps.push_back({"kf" + std::to_string(g[0] + i), {sp(g[1])}});
    }
    return caps;
}

// rxvt and the Linux console: kf13..kf20 are Shift+F3..F10.
const std::vector<CapExpect> rxvt_numbered_caps = {
    {"kf13", {sp(86)}}, {"kf14", {sp(87)}}, {"kf15", {sp(88)}}, {"kf16", {sp(89)}},
    {"kf17", {sp(90)}}, {"kf18", {sp(91)}}, {"kf19", {sp(92)}}, {"kf20", {sp(93)}},
};

struct TerminalCase {
    const char* name;
    bool xterm_numbering;
};

void PrintTo(const TerminalCase& t, std::ostream* os) { *os << t.name; }

class KeysTerminfo : public testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminfo_setup(GetParam().name, fileno(stdout)))
            << "no terminfo entry for " << GetParam().name;
    }
    void TearDown() override { terminfo_release(); }

    // Each capability's string, split at every offset, in a decoder with or
    // without the terminal's own table.
    void check_caps(bool with_terminfo) {
        std::vector<CapExpect> caps = named_caps;
        const std::vector<CapExpect> numbered =
            GetParam().xterm_numbering ? xterm_numbered_caps() : rxvt_numbered_caps;
        caps.insert(caps.end(), numbered.begin(), numbered.end());
        Decoder d(keys_decoder_new(with_terminfo));
        int checked = 0;
        for (const CapExpect& c : caps) {
            const std::string s = terminfo_string(c.cap.c_str());
            if (s.empty()) continue;
            SCOPED_TRACE(c.cap + " = " + printable(s));
            expect_split_decodes(d.get(), s, c.presses);
            ++checked;
        }
        EXPECT_GE(checked, 20) << "too few key strings found: wrong terminfo entry?";
    }
};

}  // namespace

TEST_P(KeysTerminfo, KeyStringsDecodeWithTheTerminalsTable) { check_caps(true); }

// Without terminfo (an unknown TERM) the built-in forms still cover these
// terminals.
TEST_P(KeysTerminfo, KeyStringsDecodeWithTheBuiltInTableAlone) { check_caps(false); }

INSTANTIATE_TEST_SUITE_P(Terminals, KeysTerminfo,
                         testing::Values(TerminalCase{"xterm", true},
                                         TerminalCase{"xterm-256color", true},
                                         TerminalCase{"screen-256color", true},
                                         TerminalCase{"tmux-256color", true},
                                         TerminalCase{"rxvt-unicode", false},
                                         TerminalCase{"linux", false}),
                         [](const auto& p) {
                             std::string n = p.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// A terminal's own strings win over the built-in meaning of the same bytes.
TEST(KeysTerminfoOverride, TerminalsOwnStringsComeFirst) {
    struct Case {
        const char* terminal;
        std::string bytes;
        std::vector<KeyPress> with_terminfo, built_in;
    };
    const Case cases[] = {
        {"vt52", "\x1b" "A", {sp(72)}, {sp(30)}},   // Up, else Alt+A
        {"vt52", "\x1b" "P", {sp(59)}, {sp(25)}},   // F1, else Alt+P
        {"cons25", "\x1b[M", {sp(59)}, {}},         // F1, else a cut mouse report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        ASSERT_TRUE(terminfo_setup(c.terminal, fileno(stdout))) << "no terminfo entry for " << c.terminal;
        Decoder with(keys_decoder_new(true));
        Decoder without(keys_decoder_new(false));
        feed(with.get(), c.bytes);
        feed(without.get(), c.bytes);
        EXPECT_EQ(drain(with.get()), c.with_terminfo);
        EXPECT_EQ(drain(without.get()), c.built_in);
        terminfo_release();
    }
}

TEST(KeysTerminfoOverride, NoTerminalSetUpMeansBuiltInTableOnly) {
    ASSERT_FALSE(terminfo_ready());
    Decoder d(keys_decoder_new(true));
    feed(d.get(), "\x1b[A\x1bOP");
    EXPECT_EQ(drain(d.get()), (std::vector<KeyPress>{sp(72), sp(59)}));
}

// ---- Hand-written sequences.

struct BytesCase {
    std::string bytes;
    std::vector<KeyPress> presses;
};

// Modifier forms of xterm, rxvt and the Linux console, and the keypad.
const BytesCase modifier_cases[] = {
    {"\x1b[1;5D", {sp(115)}},   {"\x1b[1;5C", {sp(116)}},  {"\x1b[1;5F", {sp(117)}},
    {"\x1b[6;5~", {sp(118)}},   {"\x1b[1;5H", {sp(119)}},  {"\x1b[5;5~", {sp(132)}},
    {"\x1b[1;2P", {sp(84)}},    {"\x1b[1;5Q", {sp(95)}},   {"\x1b[1;3S", {sp(107)}},
    {"\x1b[15;2~", {sp(88)}},   {"\x1b[21;5~", {sp(103)}}, {"\x1b[20;3~", {sp(112)}},
    {"\x1b[23;2~", {sp(135)}},  {"\x1b[24;2~", {sp(136)}}, {"\x1b[23;5~", {sp(137)}},
    {"\x1b[24;5~", {sp(138)}},  {"\x1b[23;3~", {sp(139)}}, {"\x1b[24;3~", {sp(140)}},
    // Several modifiers: Alt before Ctrl before Shift; Meta counts as Alt.
    {"\x1b[1;7P", {sp(104)}},   {"\x1b[1;6P", {sp(94)}},   {"\x1b[1;9P", {sp(104)}},
    {"\x1b[1;6D", {sp(115)}},   {"\x1b[1;16R", {sp(106)}},
    // Old xterm: the modifier after SS3.
    {"\x1bO5P", {sp(94)}},      {"\x1bO2A", {sp(72)}},
    // rxvt.
    {"\x1b[7^", {sp(119)}},     {"\x1b[8^", {sp(117)}},    {"\x1b[5^", {sp(132)}},
    {"\x1bOd", {sp(115)}},      {"\x1bOc", {sp(116)}},     {"\x1b[a", {sp(72)}},
    {"\x1b[11^", {sp(94)}},     {"\x1b[23$", {sp(135)}},   {"\x1b[24^", {sp(138)}},
    {"\x1b[24@", {sp(138)}},    {"\x1b[25~", {sp(86)}},    {"\x1b[34$", {sp(93)}},
    {"\x1b[7$", {sp(71)}},      {"\x1b[2^", {}},           {"\x1bOa", {}},
    {"\x1b\x1bOP", {sp(104)}},  {"\x1b\x1b[24~", {sp(140)}}, {"\x1b\x1b[A", {}},
    // Linux console and screen.
    {"\x1b[[A", {sp(59)}},      {"\x1b[[E", {sp(63)}},     {"\x1b[1~", {sp(71)}},
    {"\x1b[4~", {sp(79)}},      {"\x1b\t", {sp(15)}},      {"\x1b[Z", {sp(15)}},
    // Keypad in application mode.
    {"\x1bOM", {{13, 28}}},     {"\x1bOp", {ch('0')}},     {"\x1bOy", {ch('9')}},
    {"\x1bOk", {ch('+')}},      {"\x1bOn", {ch('.')}},     {"\x1bOX", {ch('=')}},
    {"\x1b\x1bOp", {}},
};

TEST(KeysSequences, ModifierFormsSplitAnywhere) {
    Decoder d = plain_decoder();
    for (const BytesCase& c : modifier_cases) {
        SCOPED_TRACE(printable(c.bytes));
        expect_split_decodes(d.get(), c.bytes, c.presses);
    }
}

// Complete sequences the table does not know are taken whole: none of their
// bytes reaches the game as typing.
TEST(KeysSequences, UnknownSequencesAreDroppedWhole) {
    const BytesCase cases[] = {
        {"\x1b[99~x", {ch('x')}},
        {"\x1b[1;2;3;4zq", {ch('q')}},
        {"\x1b[?1;2c", {}},                        // a device-attributes answer
        {"\x1b[I\x1b[O", {}},                      // focus in and out
        {"\x1b[200~hi\x1b[201~", {ch('h'), ch('i')}},  // bracketed paste
        {"\x1bOz1", {ch('1')}},
        {"\x1b[99$", {}},
        {"\x1b[M !!a", {ch('a')}},                 // an X10 mouse report
        {"\x1b[[Z", {}},
        {"\x1b[<0;12;5M", {}},                     // an SGR mouse report
        // Cut short by a control byte: the part before it goes, the byte stays.
        {std::string("\x1b[1\x01", 4), {ch(1)}},
        {"\x1b[1;5\x1b[A", {sp(72)}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        EXPECT_EQ(decode(c.bytes), c.presses);
    }
}

TEST(KeysSequences, UnknownSequenceSplitAnywhereLeaksNothing) {
    Decoder d = plain_decoder();
    expect_split_decodes(d.get(), "\x1b[1;2;3;4z", {});
    expect_split_decodes(d.get(), "\x1b[M !!", {});
}

// A sequence too long for any key is dropped as soon as it is recognised as
// too long; the rest of it is skipped up to its final byte, however it is
// split, and the skip ends at the next pause.
TEST(KeysSequences, OverlongSequenceIsSkipped) {
    const std::string body = "\x1b[" + std::string(200, '1') + ";5A";
    {
        Decoder d = plain_decoder();
        for (std::size_t i = 0; i < body.size(); i += 7) feed(d.get(), body.substr(i, 7));
        feed(d.get(), "b");
        EXPECT_EQ(drain(d.get()), std::vector<KeyPress>{ch('b')});
    }
    {
        Decoder d = plain_decoder();
        feed(d.get(), body.substr(0, 50));
        KeyPress k;
        EXPECT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more);
        EXPECT_EQ(keys_decode_next(d.get(), k, true), DecodeResult::empty);
        feed(d.get(), "12");  // typed after the pause: a stake, not sequence
        EXPECT_EQ(drain(d.get()), (std::vector<KeyPress>{ch('1'), ch('2')}));
    }
    // The skip ends where the whole sequence would: a parameter byte after
    // an intermediate is no part of it, and rxvt's $ ends it.
    for (const std::string& tail : {std::string("///-///;[/"), std::string("11$/")}) {
        const std::string overlong = "\x1b[" + std::string(40, '<') + tail;
        const std::vector<KeyPress> whole = decode(overlong);
        Decoder d = plain_decoder();
        std::vector<KeyPress> one_by_one;
        KeyPress k;
        for (const char c : overlong) {
            feed(d.get(), std::string(1, c));
            while (keys_decode_next(d.get(), k, false) == DecodeResult::key) one_by_one.push_back(k);
        }
        EXPECT_EQ(one_by_one, whole) << tail;
        EXPECT_EQ(whole, tail[0] == '/' ? (std::vector<KeyPress>{ch(';'), ch('['), ch('/')})
                                        : std::vector<KeyPress>{ch('/')});
    }
}

// ---- Single bytes.

TEST(KeysBytes, ControlAndPrintableBytes) {
    const BytesCase cases[] = {
        {std::string(1, '\0'), {{0, 3}}},       // Ctrl+@
        {"\x01", {ch(1)}},   {"\x03", {ch(3)}},  {"\x1a", {ch(26)}},
        {"\x08", {{8, 14}}}, {"\x7f", {{8, 14}}},  // Backspace both ways
        {"\t", {{9, 15}}},   {"\r", {{13, 28}}},  {"\n", {ch(10)}},
        {"\x1c", {ch(28)}},  {"\x1d", {ch(29)}},  {"\x1e", {ch(30)}}, {"\x1f", {ch(31)}},
        {" ", {ch(' ')}},    {"~", {ch('~')}},    {"aZ5", {ch('a'), ch('Z'), ch('5')}},
        {"ab\x1b[A\r", {ch('a'), ch('b'), sp(72), {13, 28}}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        EXPECT_EQ(decode(c.bytes), c.presses);
    }
}

// ---- Esc, Alt and the timeout.

TEST(KeysEscape, LoneEscWaitsThenIsTheEscKey) {
    Decoder d = plain_decoder();
    KeyPress k;
    feed(d.get(), "\x1b");
    EXPECT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more);
    EXPECT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more);
    ASSERT_EQ(keys_decode_next(d.get(), k, true), DecodeResult::key);
    EXPECT_EQ(k, (KeyPress{27, 1}));
    EXPECT_EQ(keys_decode_next(d.get(), k, true), DecodeResult::empty);
}

// The Esc wait by the caller's clock: it starts when the prefix is first
// seen, shortens the caller's wait to what is left, and a byte coming in
// time still finishes the sequence.
TEST(KeysEscape, WaitCountedFromTheFirstSight) {
    Decoder d = plain_decoder();
    KeyPress k;
    long long since = -1;
    feed(d.get(), "\x1b");
    int wait = -1;
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000, wait), DecodeResult::need_more);
    EXPECT_EQ(since, 1000);
    EXPECT_EQ(wait, keys_esc_timeout_ms);
    wait = 5;  // a shorter wait of the caller's own stays
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1010, wait), DecodeResult::need_more);
    EXPECT_EQ(wait, 5);
    wait = -1;
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000 + keys_esc_timeout_ms - 1, wait),
              DecodeResult::need_more);
    EXPECT_EQ(wait, 1);
    ASSERT_EQ(keys_decode_in_time(d.get(), k, since, 1000 + keys_esc_timeout_ms, wait), DecodeResult::key);
    EXPECT_EQ(k, (KeyPress{27, 1}));
    EXPECT_EQ(since, -1);

    feed(d.get(), "\x1b[");
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 2000, wait), DecodeResult::need_more);
    feed(d.get(), "A");
    ASSERT_EQ(keys_decode_in_time(d.get(), k, since, 2000 + keys_esc_timeout_ms - 1, wait), DecodeResult::key);
    EXPECT_EQ(k, sp(72));
    EXPECT_EQ(since, -1);
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 5000, wait), DecodeResult::empty);
}

TEST(KeysEscape, PendingPrefixAtTheTimeout) {
    const BytesCase cases[] = {
        {"\x1b\x1b", {{27, 1}, {27, 1}}},
        {"\x1b[", {{27, 1}, ch('[')}},   // Alt+[ has no press: Esc, then [
        {"\x1bO", {sp(24)}},             // Alt+O
        {"\x1b[1;", {}},                 // a sequence cut short
        {"\x1b[[", {}},
        {"\x1bO5", {}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        Decoder d = plain_decoder();
        feed(d.get(), c.bytes);
        KeyPress k;
        EXPECT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more);
        std::vector<KeyPress> got;
        DecodeResult r;
        while ((r = keys_decode_next(d.get(), k, true)) == DecodeResult::key) got.push_back(k);
        EXPECT_EQ(r, DecodeResult::empty);
        EXPECT_EQ(got, c.presses);
        feed(d.get(), "x");
        EXPECT_EQ(drain(d.get()), std::vector<KeyPress>{ch('x')});
    }
}

// Esc and a byte that begins no sequence decide at once, without waiting.
TEST(KeysEscape, EscAndAnotherByteDecideAtOnce) {
    const BytesCase cases[] = {
        {"\x1b ", {{27, 1}, ch(' ')}},
        {"\x1b\x01", {{27, 1}, ch(1)}},
        {"\x1b\r", {{27, 1}, {13, 28}}},
        {"\x1b\x7f", {{27, 1}, {8, 14}}},
        {"\x1b\xc3\xa9", {{27, 1}, ch(130)}},
        {"\x1b" "a", {sp(30)}},
        {"\x1b" "A", {sp(30)}},
        {"\x1b-", {sp(130)}},
        {"\x1b=", {sp(131)}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        Decoder d = plain_decoder();
        feed(d.get(), c.bytes);
        std::vector<KeyPress> got;
        KeyPress k;
        DecodeResult r;
        while ((r = keys_decode_next(d.get(), k, false)) == DecodeResult::key) got.push_back(k);
        EXPECT_EQ(r, DecodeResult::empty);
        EXPECT_EQ(got, c.presses);
    }
}

TEST(KeysEscape, AltWithEveryLetterAndDigit) {
    struct Row {
        const char* keys;
        int first_scan;
    };
    const Row rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44},
                        {"1234567890", 120}};
    for (const Row& r : rows)
        for (int i = 0; r.keys[i] != 0; ++i) {
            SCOPED_TRACE(r.keys[i]);
            // O and [ only decide at the timeout, so each is tested through drain.
            EXPECT_EQ(decode(std::string("\x1b") + r.keys[i]),
                      std::vector<KeyPress>{sp(r.first_scan + i)});
        }
}

// ---- UTF-8.

TEST(KeysUtf8, CharactersOfCodePage437BecomeTheirCodes) {
    const BytesCase cases[] = {
        {"\xc3\xa9", {ch(130)}},          // é
        {"\xc2\xa3", {ch(156)}},          // £
        {"\xc3\x87", {ch(128)}},          // Ç
        {"\xc2\xbd", {ch(171)}},          // ½
        {"\xe2\x96\x88", {ch(219)}},      // █
        {"\xe2\x95\x94", {ch(201)}},      // ╔
        {"\xc3\x9f", {ch(225)}},          // ß
        {"\xce\xb2", {ch(225)}},          // β shares the code with ß
        {"\xc2\xb2", {ch(253)}},          // ²
        {"\xc2\xa0", {ch(255)}},          // no-break space
        {"\xe2\x8c\x82", {ch(127)}},      // ⌂
        {"\xe2\x82\xac", {}},             // € is not in the code page
        {"\xf0\x9f\x98\x80", {}},         // nor is an emoji
        {"\xe2\x99\xaa", {}},             // ♪ is the glyph of 13, not Enter
        {"a\xe2\x82\xac" "b", {ch('a'), ch('b')}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        EXPECT_EQ(decode(c.bytes), c.presses);
    }
}

TEST(KeysUtf8, InvalidBytesPassAsThemselves) {
    const BytesCase cases[] = {
        {"\x80", {ch(0x80)}},
        {"\xff", {ch(0xff)}},
        {"\xc0\x80", {ch(0xc0), ch(0x80)}},              // overlong
        {"\xed\xa0\x80", {ch(0xed), ch(0xa0), ch(0x80)}},  // a surrogate
        {"\xf4\x90\x80\x80", {ch(0xf4), ch(0x90), ch(0x80), ch(0x80)}},  // past U+10FFFF
        {"\xc3x", {ch(0xc3), ch('x')}},
        {"\xe9t\xe9", {ch(0xe9), ch('t'), ch(0xe9)}},   // Latin-1 text
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        EXPECT_EQ(decode(c.bytes), c.presses);
    }
}

TEST(KeysUtf8, SplitCharactersWaitAndUnfinishedOnesPassAtTheTimeout) {
    Decoder d = plain_decoder();
    expect_split_decodes(d.get(), "\xe2\x96\x88", {ch(219)});
    expect_split_decodes(d.get(), "\xf0\x9f\x98\x80", {});
    feed(d.get(), "\xe2\x96");
    EXPECT_EQ(drain(d.get()), (std::vector<KeyPress>{ch(0xe2), ch(0x96)}));
}

// ---- The bounded buffer.

TEST(KeysBuffer, ExcessInputIsRefusedNotLost) {
    Decoder d = plain_decoder();
    std::string input;
    for (std::size_t i = 0; i < keys_buffer_capacity + 1000; ++i) input += char('a' + i % 26);
    std::size_t fed = keys_feed(d.get(), input.data(), input.size());
    EXPECT_EQ(fed, keys_buffer_capacity);
    EXPECT_EQ(keys_room(d.get()), 0u);
    std::string out;
    KeyPress k;
    // One press out, up to three bytes in, until everything has come through.
    while (keys_decode_next(d.get(), k, false) == DecodeResult::key) {
        out += char(k.character);
        fed += keys_feed(d.get(), input.data() + fed, std::min<std::size_t>(input.size() - fed, 3));
    }
    EXPECT_EQ(fed, input.size());
    EXPECT_EQ(out, input);
}

// A buffer filled with sequences up to the last byte decodes as far as it can,
// and the sequence cut by the end of the room completes once more is fed.
TEST(KeysBuffer, FullBufferOfSequencesNeverStalls) {
    Decoder d = plain_decoder();
    std::string input;
    while (input.size() < keys_buffer_capacity + 100) input += "\x1b[1;5D";
    std::size_t fed = 0;
    std::size_t presses = 0;
    std::size_t wrong = 0;
    KeyPress k;
    for (int rounds = 0; rounds < 10000; ++rounds) {
        fed += keys_feed(d.get(), input.data() + fed, input.size() - fed);
        DecodeResult r;
        while ((r = keys_decode_next(d.get(), k, false)) == DecodeResult::key) {
            if (k != sp(115)) ++wrong;
            ++presses;
        }
        if (fed == input.size() && r == DecodeResult::empty) break;
    }
    EXPECT_EQ(presses, input.size() / 6);
    EXPECT_EQ(wrong, 0u);
}

namespace {

// Presses and reports in the order they come out, reports written as text:
// "cpr r,c", "style n" and "rendition RRGGBB" (its background; -1 for none).
// Where the Esc wait has passed and a control string is still open, its
// bound is passed too, shown as "bound".
std::vector<std::string> events(KeyDecoder* d, const std::string& bytes) {
    std::vector<std::string> out;
    EXPECT_EQ(keys_feed(d, bytes.data(), bytes.size()), bytes.size());
    KeyPress k;
    for (bool timed_out = false;;) {
        DecodeResult r = keys_decode_next(d, k, timed_out);
        if (r == DecodeResult::need_more && timed_out) {
            out.push_back("bound");
            r = pass_string_bound(d, k);
        }
        if (r == DecodeResult::key) {
            out.push_back("key " + std::to_string(k.character) + "," + std::to_string(k.scan));
        } else if (r == DecodeResult::report) {
            const TerminalReport& t = keys_last_report(d);
            char rgb[16];
            std::snprintf(rgb, sizeof rgb, t.background < 0 ? "%ld" : "%06lX", t.background);
            out.push_back(t.kind == TerminalReport::Kind::cursor_position
                              ? "cpr " + std::to_string(t.row) + "," + std::to_string(t.column)
                          : t.kind == TerminalReport::Kind::rendition ? "rendition " + std::string(rgb)
                                                                       : "style " + std::to_string(t.style));
        } else if (r == DecodeResult::need_more && !timed_out) {
            timed_out = true;
        } else {
            break;
        }
    }
    return out;
}

// What an ESC P left open gives up at its bound: Alt+P, then the bytes
// after it typed as plain characters.
std::vector<std::string> given_up(const std::string& typed) {
    std::vector<std::string> out = {"bound", "key 0,25"};
    for (const char c : typed) out.push_back("key " + std::to_string(int(c)) + ",0");
    return out;
}

}  // namespace

// The terminal's answers among the keys: each becomes one report, the keys
// around it stay, and a table key of the same shape stays a key.
TEST(KeysReports, AnswersAmongTheKeys) {
    struct Case {
        const char* bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"\x1b[2;2R", {"cpr 2,2"}},
        {"a\x1b[2;4Rb", {"key 97,0", "cpr 2,4", "key 98,0"}},
        {"\x1b[1;2R", {"key 0,86"}},  // Shift+F3, not a report
        {"\x1bP1$r5 q\x1b\\", {"style 5"}},
        {"\x1bP1$r q\x1b\\x", {"style -1", "key 120,0"}},
        {"\x1bP0$r\x1b\\", {"style -1"}},
        // The rendition's 24-bit background, in each form terminals use.
        {"\x1bP1$r48:2:12:34:56m\x1b\\", {"rendition 0C2238"}},
        {"\x1bP1$r0;48:2::12:34:56m\x1b\\", {"rendition 0C2238"}},
        {"\x1bP1$r0;1;48;2;255;0;7mz", given_up("1$r0;1;48;2;255;0;7mz")},  // never ended
        {"\x1bP1$r0;1;48;2;255;0;7m\x1b\\", {"rendition FF0007"}},
        {"\x1bP1$r0;48;5;17m\x1b\\", {"rendition -1"}},
        {"\x1bP1$r48:2:12:34m\x1b\\", {"rendition -1"}},
        {"\x1bP1$r48;2;12;34m\x1b\\", {"rendition -1"}},
        {"\x1bP1$r48:2:256:34:56m\x1b\\", {"rendition -1"}},
        {"\x1bP1$r38;2;12;34;56m\x1b\\", {"rendition -1"}},
        // Left open, a string gives its bytes up at the bound: Alt+P, then x.
        {"\x1bPx", given_up("x")},
        {"\x1bP1$r2", given_up("1$r2")},
        {"\x1b[2;", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        Decoder d = plain_decoder();
        EXPECT_EQ(events(d.get(), c.bytes), c.expected);
    }
}

// An answer split anywhere waits for the rest and then comes out whole.
TEST(KeysReports, SplitAnswersWait) {
    for (const std::string bytes : {"\x1b[12;34R", "\x1bP1$r6 q\x1b\\"}) {
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            Decoder d = plain_decoder();
            KeyPress k;
            feed(d.get(), bytes.substr(0, cut));
            ASSERT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more) << cut;
            feed(d.get(), bytes.substr(cut));
            ASSERT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::report) << cut;
            EXPECT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::empty);
        }
    }
}

// ---- Control strings: DCS, OSC, APC, PM and SOS are read to their end,
// ---- and none of their bytes is a key.

namespace {

// Feeds `bytes` as the buffer takes them, decoding between feeds, with
// the Esc wait passing whenever the decoder waits; the events as events().
std::vector<std::string> events_fed_in_turn(KeyDecoder* d, const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t fed = 0;
    KeyPress k;
    for (int rounds = 0; fed < bytes.size() && rounds < 100000; ++rounds) {
        fed += keys_feed(d, bytes.data() + fed, bytes.size() - fed);
        for (DecodeResult r; (r = keys_decode_next(d, k, true)) != DecodeResult::empty &&
                             r != DecodeResult::need_more;)
            out.push_back(r == DecodeResult::key ? "key " + std::to_string(k.character) + "," +
                                                       std::to_string(k.scan)
                                                 : "report");
    }
    EXPECT_EQ(fed, bytes.size());
    return out;
}

const std::string st = "\x1b\\";
const std::string st8 = "\x9c";

}  // namespace

// Whole strings of each kind and ending among keys: a DECRQSS answer is a
// report, anything else is dropped, and the keys around them stay.
TEST(KeysStrings, WholeStringsAmongTheKeys) {
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a\x1bP1$r2 q" + st + "b", {"key 97,0", "style 2", "key 98,0"}},
        {"\x1bP1$r2 q" + st8 + "b", {"style 2", "key 98,0"}},  // the 8-bit ST
        {"\x1bP1$r48;2;12;34;56m" + st8, {"rendition 0C2238"}},
        // Answers whose bodies are 32 bytes and more.
        {"\x1bP1$r0;1;4;5;7;38;2;255;255;255;48;2;12;34;56m" + st, {"rendition 0C2238"}},
        {"\x1bP1$r0;1;2;3;4;5;6;7;8;9;21;22;23;24;25;27;28m" + st + "x", {"rendition -1", "key 120,0"}},
        // Other DCS strings: a version answer, a sixel-like body.
        {"\x1bP>|term(3.1)" + st + "x", {"key 120,0"}},
        {"\x1bPq#0;2;0;0;0#1!20~-" + st8 + "x", {"key 120,0"}},
        // BEL ends an OSC, and only an OSC.
        {"\x1b]11;rgb:0000/0000/0000\ax", {"key 120,0"}},
        {"\x1b]0;title" + st + "x", {"key 120,0"}},
        {"\x1b]0;title" + st8 + "x", {"key 120,0"}},
        {"\x1bP1$r2 q\a" + st + "x", {"key 120,0"}},  // a BEL in a DCS: not an answer's body
        {"\x1b_Gi=31;OK\a" + st + "x", {"key 120,0"}},
        {"\x1b^private" + st + "x", {"key 120,0"}},
        {"\x1bXstart of string" + st8 + "x", {"key 120,0"}},
        // UTF-8 in an OSC: 0x9C inside a character (Ü is C3 9C, U+271C is
        // E2 9C 9C, U+1C1C is F0 91 B0 9C) is text; a 0x9C after a
        // complete character, or one no lead awaits, is ST.
        {"\x1b]2;\xc3\x9c\xe2\x9c\x9c\xf0\x91\xb0\x9c\ax", {"key 120,0"}},
        {"\x1b]2;\xc3\x9c" + st8 + "x", {"key 120,0"}},
        {"\x1b]2;\xe0\x9cx", {"key 120,0"}},        // E0 takes A0..BF next: 9C ends it
        {"\x1b]2;\xc3" "a\x9cx", {"key 120,0"}},     // a broken-off character
        // Control bytes are a string's, ST's first half split off included.
        {"\x1b]0;a\rb\x03\x7f" + st + "x", {"key 120,0"}},
        // CAN and SUB cancel a string; an ESC not followed by \ cuts it off
        // and begins the next sequence.
        {"\x1bP1$r2 q\x18x", {"key 120,0"}},
        {"\x1b]0;t\x1ax", {"key 120,0"}},
        {"\x1bP1$r2\x1b[A", {"key 0,72"}},
        {"\x1b]0;t\x1b" "ax", {"key 0,30", "key 120,0"}},
        // C1 bytes outside a string are no controls: text, as before.
        {"\x9dx\x90", {"key 157,0", "key 120,0", "key 144,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        Decoder d = plain_decoder();
        EXPECT_EQ(events(d.get(), c.bytes), c.expected);
    }
}

// A string split anywhere after its opener's ESC, with the Esc wait
// passing at the split (a pause on a slow link), is still one string: the
// first part waits, the second completes it.  And byte by byte, the Esc
// wait passing after every byte.  (A lone ESC is the Esc key at the Esc
// wait unless answers are awaited: see AwaitedAnswersOutwaitTheEscWait.)
TEST(KeysStrings, SplitAtEveryByteWithPauses) {
    struct Case {
        std::string bytes;
        std::string expected;  // the event the whole string gives, "" for none
    };
    const Case cases[] = {
        {"\x1bP1$r2 q" + st, "style 2"},
        {"\x1bP1$r2 q" + st8, "style 2"},
        {"\x1bP1$r0;1;4;5;7;38;2;255;255;255;48;2;12;34;56m" + st, "rendition 0C2238"},
        {"\x1b]2;\xc3\x9c\xe2\x9c\x9c\a", ""},
        {"\x1b_Gi=31;OK" + st, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.bytes));
        std::vector<std::string> expected;
        if (!c.expected.empty()) expected.push_back(c.expected);
        expected.push_back("key 120,0");
        for (std::size_t cut = 2; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Decoder d = plain_decoder();
            KeyPress k;
            feed(d.get(), c.bytes.substr(0, cut));
            ASSERT_EQ(keys_decode_next(d.get(), k, false), DecodeResult::need_more);
            ASSERT_EQ(keys_decode_next(d.get(), k, true), DecodeResult::need_more);
            EXPECT_EQ(events(d.get(), c.bytes.substr(cut) + "x"), expected);
        }
        Decoder d = plain_decoder();
        std::vector<std::string> got = events_fed_in_turn(d.get(), c.bytes.substr(0, 2));
        for (const char byte : c.bytes.substr(2) + "x") {
            const std::vector<std::string> e = events_fed_in_turn(d.get(), std::string(1, byte));
            got.insert(got.end(), e.begin(), e.end());
        }
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.back(), "key 120,0");
    }
}

// Bodies of any length are swallowed, longer than the key buffer too; the
// key after the string is the only press.
TEST(KeysStrings, LongBodies) {
    for (const std::size_t length : {31u, 32u, 33u, 1000u, 4090u, 4096u, 5000u, 20000u}) {
        SCOPED_TRACE(length);
        for (const std::string& opener : {std::string("\x1bP1$r"), std::string("\x1b]0;")}) {
            Decoder d = plain_decoder();
            std::string body;
            while (body.size() < length) body += "1;";
            body.resize(length);
            const std::vector<std::string> got = events_fed_in_turn(d.get(), opener + body + "m" + st + "x");
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), "key 120,0");
            // A DECRQSS body the buffer could hold is still an answer.
            const bool answer = opener[1] == 'P' && length + 8 <= keys_buffer_capacity;
            EXPECT_EQ(got.size(), answer ? 2u : 1u);
        }
    }
}

// A string that never ends: no Esc wait ends it, and its bound, 2 s after
// it was first seen, gives its bytes up as keys, ESC P as Alt+P.
TEST(KeysStrings, UnterminatedStringGivesUpAtTheBound) {
    Decoder d = plain_decoder();
    KeyPress k;
    long long since = -1;
    int wait = -1;
    feed(d.get(), "\x1bP1");
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000, wait), DecodeResult::need_more);
    EXPECT_EQ(since, -1);
    EXPECT_EQ(wait, 2000);
    feed(d.get(), "2\x1b");  // an ESC last: the byte after it decides
    wait = 100;
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1500, wait), DecodeResult::need_more);
    EXPECT_EQ(wait, 100);
    EXPECT_EQ(keys_decode_next(d.get(), k, true), DecodeResult::need_more);
    wait = -1;
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 2999, wait), DecodeResult::need_more);
    EXPECT_EQ(wait, 1);
    std::vector<KeyPress> got;
    ASSERT_EQ(keys_decode_in_time(d.get(), k, since, 3000, wait), DecodeResult::key);
    got.push_back(k);
    DecodeResult r;
    while ((r = keys_decode_in_time(d.get(), k, since, 3000, wait)) == DecodeResult::key) got.push_back(k);
    EXPECT_EQ(got, (std::vector<KeyPress>{sp(25), ch('1'), ch('2')}));
    // The ESC at the end waits the Esc wait of its own, from now.
    EXPECT_EQ(r, DecodeResult::need_more);
    EXPECT_EQ(since, 3000);
    ASSERT_EQ(keys_decode_in_time(d.get(), k, since, 3000 + keys_esc_timeout_ms, wait), DecodeResult::key);
    EXPECT_EQ(k, (KeyPress{27, 1}));

    // A string past the buffer's size has no bytes left to give up: at the
    // bound it ends, and what comes after it is keys again.
    feed(d.get(), "\x1b]0;");
    since = -1;
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 10000, wait), DecodeResult::need_more);
    const std::string body(keys_buffer_capacity, 'a');
    EXPECT_EQ(events_fed_in_turn(d.get(), body), std::vector<std::string>{});
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 10000 + keys_string_timeout_ms - 1, wait),
              DecodeResult::need_more);
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 10000 + keys_string_timeout_ms, wait), DecodeResult::empty);
    feed(d.get(), "x");
    EXPECT_EQ(drain(d.get()), std::vector<KeyPress>{ch('x')});
}

// While the terminal may still be answering, a lone ESC (or a cut-off CSI)
// waits up to the string bound, not the Esc wait: it may begin an answer
// split right after its first byte.  Afterwards the Esc wait is back.
TEST(KeysStrings, AwaitedAnswersOutwaitTheEscWait) {
    Decoder d = plain_decoder();
    KeyPress k;
    long long since = -1;
    int wait = -1;
    keys_await_answers(d.get(), 5000);
    for (const std::string& rest : {std::string("P1$r2 q\x1b\\"), std::string("[2;2R")}) {
        SCOPED_TRACE(rest);
        feed(d.get(), "\x1b");
        EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000, wait), DecodeResult::need_more);
        EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000 + keys_string_timeout_ms - 1, wait),
                  DecodeResult::need_more);
        feed(d.get(), rest);
        EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 1000 + keys_string_timeout_ms - 1, wait),
                  DecodeResult::report);
    }
    feed(d.get(), "\x1b[2;");  // cut off: dropped at the longer wait
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 3000, wait), DecodeResult::need_more);
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 3000 + keys_string_timeout_ms - 1, wait),
              DecodeResult::need_more);
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 3000 + keys_string_timeout_ms, wait),
              DecodeResult::empty);
    // Past the time answers were awaited, the Esc wait again.
    feed(d.get(), "\x1b");
    EXPECT_EQ(keys_decode_in_time(d.get(), k, since, 6000, wait), DecodeResult::need_more);
    ASSERT_EQ(keys_decode_in_time(d.get(), k, since, 6000 + keys_esc_timeout_ms, wait), DecodeResult::key);
    EXPECT_EQ(k, (KeyPress{27, 1}));
}
