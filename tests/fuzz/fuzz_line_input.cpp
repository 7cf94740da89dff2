// Random key streams into line input on a fresh console.
//
// Input bytes: [row] [column] [flags] [prompt length] prompt... keys...
// where a key byte c != 0 is the character key c, and a 0 byte makes the
// next byte the scan code of a special key (0 0 is Ctrl+Break).  Flags:
// bit 0 selects 80 columns, bit 1 a player who types one key at a time.
//
// Two runs per input:
// - read_reply, asked again and again until the input ends: every reply
//   returns at most 255 bytes with the cursor inside the viewport and never
//   past the last column, and the only endings are the break key and the
//   end of input (error 62);
// - the editor fed key by key: after every key the cells from the reply's
//   first cell hold the reply's text and the cursor stands on the cell of
//   the reply cursor, never past the last column.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "console/line_input.h"
#include "tests/fuzz/script_terminal.h"

namespace {

struct Script {
    int row = 1, column = 1, width = 40;
    bool slow = false;
    std::string_view prompt;
    const std::vector<KeyPress>* keys = nullptr;
};

// The keys go to one vector kept for the whole run of the fuzzer, so a run
// allocates nothing once it has grown.
Script parse(const std::uint8_t* data, std::size_t size) {
    static std::vector<KeyPress> keys;
    keys.clear();
    Script s;
    s.keys = &keys;
    if (size < 4) return s;
    s.row = data[0] % 24 + 1;
    s.width = (data[2] & 1) ? 80 : 40;
    s.column = data[1] % s.width + 1;
    s.slow = (data[2] & 2) != 0;
    const std::size_t prompt_length = std::min<std::size_t>(data[3] % 48, size - 4);
    s.prompt = std::string_view(reinterpret_cast<const char*>(data) + 4, prompt_length);
    for (std::size_t i = 4 + prompt_length; i < size; ++i) {
        if (data[i] != 0) {
            keys.push_back(KeyPress{data[i], 0});
        } else if (i + 1 < size) {
            keys.push_back(KeyPress{0, data[++i]});
        }
    }
    return s;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// The cleared screen in the run's colours, one per width, made once: each
// run copies it instead of clearing anew.
const TextScreen& cleared_screen(int width) {
    static const auto make = [](int w) {
        TextScreen s;
        screen_reset(s);
        set_width(s, w);
        set_colours(s, 15, 1, 1);
        clear_screen(s);
        return s;
    };
    static const TextScreen forty = make(40);
    static const TextScreen eighty = make(80);
    return width == 40 ? forty : eighty;
}

void fresh_console(Terminal& terminal, const Script& script) {
    console_reset(&terminal);
    TextScreen& s = console().screen;
    s = cleared_screen(script.width);
    move_cursor(s, script.row, script.column);
}

void check_cursor_at_rest(const TextScreen& s) {
    check(s.cursor_column >= 1 && s.cursor_column <= s.width);
    check(s.cursor_row >= 1 && s.cursor_row <= s.viewport_bottom);
    check(s.cursor_shape == CursorShape::hidden);
}

void run_read_reply(const Script& script) {
    static ScriptTerminal terminal;
    terminal.start(script.keys->data(), script.keys->size(), script.slow);
    fresh_console(terminal, script);
    try {
        for (;;) {
            Text item = read_reply(script.prompt);
            check(item.size() <= ReplyLine::limit);
            check_cursor_at_rest(console().screen);
        }
    } catch (const ProgramEnding& e) {
        bool breaks = e.reason == EndReason::breaks;
        bool ended = e.reason == EndReason::fatal && e.error_number == error_input_past_end;
        check(breaks || ended);
        if (breaks) check_cursor_at_rest(console().screen);
    }
}

// The cells of the reply, read from the cell `cursor` positions back.  The
// rows are read directly (this runs after every key).
void check_reply_on_screen(const ReplyLine& line, const TextScreen& s) {
    check(line.length >= 0 && line.length <= ReplyLine::limit);
    check(line.cursor >= 0 && line.cursor <= line.length);
    check(s.cursor_column >= 1 && s.cursor_column <= s.width);
    const int at = (s.cursor_row - 1) * s.width + (s.cursor_column - 1);
    const int start = at - line.cursor;
    check(start >= 0);
    const int end = start + line.length;  // one past the reply's last cell
    if (line.length > 0) check(end <= s.viewport_bottom * s.width);
    for (int cell = start; cell < end;) {
        const int column = cell % s.width;
        const int count = std::min(s.width - column, end - cell);
        const ScreenCell* row = s.row(cell / s.width + 1).data() + column;
        const char* text = line.text + (cell - start);
        for (int i = 0; i < count; ++i) check(row[i].glyph == static_cast<std::uint8_t>(text[i]));
        cell += count;
    }
}

void run_editor(const Script& script) {
    static ScriptTerminal terminal;
    terminal.start(nullptr, 0);
    fresh_console(terminal, script);
    TextScreen& s = console().screen;
    for (char c : script.prompt) put_char(s, static_cast<std::uint8_t>(c));
    ReplyLine line;
    reply_start(line, s);
    const std::vector<KeyPress>& keys = *script.keys;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ReplyStep step = reply_key(line, s, keys[k]);
        if (step == ReplyStep::breaks) {
            check(line.cursor == line.length);
            check_reply_on_screen(line, s);
            return;
        }
        bool key_waiting = !script.slow && k + 1 < keys.size();
        if (step != ReplyStep::complete && !key_waiting) reply_place_typed(line, s);
        check_reply_on_screen(line, s);
        if (step == ReplyStep::complete) {
            line_end(s);
            reply_start(line, s);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script = parse(data, size);
    run_read_reply(script);
    run_editor(script);
    return 0;
}
