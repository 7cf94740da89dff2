// Random terminal bytes into the key decoder, with the terminal's answers
// and control strings among the keys, each input decoded three ways.
//
// Input bytes: a set-up byte, then items.  The set-up byte's low bits pick
// the key table (the built-in one, or the terminfo tables of xterm-256color,
// rxvt-unicode, linux and screen-256color); its top bit keeps the keys clean
// of string openers (ESC and P ] _ ^ X), so that every string in the input
// is one the items made whole.  An item starts with a header byte h:
//   h < 0x40       keys: the next h & 0x3F bytes (h == 0: answers are
//                  awaited from now on, or no longer)
//   0x40..0x7F     keys: as many bytes, each an index into a small alphabet
//                  of bytes common in key sequences, so that deep sequence
//                  prefixes are reached
//   0x80..0xBF     an answer or string: a selector byte (kind and ending),
//                  then h & 0x3F bytes of a body pattern and a repeat byte;
//                  the body is the pattern repeated, up to 4 KiB and more
//   0xC0..0xFF     a burst: h & 0x3F bytes of pattern and a repeat byte,
//                  fed as one chunk of up to 4,096 bytes
// Before each answer or string item the Esc wait passes until no key is
// pending, and once after it (pauses).
//
// The three ways: every item as one chunk; the same bytes one at a time with
// a decode after each; and, where the keys are clean, the keys alone without
// the answers and strings.  All three run on one clock through
// keys_decode_in_time, which moves on by the Esc wait at each pause and by
// the string bound at the end.
//
// Checked on every run: no crash, hang or undefined behaviour; every press
// is a plain character or a special key the game knows; a feed takes all the
// room there is; no more presses come out than bytes went in; one chunk and
// byte by byte give the same presses and reports; with clean keys, the keys
// alone give the same presses, so that no byte of a well-formed string or
// answer reached the key queue; and after the end's bound the decoder is
// empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/platform/vt/key_decoder.h"
#include "console/platform/vt/terminfo.h"

namespace {

// The special keys' scan codes that the game acts on or rings the bell for.
bool known_special(std::uint8_t scan) {
    struct Range {
        int first, last;
    };
    constexpr Range known[] = {{3, 3},   {15, 25}, {30, 38}, {44, 50}, {59, 68},
                               {71, 73}, {75, 75}, {77, 77}, {79, 140}};
    for (const Range& r : known)
        if (scan >= r.first && scan <= r.last) return true;
    return false;
}

// A character key carries scan 0 or the scan of its own key.
bool known_character(KeyPress k) {
    constexpr KeyPress own_keys[] = {{27, 1}, {8, 14}, {9, 15}, {13, 28}, {10, 28}};
    if (k.scan == 0) return true;
    for (const KeyPress& o : own_keys)
        if (k == o) return true;
    return false;
}

// A failed check names its line, then ends the run as a crash.
void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at fuzz_key_decoder.cpp:%d\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

constexpr char alphabet[] = "\x1b\x1b\x1b[[O;;0123456789~$^@ABCDFHPQRSMZ~abcdjklmnpqxy<?\t\r\x7f"
                            "\xc3\xa9\xe2\x96\x88\xf0\x9fr\\ ]_X\x9c\x18\x1a\x07";

// Characters for string bodies, 0x9C inside several of them: Ü, U+271C,
// U+11C1C, U+009C itself, and others.
constexpr const char* body_characters[] = {"\xc3\x9c", "\xe2\x9c\x9c", "\xf0\x91\xb0\x9c", "\xc2\x9c",
                                           "\xc5\x93", "\xe2\x82\xac", "\xc3\xa9"};

// The terminals whose terminfo key tables are fuzzed.  None has a key
// beginning with a string opener (a VT52's F1 is ESC P), so every string
// the items make is one to the decoder.
constexpr const char* terminals[] = {nullptr, "xterm-256color", "rxvt-unicode", "linux", "screen-256color"};
constexpr std::size_t terminal_count = sizeof terminals / sizeof terminals[0];

// One way of decoding an input: its own decoder, the clock, what came out.
struct Run {
    KeyDecoder* d;
    long long now = 0;
    long long since = -1;
    std::size_t bytes_in = 0;
    std::vector<KeyPress> presses{};
    std::string reports{};  // their kinds, in order

