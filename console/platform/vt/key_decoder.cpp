// Terminal bytes to PC key presses: the buffer of undecoded bytes, the
// match against the sequence table (matched by prefix, longest complete
// match wins; key_tables.cpp) and the Esc wait.  Bytes outside any sequence
// are ASCII controls, printable ASCII or UTF-8; UTF-8 characters become
// their code page 437 codes (cp437.cpp).  ESC before a key's sequence
// (rxvt's Alt) is that key with Alt; the terminal's answers (answers.cpp)
// come out as reports; other complete CSI and SS3 sequences are dropped
// whole, and control strings are read to their end by the rules of
// input_parser.h, kept in the buffer until then so that a string that
// never ends can give its bytes up.
//
// The cursor position report comes in the form the terminal's u6 string
// gives (ESC [ row ; column R by default); a table entry of the same bytes,
// such as ESC [ 1 ; 2 R for Shift+F3, wins over it.
#include "console/platform/vt/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/platform/vt/cp437.h"
#include "console/platform/vt/input_parser.h"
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


enum class StepKind { press, drop, wait, report, string };

// What the bytes at the front of the buffer are.
struct Step {
    StepKind kind;
    std::size_t length = 0;  // bytes taken
    KeyPress press{};
    bool then_skip = false;
    TerminalReport report{};
    StringKind string_kind = StringKind::dcs;  // string: the kind it opens
};

Step press_step(KeyPress p, std::size_t length) { return {StepKind::press, length, p}; }
Step drop_step(std::size_t length) { return {StepKind::drop, length}; }
constexpr Step wait_step{StepKind::wait};

