// Terminal bytes to key presses (character, scan) of the PC keyboard,
// decoded from tables: the current terminal's terminfo key strings plus the
// xterm modifier forms and the rxvt and Linux-console variants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/keyboard.h"

struct KeyDecoder;

// A decoder with the built-in tables; with_terminfo adds the key strings of
// the terminal set up by setupterm (when one is set up).
KeyDecoder* keys_decoder_new(bool with_terminfo);
void keys_decoder_free(KeyDecoder* d);

// Bytes read from the terminal, in order.
void keys_feed(KeyDecoder* d, const char* bytes, std::size_t n);

enum class DecodeResult {
    key,        // out holds the next press
    need_more,  // the buffer holds the start of a sequence; wait briefly for more
    empty,      // nothing buffered
};

// The next press.  timed_out tells that no byte followed within the short
// Esc timeout: a pending prefix is then taken as it stands (a lone Esc is
// the Esc key).
DecodeResult keys_decode_next(KeyDecoder* d, KeyPress& out, bool timed_out);
