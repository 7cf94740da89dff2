// No terminal: keys are the bytes of standard input, nothing is drawn, the
// endings' texts go to standard output.  The byte-keys reader here is also
// what the real terminal uses when standard input is a file or a pipe.
#pragma once

#include <cstdint>

#include "console/platform/vt/key_tables.h"
#include "console/terminal.h"

Terminal* headless_terminal();

// Key presses read one for one from the bytes of a file or a pipe.
struct ByteKeys {
    int fd = 0;
    unsigned char buffer[4096];
    int start = 0;
    int end = 0;
    bool ended = false;  // the input has no more bytes
};

// The next buffered press, if there is one.
bool byte_keys_take(ByteKeys& k, KeyPress& out);

// Write all of the bytes to standard output; a closed or full one loses
// the text, not the run.
void stdout_write_all(std::string_view bytes);

// One read() into the empty buffer.  Returns true when bytes arrived;
// false at the end of input (ended is set) or when nothing could be read.
bool byte_keys_fill(ByteKeys& k);
