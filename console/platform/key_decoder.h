// Terminal bytes to key presses (character, scan) of the PC keyboard,
// decoded from tables: the current terminal's terminfo key strings plus the
// xterm modifier forms and the rxvt and Linux-console variants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keyboard.h"

struct KeyDecoder;

// The most undecoded bytes a decoder holds.  No key sequence comes near it,
// so a full buffer always starts with something that decodes at once.
constexpr std::size_t keys_buffer_capacity = 4096;

// A decoder with the built-in tables; with_terminfo adds the key strings of
// the current terminfo entry (when one is current, see terminfo.h).
KeyDecoder* keys_decoder_new(bool with_terminfo);
void keys_decoder_free(KeyDecoder* d);

// Bytes read from the terminal, in order.  Takes as many as there is room
// for and returns that count; bytes not taken must be fed again after some
// presses have been decoded.  Nothing taken is ever lost.
std::size_t keys_feed(KeyDecoder* d, const char* bytes, std::size_t n);
// How many bytes keys_feed would take now: read no more than this.
std::size_t keys_room(const KeyDecoder* d);

enum class DecodeResult {
    key,        // out holds the next press
    need_more,  // the buffer holds the start of a sequence; wait briefly for more
    empty,      // nothing buffered
};

// The next press.  timed_out tells that no byte followed within the short
// Esc timeout: a pending prefix is then taken as it stands (a lone Esc is
// the Esc key; Esc and one more byte is Alt with a letter or digit, else Esc
// and that byte; a longer unfinished sequence is dropped).  A call with
// timed_out set never returns need_more.
DecodeResult keys_decode_next(KeyDecoder* d, KeyPress& out, bool timed_out);