Step string_step(StringKind kind) {
    Step s{StepKind::string};
    s.string_kind = kind;
    return s;
}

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
    // A control string, unless the terminal's own keys begin the same way.
    StringKind kind{};
    if (input_string_opener(static_cast<unsigned char>(b[1]), kind)) {
        const TableMatch head = match_sequence(t, b.substr(0, 2));
        if (!head.entry && !head.could_grow) return string_step(kind);
    }
    const TableMatch m = match_sequence(t, b);
    if (m.could_grow && !timed_out) return wait_step;
    if (m.entry) return entry_step(*m.entry, m.entry->bytes.size(), 0);
    const AnswerRead a = read_position_report(d.position_form, b);
    if (a.fit == Fit::complete) return report_step(a.report, a.length);
    if (a.fit == Fit::partial && !timed_out) return wait_step;
    if (b[1] == esc) {
        const TableMatch alt = match_sequence(t, b.substr(1));
        if (alt.could_grow && !timed_out) return wait_step;
        if (alt.entry) return entry_step(*alt.entry, alt.entry->bytes.size() + 1, mod_alt);
        return press_step(esc_key, 1);
    }
    if (b[1] == '[' || b[1] == 'O') {
        const SequenceScan s = input_scan_sequence(b);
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
// The shape is the one input_scan_sequence measures, so that a sequence
// ends at the same byte however it was split: no parameter after an
// intermediate, and rxvt's $ as a final byte.
bool skip_sequence_rest(KeyDecoder& d) {
    while (d.first < d.last) {
        const auto c = static_cast<unsigned char>(d.pending[d.first]);
        if (input_is_parameter(c) && !d.skip_past_parameters) {
            ++d.first;
            continue;
        }
        if (input_is_intermediate(c) && c != '$') {
            d.skip_past_parameters = true;
            ++d.first;
            continue;
        }
        if (c == '$' || input_is_final(c)) ++d.first;
        d.skipping = false;
        return true;
    }
    return false;
}

// What reading the open control string on came to.
enum class StringStep { open, ended, report, given_up };

// Reads the control string at the front of the buffer on, as far as the
// bytes go.  A string that ends is taken from the buffer whole (a DECRQSS
// answer as a report, anything else dropped); one that fills the buffer has
// its kept bytes dropped and is swallowed from then on; with give_up set, an
// open one gives its bytes up to be decoded as keys from its opener on.
StringStep read_string(KeyDecoder& d, bool give_up, KeyPress& press) {
    const std::size_t unread = d.string_kept ? d.string.read : 0;  // from d.first
    const std::string_view more(d.pending + d.first + unread, d.last - d.first - unread);
    std::size_t taken = 0;
    const StringEnd end = input_string_read(d.string, more, taken);
    if (end == StringEnd::open) {
        if (!d.string_kept) {
            d.first += taken;
        } else if (d.last - d.first == keys_buffer_capacity) {
            d.first += d.string.read;
            d.string_kept = false;
        }
        if (!give_up) return StringStep::open;
        d.in_string = false;
        if (!d.string_kept) return StringStep::ended;
        // The opener as a key, then the rest of the bytes from ground.
        const Step s = escape_and_byte(static_cast<unsigned char>(d.pending[d.first + 1]));
        press = s.press;
        d.first += s.length;
        return StringStep::given_up;
    }
    d.in_string = false;
    if (!d.string_kept) {
        d.first += taken;
        return StringStep::ended;
    }
    const std::string_view whole(d.pending + d.first, d.string.read);
    d.first += d.string.read;
    if (end != StringEnd::terminated || d.string.kind != StringKind::dcs) return StringStep::ended;
    const std::size_t terminator = whole.ends_with("\x1b\\") ? 2 : 1;
    const std::string_view content = whole.substr(2, whole.size() - 2 - terminator);
    return read_setting_string(content, d.report) ? StringStep::report : StringStep::ended;
}

// The next press or report; give_up: an open control string has run out
// of time.
DecodeResult decode(KeyDecoder& d, KeyPress& out, bool timed_out, bool give_up) {
    for (;;) {
        if (d.in_string) {
            switch (read_string(d, give_up, out)) {
                case StringStep::open: return DecodeResult::need_more;
                case StringStep::report: return DecodeResult::report;
                case StringStep::given_up: return DecodeResult::key;
                case StringStep::ended: break;
            }
            give_up = false;
            continue;
        }
        if (d.skipping && !skip_sequence_rest(d)) {
            if (!timed_out) return DecodeResult::need_more;
            d.skipping = false;
        }
        if (d.first == d.last) return DecodeResult::empty;
        const std::string_view b(d.pending + d.first, d.last - d.first);
        const Step s = decode_step(d, b, timed_out);
        if (s.kind == StepKind::wait) return DecodeResult::need_more;
        if (s.kind == StepKind::string) {
            d.in_string = true;
            d.string_kept = true;
            d.string = input_string_begin(s.string_kind);
            d.string_since = -1;
            continue;
        }
        d.first += s.length;
        d.skipping = s.then_skip;
        d.skip_past_parameters = s.then_skip && input_is_intermediate(static_cast<unsigned char>(b[s.length - 1]));
        if (s.kind == StepKind::press) {
            out = s.press;
            return DecodeResult::key;
        }
        if (s.kind == StepKind::report) {
            d.report = s.report;
            return DecodeResult::report;
        }
    }
}

// Lowers the caller's wait (-1: no limit) to `left`.
void lower_wait(int& wait_ms, long long left) {
    if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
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
    return decode(*d, out, timed_out, false);
}

DecodeResult keys_decode_in_time(KeyDecoder* d, KeyPress& out, long long& since, long long now,
                                 int& wait_ms) {
    DecodeResult result = decode(*d, out, false, false);
    if (result == DecodeResult::need_more && d->in_string) {
        // A string waits by its own bound, counted from its first sight.
        since = -1;
        if (d->string_since < 0) d->string_since = now;
        const long long left = d->string_since + keys_string_timeout_ms - now;
        if (left > 0) {
            lower_wait(wait_ms, left);
            return DecodeResult::need_more;
        }
        result = decode(*d, out, false, true);
        if (result == DecodeResult::need_more && d->in_string) {
            d->string_since = now;  // another string after the one given up
            lower_wait(wait_ms, keys_string_timeout_ms);
            return DecodeResult::need_more;
        }
    }
    if (result != DecodeResult::need_more) {
        since = -1;
        return result;
    }
    if (since < 0) since = now;
    const int limit = now < d->answers_until ? keys_string_timeout_ms : keys_esc_timeout_ms;
    const long long left = since + limit - now;
    if (left > 0) {
        lower_wait(wait_ms, left);
        return DecodeResult::need_more;
    }
    since = -1;
    return decode(*d, out, true, false);
}

void keys_await_answers(KeyDecoder* d, long long until) { d->answers_until = until; }

const TerminalReport& keys_last_report(const KeyDecoder* d) { return d->report; }
