// The console's port: the small interface it needs from a terminal (show
// the model, plain bytes for the endings, key presses).  The real terminal
// (platform/posix/tty), the headless form (platform/posix/headless), the
// page's terminal in the browser build (platform/web) and test doubles implement
// it; the console knows nothing else of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text_screen.h"

// One key press as the PC keyboard gives it: a character code and a scan
// code.
struct KeyPress {
    std::uint8_t character = 0;  // 0 marks a special key
    std::uint8_t scan = 0;       // PC scan code; (0, 0) is Ctrl+Break
    bool operator==(const KeyPress&) const = default;
};

constexpr KeyPress ctrl_break_key{0, 0};

enum class KeyRead { key, none, ended };

class Terminal {
public:
    virtual ~Terminal() = default;

    // Bring the display in line with the model: cells, cursor position and
    // shape, and any pending bells (which it consumes).  Besides the frame
    // a backend may send what comes before it: the first show takes the
    // screen (and the real terminal asks its start-up questions there), and
    // one after a return from the background takes it again.
    virtual void show(TextScreen& screen) = 0;

    // Take one key press.  timeout_ms < 0 waits without limit, 0 does not
    // wait.  Returns ended when redirected input has no more bytes.
    virtual KeyRead read_key(KeyPress& out, int timeout_ms) = 0;

    // Whether the endings' texts go to the screen (false: standard output is
    // redirected, and they go there as plain bytes through write_stdout).
    virtual bool output_is_terminal() const = 0;
    virtual bool input_is_terminal() const = 0;

    // Plain bytes to standard output when it is redirected.
    virtual void write_stdout(std::string_view bytes) = 0;

    // Give the terminal back as it was found: modes, colours, cursor.
    // clear: also clear it and home the cursor.  Idempotent.
    virtual void give_back(bool clear) = 0;
};
