// The terminal input's sequence shapes: the extent of a CSI or SS3
// sequence, and the control-string state (see input_parser.h for the rules).
#include "console/platform/vt/input_parser.h"

#include "console/platform/vt/utf8.h"

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char bel = 0x07;  // BEL, ECMA-48 8.3.3: ends an OSC as xterm has it
constexpr unsigned char can = 0x18;  // CAN, ECMA-48 8.3.6
constexpr unsigned char sub = 0x1A;  // SUB, ECMA-48 8.3.148
constexpr unsigned char st = 0x9C;   // ST, ECMA-48 8.3.143, in its 8-bit form

}  // namespace

SequenceScan input_scan_sequence(std::string_view b) {
    const std::size_t n = b.size();
    const auto fixed = [n](std::size_t length) {
        return n >= length ? SequenceScan{SequenceShape::complete, length}
                           : SequenceScan{SequenceShape::unfinished, n};
    };
    if (b[1] == '[' && n > 2 && b[2] == '[') return fixed(4);
    if (b[1] == '[' && n > 2 && b[2] == 'M') return fixed(6);
    std::size_t i = 2;
    while (i < n && input_is_parameter(static_cast<unsigned char>(b[i]))) ++i;
    while (i < n && input_is_intermediate(static_cast<unsigned char>(b[i])) && b[i] != '$') ++i;
    if (i == n) return {SequenceShape::unfinished, n};
    if (b[i] == '$' || input_is_final(static_cast<unsigned char>(b[i])))
        return {SequenceShape::complete, i + 1};
    return {SequenceShape::malformed, i};
}

bool input_string_opener(unsigned char c, StringKind& kind) {
    switch (c) {
        case 'P': kind = StringKind::dcs; return true;  // DCS, ECMA-48 8.3.27
        case ']': kind = StringKind::osc; return true;  // OSC, 8.3.89
        case '_': kind = StringKind::apc; return true;  // APC, 8.3.2
        case '^': kind = StringKind::pm; return true;   // PM, 8.3.94
        case 'X': kind = StringKind::sos; return true;  // SOS, 8.3.128
        default: return false;
    }
}

ControlString input_string_begin(StringKind kind) {
    ControlString s;
    s.kind = kind;
    s.read = 2;
    return s;
}

StringEnd input_string_read(ControlString& s, std::string_view more, std::size_t& taken) {
    const auto done = [&](StringEnd end, std::size_t length) {
        taken = length;
        s.read += length;
        return end;
    };
    for (std::size_t i = 0; i < more.size(); ++i) {
        const auto c = static_cast<unsigned char>(more[i]);
        if (s.utf8_owed > 0) {
            if (c >= s.next_low && c <= s.next_high) {
                --s.utf8_owed;
                s.next_low = 0x80;
                s.next_high = 0xBF;
                continue;
            }
            // Not the awaited continuation: the character was broken off,
            // and this byte stands for itself.
            s.utf8_owed = 0;
        }
        if (c >= 0x20 && c < 0x7F) continue;  // the usual text, at once
        if (const Utf8Lead* lead = utf8_lead(c)) {
            s.utf8_owed = static_cast<std::uint8_t>(lead->length - 1);
            s.next_low = lead->second_min;
            s.next_high = lead->second_max;
            continue;
        }
        if (c == esc) {
            if (i + 1 == more.size()) return done(StringEnd::open, i);
            if (more[i + 1] == '\\') return done(StringEnd::terminated, i + 2);
            return done(StringEnd::interrupted, i);
        }
        if (c == st || (c == bel && s.kind == StringKind::osc)) return done(StringEnd::terminated, i + 1);
        if (c == can || c == sub) return done(StringEnd::cancelled, i + 1);
    }
    return done(StringEnd::open, more.size());
}
