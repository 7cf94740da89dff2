// The terminal's input as a VT parser reads it: the rules every reader of a
// terminal's bytes here keeps (the key decoder, and any mirror of it), then
// the measure of a CSI or SS3 sequence and the control-string state.
//
// States, as the DEC ANSI parser's state diagram draws them (ECMA-48 for
// the shapes):
//   ground    Printable ASCII, C0 controls and DEL are keys.  Bytes
//             0x80..0xFF are UTF-8 text (code page 437 for the game); a
//             byte that begins no UTF-8 character is a key of its own.  C1
//             controls do not count here: 0x80..0x9F are continuation bytes
//             of UTF-8, and the game never asks the terminal for 8-bit
//             controls (S7C1T is the default), so 0x9B is no CSI and 0x90
//             no DCS.
//   escape    After ESC.  ESC [ is CSI and ESC O is SS3; ESC P (DCS), ESC ]
//             (OSC), ESC _ (APC), ESC ^ (PM) and ESC X (SOS) open a control
//             string, unless the terminal's own key table has a key that
//             begins with those bytes (ESC P is F1 on a VT52); anything
//             else is a key with Alt, or Esc and then that byte.  A lone ESC
//             waits the Esc wait (keys_esc_timeout_ms, 35 ms) for its next
//             byte; while the terminal may still be answering the start-up
//             questions (keys_await_answers), up to the string bound, since
//             a slow link may have split an answer right after its ESC.
//   CSI, SS3  Parameters 0x30..0x3F, intermediates 0x20..0x2F, one final
//             byte 0x40..0x7E (rxvt's $ ends one too).  Matched against the
//             key table; the cursor position report is the one CSI answer.
//             An unfinished one is dropped at the Esc wait (the longer wait
//             while answers are awaited).
//   string    The body of a control string, whatever its kind: DCS's
//             entry, parameter, intermediate, passthrough and ignore
//             states all end the same way, so one state stands for them.
//             A string ends with
//               ST as ESC \ (7-bit) or 0x9C (8-bit): the string is read whole;
//               BEL, in an OSC only (as xterm ends its own): read whole;
//               CAN (0x18) or SUB (0x1A): cancelled, dropped with the byte;
//               ESC and any byte but \: dropped, and the ESC begins the
//               next sequence (no well-formed string holds an ESC).
//             Every other byte is the string's, C0 controls and DEL too.
//             0x9C is ST only where it cannot be part of a UTF-8 character:
//             an OSC carries UTF-8 text (a title with Ü is C3 9C), so a
//             byte 0x80..0xBF that a UTF-8 lead byte before it still awaits
//             (in the range the lead allows) is text, and any other 0x9C
//             ends the string.  The other C1 bytes are text in a string.
//             The Esc wait does not apply: a string stays open across any
//             pause, so that an answer split in time is still one answer.
//             Whole strings: a DCS in the form of DECRQSS's answer is a
//             terminal report (answers.h); every other string is dropped.
//   bound     A string still open 2 s (keys_string_timeout_ms) after its
//             first byte was seen gives its bytes up: they are read again
//             as keys from ground, the opener as Alt with its letter (or
//             Esc and the byte).  A terminal sends its answers in one write,
//             so even split by a slow link an answer's pieces come within a
//             fraction of that, while a player who typed ESC P by hand sees
//             the keys after it come at most 2 s late and none lost.  A
//             byte count would not do: a string of any length must be
//             swallowed.  A string that fills the whole key buffer (4,096
//             bytes) before its end is no typing: its kept bytes are
//             dropped and the rest is swallowed as it comes, up to its end
//             or the same bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- CSI and SS3.

constexpr bool input_is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool input_is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool input_is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

enum class SequenceShape { complete, malformed, unfinished };

struct SequenceScan {
    SequenceShape shape;
    std::size_t length;  // complete: the whole sequence; malformed: up to the bad byte
};

// Measures the CSI or SS3 sequence at the front of b (ESC [ or ESC O and
// what follows).  rxvt ends sequences with $, the Linux console sends
// CSI [ and one byte, and an X10 mouse report is CSI M and three raw bytes.
SequenceScan input_scan_sequence(std::string_view b);

// ---- Control strings.

enum class StringKind : std::uint8_t { dcs, osc, apc, pm, sos };

// Whether ESC and `c` open a control string, and which.
bool input_string_opener(unsigned char c, StringKind& kind);

// How far a control string has been read.
enum class StringEnd : std::uint8_t {
    open,         // every byte given is the string's (an ESC last is left unread)
    terminated,   // ST or an OSC's BEL, which `taken` counts in
    cancelled,    // CAN or SUB, which `taken` counts in
    interrupted,  // an ESC not followed by \, where `taken` stops
};

// A control string being read, for its reader to keep across feeds.
struct ControlString {
    StringKind kind = StringKind::dcs;
    std::size_t read = 0;        // bytes read, the 2-byte opener included
    std::uint8_t utf8_owed = 0;  // continuation bytes a UTF-8 lead still awaits
    unsigned char next_low = 0x80, next_high = 0xBF;  // the range allowed for the next one
};

// A fresh string of `kind`, its opener (ESC and the kind's byte) read.
ControlString input_string_begin(StringKind kind);

// Reads on: `more` are the bytes after those read before.  `taken` is how
// many of them are the string's (see StringEnd); s.read grows by as many.
// An ESC that ends `more` is left unread: the byte after it decides.
StringEnd input_string_read(ControlString& s, std::string_view more, std::size_t& taken);