    // Decodes until the decoder waits or is empty.
    void decode_all() {
        KeyPress k;
        for (;;) {
            int wait = -1;
            const DecodeResult r = keys_decode_in_time(d, k, since, now, wait);
            if (r == DecodeResult::report) {
                const TerminalReport& report = keys_last_report(d);
                check(report.row >= 0 && report.column >= 0 && report.style >= -1);
                reports += static_cast<char>('0' + static_cast<int>(report.kind));
                continue;
            }
            if (r != DecodeResult::key) {
                check(r == DecodeResult::empty || wait >= 0);
                return;
            }
            check(k.character != 0 ? known_character(k) : known_special(k.scan));
            presses.push_back(k);
            check(presses.size() <= bytes_in);
        }
    }

    // Bytes in as one chunk, fed again as decoding makes room.
    void feed(const std::string& bytes) {
        std::size_t done = 0;
        for (int rounds = 0; done < bytes.size(); ++rounds) {
            check(rounds < 10000);
            const std::size_t room = keys_room(d);
            const std::size_t taken = keys_feed(d, bytes.data() + done, bytes.size() - done);
            check(taken == std::min(bytes.size() - done, room));
            bytes_in += taken;
            done += taken;
            decode_all();  // a full buffer always makes room
        }
    }

    void feed_bytes(const std::string& bytes) {
        for (const char c : bytes) feed(std::string(1, c));
    }

    void pause(long long ms) {
        now += ms;
        decode_all();
    }

    // Pauses until nothing is buffered, and once more: each pause ends one
    // unfinished key (ESC ESC takes two), and the skip of an overlong
    // sequence ends at the pause after it.
    void settle(long long ms) {
        for (int n = 0; n < 100 && keys_room(d) < keys_buffer_capacity; ++n) pause(ms);
        pause(ms);
    }
};

// The decoders, three for each table, made once.
KeyDecoder* decoder(std::size_t terminal, int way) {
    static KeyDecoder* decoders[terminal_count][3] = {};
    KeyDecoder*& d = decoders[terminal][way];
    if (d == nullptr) {
        const bool found = terminals[terminal] != nullptr && terminfo_setup(terminals[terminal], 2);
        d = keys_decoder_new(found);
    }
    return d;
}

// An answer or control string from its selector and body, well formed.
std::string string_item(std::uint8_t selector, const std::string& pattern, std::size_t repeat) {
    std::string body;
    // Up to a little past the key buffer's size.
    for (std::size_t r = 0; r < repeat && body.size() < keys_buffer_capacity + 200; ++r) body += pattern;
    const int kind = selector % 9;
    const int ending = (selector / 9) % 5;
    if (kind == 8) {  // a cursor position report, rows from 2 (row 1 with a modifier is a key)
        return "\x1b[" + std::to_string(2 + selector % 200) + ";" + std::to_string(pattern.size() + 1) + "R";
    }
    // The body's bytes made fit for any string: no ESC, CAN, SUB or BEL,
    // and 0x80..0xFF as whole UTF-8 characters.
    std::string text;
    for (const char byte : body) {
        if (text.size() > keys_buffer_capacity + 200) break;
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80) text += body_characters[c % (sizeof body_characters / sizeof body_characters[0])];
        else if (c == 0x1B || c == 0x18 || c == 0x1A || c == 0x07) text += 'a';
        else text += byte;
    }
    std::string s;
    switch (kind) {
        case 0: s = "\x1bP1$r" + std::to_string(selector % 7) + " q"; break;  // a cursor style
        case 1: s = "\x1bP1$r" + text + "m"; break;                           // a rendition
        case 2: s = "\x1bP0$r"; break;                                        // a refusal
        case 3: s = "\x1bP" + text; break;
        case 4: s = "\x1b]" + text; break;
        case 5: s = "\x1b_" + text; break;
        case 6: s = "\x1b^" + text; break;
        default: s = "\x1bX" + text; break;
    }
    switch (ending) {
        case 0: return s + "\x1b\\";
        case 1: return s + "\x9c";
        case 2: return s + (kind == 4 ? "\a" : "\x1b\\");
        case 3: return s + "\x18";
        default: return s + "\x1a";
    }
}

