// Line input: a prompt, an edited reply on the screen, and the reply's one
// text item.
//
// The editor is a state machine fed one key at a time (reply_start,
// reply_key, reply_place_typed); read_reply drives it from the keyboard
// queue and shows the screen after each change.  The reply occupies
// consecutive cells in reading order from the cell where it started; the
// screen cursor always stands on the cell of reply position `cursor`.
#pragma once

#include <string_view>
#include <utility>

#include "console/errors.h"
#include "console/keyboard.h"
#include "console/text_screen.h"

struct ReplyLine {
    static constexpr int limit = 255;
    char text[limit]{};
    int length = 0;
    int cursor = 0;
    bool insert_mode = false;
    char typed_ahead[16]{};
    int typed_count = 0;
};

// What handling one key did.
enum class ReplyStep {
    held,      // the screen did not change (a character kept in typed_ahead, a dropped key)
    changed,   // the screen changed, or a bell is pending
    complete,  // Enter: the cursor stands where the line end must start from
    breaks,    // the break key: the cursor stands right after the reply
};

// The reply's item and whether it is accepted.
std::pair<Text, bool> reply_item(std::string_view text);

// Starts an empty reply at the screen cursor, resolving a pending line end.
void reply_start(ReplyLine& line, TextScreen& s);

// Places the typed-ahead characters into the reply as one group.
void reply_place_typed(ReplyLine& line, TextScreen& s);

// Classifies one key press and acts on it.
ReplyStep reply_key(ReplyLine& line, TextScreen& s, KeyPress key);

// The cursor shape to show while a key is awaited.
inline CursorShape reply_cursor_shape(const ReplyLine& line) {
    return line.insert_mode ? CursorShape::block : CursorShape::underline;
}

// Writes the prompt, edits a reply and returns its item.
Text read_reply(std::string_view prompt, Here where = {});
