// Terminal bytes to key presses (character, scan) of the PC keyboard,
// decoded from tables (key_tables.h): the current terminal's terminfo key
// strings plus the xterm modifier forms and the rxvt and Linux-console
// variants.  The terminal's answers to the start-up questions come through
// the same bytes and are told apart here (answers.h): a cursor position
// report and the DECRQSS status reports, read from whole control strings
// (input_parser.h has the rules of the parse).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keyboard.h"
#include "console/platform/vt/answers.h"
#include "console/platform/vt/input_parser.h"
#include "console/platform/vt/key_tables.h"

// The most undecoded bytes a decoder holds.  No key sequence comes near it,
// so a full buffer always starts with something that decodes at once.
constexpr std::size_t keys_buffer_capacity = 4096;

// The decoder's record, for its owner to keep; read and changed only
// through the calls below.
struct KeyDecoder {
    SequenceTable table;
    ReportForm position_form;
    TerminalReport report;  // the last one decoded
    char pending[keys_buffer_capacity];
    std::size_t first = 0;  // the undecoded bytes are pending[first, last)
    std::size_t last = 0;
    bool skipping = false;  // inside the rest of an overlong sequence
    bool skip_past_parameters = false;  // and past its parameters
    bool in_string = false;     // a control string opens at pending[first]
    bool string_kept = true;    // its bytes from the opener on are still in pending
    ControlString string{};
    long long string_since = -1;  // when keys_decode_in_time first saw it open
    long long answers_until = -1;   // answers may still be on their way before this time
};

// A decoder with the built-in tables; with_terminfo adds the key strings of
// the current terminfo entry (when one is current, see terminfo.h) and takes
// the form of its cursor position report from u6 (ESC [ row ; column R
// otherwise).
KeyDecoder* keys_decoder_new(bool with_terminfo);

// Bytes read from the terminal, in order.  Takes as many as there is room
// for and returns that count; bytes not taken must be fed again after some
// presses have been decoded.  Nothing taken is ever lost.
std::size_t keys_feed(KeyDecoder* d, const char* bytes, std::size_t n);
// How many bytes keys_feed would take now: read no more than this.
std::size_t keys_room(const KeyDecoder* d);

enum class DecodeResult {
    key,        // out holds the next press
    report,     // keys_last_report holds a terminal answer; no press
    need_more,  // the buffer holds the start of a sequence; wait briefly for more
    empty,      // nothing buffered
};

// How long a backend waits for the rest of a sequence before it calls
// keys_decode_next with timed_out set (a lone Esc is the Esc key then).
constexpr int keys_esc_timeout_ms = 35;
// How long a control string may stay open before its bytes are given up as
// keys (input_parser.h tells why).
constexpr int keys_string_timeout_ms = 2000;

// The next press.  timed_out tells that no byte followed within the short
// Esc timeout: a pending prefix is then taken as it stands (a lone Esc is
// the Esc key; Esc and one more byte is Alt with a letter or digit, else Esc
// and that byte; a longer unfinished sequence is dropped).  An open control
// string waits whatever timed_out says: it ends only by its own bytes, or
// through keys_decode_in_time at its bound.  Outside one, a call with
// timed_out set never returns need_more.
DecodeResult keys_decode_next(KeyDecoder* d, KeyPress& out, bool timed_out);
// keys_decode_next with the Esc wait kept by the caller's clock: `since` is
// when the buffered unfinished sequence was first seen (-1: none), and `now`
// the time in milliseconds.  While the sequence may still finish, returns
// need_more and lowers `wait_ms` (-1: no limit) to the time it has left;
// once that is up, takes the sequence as it stands.  An open control string
// leaves `since` at -1 and waits up to keys_string_timeout_ms from the
// call that first found it open, by the decoder's own record; then its
// bytes are decoded as keys.
DecodeResult keys_decode_in_time(KeyDecoder* d, KeyPress& out, long long& since, long long now,
                                 int& wait_ms);
// Until `until` (the clock of keys_decode_in_time; -1: no longer) the
// terminal may still be answering questions: an unfinished sequence then
// waits up to keys_string_timeout_ms instead of the Esc wait, since a lone
// ESC or a cut-off CSI may be the start of an answer split by a slow link.
void keys_await_answers(KeyDecoder* d, long long until);
// The answer of the last call that returned report.
const TerminalReport& keys_last_report(const KeyDecoder* d);
