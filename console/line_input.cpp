// Line input: the reply editor and read_reply, which drives it from the
// keyboard queue.
//
// Screen coordinates are those of the text screen (rows 1..25, columns
// 1..width, width + 1 for a pending line end).  Reply positions count bytes
// of the reply from 0; the reply occupies consecutive cells in reading order
// from the cell where it started, and the editor keeps the screen cursor on
// the cell of position `cursor`, never past the last column while it waits.
// It moves only relative to that cell (writing forward, stepping back), so a
// reply that scrolls up with the viewport stays in step.
#include "console/line_input.h"

#include <array>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/errors.h"

namespace {

constexpr std::uint8_t blank = 32;
constexpr int group_size = sizeof ReplyLine{}.typed_ahead;

// ---- Key classification, from tables: one for character keys, one for
// ---- special keys (character 0) by scan code.

enum class KeyKind : std::uint8_t { dropped, typed, editing, function, bell };

struct KeyClass {
    KeyKind kind = KeyKind::dropped;
    std::uint8_t edit_code = 0;
};

constexpr std::array<KeyClass, 256> character_keys = [] {
    std::array<KeyClass, 256> t{};
    for (std::size_t c = 32; c <= 255; ++c) t[c] = {KeyKind::typed, 0};
    t[253] = {KeyKind::dropped, 0};
    constexpr std::uint8_t typed_controls[] = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
    constexpr std::uint8_t editing_controls[] = {2,  3,  5,  6,  7,  8,  9,  10, 11, 12,
                                                 13, 14, 18, 20, 21, 28, 29, 30, 31};
    for (std::uint8_t c : typed_controls) t[c] = {KeyKind::typed, 0};
    for (std::uint8_t c : editing_controls) t[c] = {KeyKind::editing, c};
    t[27] = {KeyKind::editing, 21};  // Esc clears the reply, as Ctrl+U
    return t;
}();

constexpr std::array<KeyClass, 256> special_keys = [] {
    std::array<KeyClass, 256> t{};
    auto bell_range = [&t](std::size_t first, std::size_t last) {
        for (std::size_t s = first; s <= last; ++s) t[s] = {KeyKind::bell, 0};
    };
    bell_range(135, 140);  // Shift, Ctrl and Alt with F11 and F12
    bell_range(16, 25);    // Alt with the letter rows
    bell_range(30, 38);
    bell_range(44, 50);
    bell_range(3, 3);
    bell_range(15, 15);    // Shift+Tab
    bell_range(73, 73);    // PgUp
    bell_range(81, 81);    // PgDn
    bell_range(84, 113);   // Shift, Ctrl and Alt with F1 to F10
    bell_range(114, 114);  // Ctrl+PrtSc
    bell_range(120, 131);  // Alt with 1 to 9, 0, minus and equals
    bell_range(132, 132);  // Ctrl+PgUp
    for (std::size_t s = 59; s <= 68; ++s) t[s] = {KeyKind::function, 0};
    t[133] = t[134] = {KeyKind::function, 0};
    struct Edit {
        std::uint8_t scan;
        std::uint8_t code;
    };
    constexpr Edit edits[] = {
        {0, 3},     // Ctrl+Break
        {71, 11},   // Home
        {72, 30},   // Up
        {75, 29},   // Left
        {77, 28},   // Right
        {79, 14},   // End
        {80, 31},   // Down
        {82, 18},   // Ins
        {83, 127},  // Del
        {115, 2},   // Ctrl+Left
        {116, 6},   // Ctrl+Right
        {117, 5},   // Ctrl+End
        {118, 26},  // Ctrl+PgDn
        {119, 12},  // Ctrl+Home
    };
    for (const Edit& e : edits) t[e.scan] = {KeyKind::editing, e.code};
    return t;
}();

KeyClass classify(KeyPress key) {
    return key.character != 0 ? character_keys[key.character] : special_keys[key.scan];
}

// The edit codes whose keys switch insert mode off before acting.
bool ends_insert_mode(std::uint8_t code) {
    switch (code) {
    case 2: case 3: case 5: case 6: case 10: case 11: case 13: case 14: case 21: case 28: case 29:
        return true;
    default:
        return false;
    }
}

bool is_word_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::uint8_t reply_byte(const ReplyLine& line, int position) {
    return position < line.length ? static_cast<std::uint8_t>(line.text[position]) : blank;
}

void sound_bell(TextScreen& s) { ++s.pending_bells; }

// ---- Keeping the screen in step.

// Step back one cell per count: from column 1 to the last column of the row
// above; a pending line end counts as the last column of its row.  The top
// left cell is as far back as a reply can lie.
void step_back(TextScreen& s, int cells) {
    for (; cells > 0; --cells) {
        if (s.cursor_column > 1) {
            --s.cursor_column;
        } else if (s.cursor_row > 1) {
            --s.cursor_row;
            s.cursor_column = s.width;
        }
    }
}

// Resolve a pending line end by writing the byte at the cursor position (a
// blank at the end of the reply) into the next row and stepping back onto it.
void resolve_pending_line_end(const ReplyLine& line, TextScreen& s) {
    if (!line_end_pending(s)) return;
    put_glyph(s, reply_byte(line, line.cursor));
    step_back(s, 1);
}

// Rewrite the reply from its first changed position to its end, blank what
// it lost, and bring the screen cursor to the reply cursor.  The screen
// cursor stands on the cell of old_cursor when this is called.
void show_change(const ReplyLine& line, TextScreen& s, int old_cursor, int first_changed,
                 int old_length) {
    int position = old_cursor;
    if (first_changed < old_cursor) {
        step_back(s, old_cursor - first_changed);
        position = first_changed;
    }
    for (; position < line.length; ++position) put_glyph(s, reply_byte(line, position));
    if (line.length < old_length) {
        int lost = old_length - line.length;
        for (int i = 0; i < lost; ++i) put_glyph(s, blank);
        step_back(s, lost);
    }
    step_back(s, line.length - line.cursor);
    if (line.cursor == line.length) resolve_pending_line_end(line, s);
}

// Cursor one position right: the byte under it is written again, which
// moves the screen cursor on.
void cursor_right(ReplyLine& line, TextScreen& s) {
    put_glyph(s, reply_byte(line, line.cursor));
    ++line.cursor;
    resolve_pending_line_end(line, s);
}

void cursor_left(ReplyLine& line, TextScreen& s) {
    --line.cursor;
    step_back(s, 1);
}

// Home, End and the cursor part of Enter and the break key: rewrite from the
// cursor to the end, then step back to the new position.
void cursor_to(ReplyLine& line, TextScreen& s, int position) {
    int old_cursor = line.cursor;
    line.cursor = position;
    show_change(line, s, old_cursor, old_cursor, line.length);
}

// ---- Changing the text.

// Put n characters at the cursor, inserting or overwriting; a group that
// would make the reply longer than its limit is refused whole with one bell.
void place_characters(ReplyLine& line, TextScreen& s, const char* chars, int n) {
    if (n <= 0) return;
    int old_cursor = line.cursor;
    int old_length = line.length;
    if (line.insert_mode) {
        if (line.length + n > ReplyLine::limit) return sound_bell(s);
        std::memmove(line.text + line.cursor + n, line.text + line.cursor,
                     static_cast<std::size_t>(line.length - line.cursor));
        line.length += n;
    } else {
        int extra = n - (line.length - line.cursor);
        if (extra > 0 && line.length + extra > ReplyLine::limit) return sound_bell(s);
        if (extra > 0) line.length += extra;
    }
    std::memcpy(line.text + line.cursor, chars, static_cast<std::size_t>(n));
    line.cursor += n;
    show_change(line, s, old_cursor, old_cursor, old_length);
}

// Remove count bytes from position `from`, leaving the cursor at `cursor_after`.
void delete_bytes(ReplyLine& line, TextScreen& s, int from, int count, int cursor_after) {
    int old_cursor = line.cursor;
    int old_length = line.length;
    std::memmove(line.text + from, line.text + from + count,
                 static_cast<std::size_t>(line.length - from - count));
    line.length -= count;
    line.cursor = cursor_after;
    show_change(line, s, old_cursor, from, old_length);
}

void previous_word(ReplyLine& line, TextScreen& s) {
    int p = line.cursor;
    while (p > 0 && !is_word_character(line.text[p - 1])) --p;
    while (p > 0 && is_word_character(line.text[p - 1])) --p;
    while (line.cursor > p) cursor_left(line, s);
}

void next_word(ReplyLine& line, TextScreen& s) {
    int p = line.cursor;
    while (p < line.length && is_word_character(line.text[p])) ++p;
    while (p < line.length && !is_word_character(line.text[p])) ++p;
    while (line.cursor < p) cursor_right(line, s);
}

// One editing key, by its edit code; typed_ahead is already placed.
ReplyStep edit(ReplyLine& line, TextScreen& s, std::uint8_t code) {
    if (ends_insert_mode(code)) line.insert_mode = false;
    switch (code) {
    case 2:
        previous_word(line, s);
        break;
    case 3:
        cursor_to(line, s, line.length);
        return ReplyStep::breaks;
    case 5:
        if (line.cursor < line.length)
            delete_bytes(line, s, line.cursor, line.length - line.cursor, line.cursor);
        break;
    case 6:
        next_word(line, s);
        break;
    case 10:
        break;
    case 11:
        cursor_to(line, s, 0);
        break;
    case 13: {
        // The line end starts from the row of the cell where Enter was pressed.
        int at = line.cursor;
        cursor_to(line, s, line.length);
        step_back(s, line.length - at);
        line.cursor = at;
        return ReplyStep::complete;
    }
    case 14:
        cursor_to(line, s, line.length);
        break;
    case 21:
        delete_bytes(line, s, 0, line.length, 0);
        break;
    case 28:
        if (line.cursor == line.length) {
            line.typed_ahead[line.typed_count++] = static_cast<char>(blank);
        } else {
            cursor_right(line, s);
        }
        break;
    case 29:
        if (line.cursor > 0) cursor_left(line, s);
        break;
    case 8:
        if (line.cursor > 0) {
            delete_bytes(line, s, line.cursor - 1, 1, line.cursor - 1);
        } else if (line.length > 0) {
            delete_bytes(line, s, 0, 1, 0);
        }
        break;
    case 9: {
        char blanks[8];
        int n = 8 - line.cursor % 8;
        std::memset(blanks, blank, sizeof blanks);
        place_characters(line, s, blanks, n);
        break;
    }
    case 18:
        line.insert_mode = !line.insert_mode;
        break;
    case 20:
        s.key_line_on = !s.key_line_on;
        draw_key_line(s);
        break;
    case 127:
        if (line.cursor < line.length) delete_bytes(line, s, line.cursor, 1, line.cursor);
        break;
    default:  // 7, 12, 26, 30, 31: no action of their own
        sound_bell(s);
        break;
    }
    return ReplyStep::changed;
}

// Take the next key, showing the cursor only while one has to be awaited.
KeyPress take_reply_key(const ReplyLine& line, TextScreen& s, bool& waited) {
    waited = !peek_key();
    if (!waited) return take_key();
    s.cursor_shape = reply_cursor_shape(line);
    present();
    try {
        KeyPress key = take_key();
        s.cursor_shape = CursorShape::hidden;
        return key;
    } catch (...) {
        s.cursor_shape = CursorShape::hidden;
        throw;
    }
}

// Edit one reply until Enter; the break key ends the program from here.
void edit_reply(ReplyLine& line, TextScreen& s) {
    reply_start(line, s);
    present();
    for (;;) {
        if (line.typed_count > 0 && !peek_key()) {
            reply_place_typed(line, s);
            present();
        }
        bool waited = false;
        KeyPress key = take_reply_key(line, s, waited);
        ReplyStep step = reply_key(line, s, key);
        if (step == ReplyStep::complete) return;
        if (step == ReplyStep::breaks) {
            present();
            stop_on_break();
        }
        // After a visible wait the hidden cursor is shown even for a held key.
        if (step != ReplyStep::held || waited) present();
    }
}

void write_through_put_char(TextScreen& s, std::string_view text) {
    for (char c : text) put_char(s, static_cast<std::uint8_t>(c));
}

// A refused reply asks again from a fresh row.
void redo_from_start(TextScreen& s) {
    line_end(s);
    write_through_put_char(s, "Redo from start");
    line_end(s);
    present();
}

bool is_skipped_space(char c) { return c == ' ' || c == 9 || c == 10; }

}  // namespace

