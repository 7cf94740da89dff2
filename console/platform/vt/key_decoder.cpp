// Terminal bytes to PC key presses: the buffer of undecoded bytes, the
// match against the sequence table (matched by prefix, longest complete
// match wins; key_tables.cpp) and the Esc wait.  Bytes outside any sequence
// are ASCII controls, printable ASCII or UTF-8; UTF-8 characters become
// their code page 437 codes (cp437.cpp).  ESC before a key's sequence
// (rxvt's Alt) is that key with Alt; the terminal's answers (answers.cpp)
// come out as reports; other complete CSI and SS3 sequences are dropped
// whole.
//
// The cursor position report comes in the form the terminal's u6 string
// gives (ESC [ row ; column R by default); a table entry of the same bytes,
// such as ESC [ 1 ; 2 R for Shift+F3, wins over it.
#include "console/platform/vt/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/platform/vt/cp437.h"
#include "console/platform/vt/terminfo.h"

namespace {

constexpr char esc = '\x1b';

struct TableMatch {
    const SequenceEntry* entry = nullptr;  // the longest complete match
    bool could_grow = false;               // all of pending begins a longer entry
};

// The longest table entry that begins pending, and whether more bytes could
// still make a longer one.  The table is sorted, so the entries that begin
// with pending's first n bytes are one range; each further byte narrows it
// by that byte's place in them.
TableMatch match_sequence(const SequenceTable& t, std::string_view pending) {
    TableMatch m;
    const SequenceEntry* const entries = t.data();
    std::size_t first = 0;
    std::size_t last = t.size();
    for (std::size_t len = 1; len <= pending.size() && first < last; ++len) {
        const std::size_t at = len - 1;
        // An entry of exactly the prefix already matched sorts first: it is
        // no candidate for a longer one.
        if (entries[first].bytes.size() == at) ++first;
        const auto byte = static_cast<unsigned char>(pending[at]);
        // The first entry whose byte is not below, then the first above.
        for (const bool above : {false, true}) {
            std::size_t low = first;
            std::size_t high = last;
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                const auto b = static_cast<unsigned char>(entries[mid].bytes[at]);
                if (above ? b <= byte : b < byte) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            (above ? last : first) = low;
        }
        if (first == last) break;
        std::size_t longer = first;
        if (entries[first].bytes.size() == len) {
            m.entry = &entries[first];
            ++longer;
        }
        if (len == pending.size()) m.could_grow = longer < last;
    }
    return m;
}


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
        const AnswerRead a = position ? read_position_report(d.position_form, b) : read_setting_report(b);
        if (a.fit == Fit::complete) return report_step(a.report, a.length);
        if (a.fit == Fit::partial && !timed_out) return wait_step;
        // An answer cut short is dropped; ESC P alone stays Alt+P.
        if (a.fit == Fit::partial && !position && b.size() > 2) return drop_step(b.size());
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

// The bytes at the front of the buffer, which start with a byte 128..255:
// UTF-8 as its code page 437 code, any other byte as itself.
Step high_byte_step(std::string_view b, bool timed_out) {
    const Step as_byte = press_step({static_cast<unsigned char>(b[0]), 0}, 1);
    std::uint8_t code = 0;
    std::size_t length = 0;
    switch (cp437_from_utf8(b, code, length)) {
        case Utf8Fit::not_utf8: return as_byte;
        case Utf8Fit::unfinished: return timed_out ? as_byte : wait_step;
        case Utf8Fit::complete: break;
    }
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
    d->table = keys_sequence_table(terminal_set_up);
    if (terminal_set_up) d->position_form = report_form(terminfo_string("u6"));
    return d;
}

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
