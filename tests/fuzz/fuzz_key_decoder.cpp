// Random terminal bytes into the key decoder, in random chunks with random
// Esc timeouts.
//
// Input bytes: a sequence of [control] chunk... where the control byte's low
// six bits are the chunk length, bit 6 says the Esc timeout passes after the
// chunk, and bit 7 says the chunk is fed one byte at a time with a decode
// after each.  Half the chunks use bytes common in key sequences more often
// (the input byte is then an index into a small alphabet), so that deep
// sequence prefixes are reached.
//
// Checked on every run: no crash, hang or undefined behaviour; every press
// is a plain character or a special key the game knows; a call after the
// timeout never asks to wait; a feed takes all the room there is; no more
// presses come out than bytes went in; and after the last timeout the
// decoder is empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/platform/vt/key_decoder.h"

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

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr char alphabet[] = "\x1b\x1b\x1b[[O;;0123456789~$^@ABCDFHPQRSMZ~abcdjklmnpqxy<?\t\r\x7f"
                            "\xc3\xa9\xe2\x96\x88\xf0\x9fr\\ ";

struct Run {
    KeyDecoder* d;
    std::size_t bytes_in = 0;
    std::size_t presses_out = 0;

    // Decodes until the decoder waits or is empty.
    DecodeResult decode_all(bool timed_out) {
        KeyPress k;
        for (;;) {
            const DecodeResult r = keys_decode_next(d, k, timed_out);
            if (r == DecodeResult::report) {
                const TerminalReport& report = keys_last_report(d);
                check(report.row >= 0 && report.column >= 0 && report.style >= -1);
                continue;
            }
            if (r != DecodeResult::key) {
                check(!(timed_out && r == DecodeResult::need_more));
                return r;
            }
            check(k.character != 0 ? known_character(k) : known_special(k.scan));
            ++presses_out;
            check(presses_out <= bytes_in);
        }
    }

    void feed(const char* bytes, std::size_t n) {
        const std::size_t room = keys_room(d);
        const std::size_t taken = keys_feed(d, bytes, n);
        check(taken == (n < room ? n : room));
        bytes_in += taken;
        if (taken < n) {
            decode_all(true);  // frees the room: a full buffer never waits
            feed(bytes + taken, n - taken);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static KeyDecoder* d = keys_decoder_new(false);
    Run run{d};
    std::size_t i = 0;
    bool use_alphabet = false;
    while (i < size) {
        const std::uint8_t control = data[i++];
        const std::size_t length = control & 0x3F;
        const bool timeout = control & 0x40;
        const bool byte_by_byte = control & 0x80;
        use_alphabet = !use_alphabet;
        char chunk[64];
        std::size_t n = 0;
        for (; n < length && i < size; ++n, ++i)
            chunk[n] = use_alphabet ? alphabet[data[i] % (sizeof alphabet - 1)]
                                    : static_cast<char>(data[i]);
        if (byte_by_byte) {
            for (std::size_t j = 0; j < n; ++j) {
                run.feed(chunk + j, 1);
                run.decode_all(false);
            }
        } else {
            run.feed(chunk, n);
        }
        run.decode_all(false);
        if (timeout) run.decode_all(true);
    }
    // The last timeout leaves nothing behind, so the next run starts clean.
    check(run.decode_all(true) == DecodeResult::empty);
    KeyPress k;
    check(keys_decode_next(d, k, false) == DecodeResult::empty);
    return 0;
}