// Keys with no string opener: a byte after ESC that would open one is
// changed.  `after_esc` carries over from the keys before.
std::string clean_keys(std::string keys, bool& after_esc) {
    for (char& c : keys) {
        if (after_esc && (c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X')) c = 'Q';
        after_esc = c == '\x1b';
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t terminal = data[0] % terminal_count;
    const bool clean = data[0] & 0x80;
    Run chunks{decoder(terminal, 0)}, bytes{decoder(terminal, 1)}, keys_alone{decoder(terminal, 2)};
    bool after_esc = false;
    bool awaiting = false;
    std::size_t i = 1;
    while (i < size) {
        const std::uint8_t h = data[i++];
        const std::size_t length = h & 0x3F;
        std::string piece;
        for (std::size_t n = 0; n < length && i < size; ++n, ++i) {
            const bool indexed = h >= 0x40 && h < 0x80;
            piece += indexed ? alphabet[data[i] % (sizeof alphabet - 1)] : static_cast<char>(data[i]);
        }
        if (h == 0) {
            awaiting = !awaiting;
            for (Run* r : {&chunks, &bytes, &keys_alone}) keys_await_answers(r->d, awaiting ? r->now + 5000 : -1);
            continue;
        }
        if (h < 0x80) {
            if (clean) piece = clean_keys(piece, after_esc);
            chunks.feed(piece);
            bytes.feed_bytes(piece);
            keys_alone.feed(piece);
            continue;
        }
        const std::size_t repeat = i < size ? data[i++] : 1;
        if (h < 0xC0) {
            const std::uint8_t selector = piece.empty() ? 0 : static_cast<std::uint8_t>(piece[0]);
            const std::string s = string_item(selector, piece, repeat);
            // Pauses before it, so that no key is pending (while answers are
            // awaited, an unfinished key waits longer): in the keys alone
            // the same pauses come at the same place.
            const int wait = awaiting ? keys_string_timeout_ms : keys_esc_timeout_ms;
            for (Run* r : {&chunks, &bytes, &keys_alone}) r->settle(wait);
            chunks.feed(s);
            bytes.feed_bytes(s);
            after_esc = false;
            for (Run* r : {&chunks, &bytes, &keys_alone}) r->pause(keys_esc_timeout_ms);
            continue;
        }
        std::string burst;
        while (!piece.empty() && burst.size() + piece.size() <= keys_buffer_capacity && burst.size() / piece.size() < repeat)
            burst += piece;
        if (clean) burst = clean_keys(burst, after_esc);
        chunks.feed(burst);
        bytes.feed_bytes(burst);
        keys_alone.feed(burst);
    }
    // The end: answers no longer awaited, then every bound passes.
    for (Run* r : {&chunks, &bytes, &keys_alone}) {
        keys_await_answers(r->d, -1);
        r->pause(keys_string_timeout_ms);
        r->pause(keys_string_timeout_ms);
        KeyPress k;
        check(keys_decode_next(r->d, k, false) == DecodeResult::empty);
    }
    check(chunks.presses == bytes.presses && chunks.reports == bytes.reports);
    if (clean) check(chunks.presses == keys_alone.presses);
    return 0;
}