// The reply's one item: quoted, or up to a comma with trailing blanks
// dropped; any text after the item refuses the reply.
std::pair<Text, bool> reply_item(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_skipped_space(text[i])) ++i;
    if (i < text.size() && text[i] == '"') {
        std::size_t start = i + 1;
        std::size_t close = text.find('"', start);
        if (close == std::string_view::npos) return {Text(text.substr(start)), true};
        std::size_t j = close + 1;
        while (j < text.size() && is_skipped_space(text[j])) ++j;
        return {Text(text.substr(start, close - start)), j == text.size()};
    }
    std::size_t comma = text.find(',', i);
    std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    std::size_t last = end;
    while (last > i && text[last - 1] == ' ') --last;
    return {Text(text.substr(i, last - i)), comma == std::string_view::npos};
}

void reply_start(ReplyLine& line, TextScreen& s) {
    line = ReplyLine{};
    resolve_pending_line_end(line, s);
    s.cursor_shape = CursorShape::hidden;
}

void reply_place_typed(ReplyLine& line, TextScreen& s) {
    int n = line.typed_count;
    line.typed_count = 0;
    place_characters(line, s, line.typed_ahead, n);
}

ReplyStep reply_key(ReplyLine& line, TextScreen& s, KeyPress key) {
    KeyClass k = classify(key);
    switch (k.kind) {
    case KeyKind::typed: {
        bool placed = line.typed_count == group_size;
        if (placed) reply_place_typed(line, s);
        line.typed_ahead[line.typed_count++] = static_cast<char>(key.character);
        return placed ? ReplyStep::changed : ReplyStep::held;
    }
    case KeyKind::editing:
        reply_place_typed(line, s);
        return edit(line, s, k.edit_code);
    case KeyKind::function: {
        bool placed = line.typed_count > 0;
        reply_place_typed(line, s);
        return placed ? ReplyStep::changed : ReplyStep::held;
    }
    case KeyKind::bell:
        reply_place_typed(line, s);
        sound_bell(s);
        return ReplyStep::changed;
    case KeyKind::dropped:
        break;
    }
    return ReplyStep::held;
}

// The prompt goes through put_char with no placement step, so it starts at
// the cursor whatever room is left on the row.
Text read_reply(std::string_view prompt, Here where) {
    note_call_site(where);
    TextScreen& s = console().screen;
    ReplyLine line;
    for (;;) {
        write_through_put_char(s, prompt);
        edit_reply(line, s);
        line_end(s);
        present();
        // Taking the item copies it into text storage.  A reply is at most
        // 255 bytes, so this can fail only when the process itself is out of
        // memory; the reply is then asked again rather than the program ended.
        std::pair<Text, bool> item;
        try {
            item = reply_item(std::string_view(line.text, static_cast<std::size_t>(line.length)));
        } catch (const std::bad_alloc&) {
            line_end(s);
            write_through_put_char(s, error_message(error_out_of_string_space));
            redo_from_start(s);
            continue;
        }
        if (item.second) return std::move(item.first);
        redo_from_start(s);
    }
}
