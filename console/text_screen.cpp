// The cell grid and its printing rules.  Rows 1..25 from the top, columns
// 1..width; column width + 1 means a line end is pending until the next
// glyph.  Line ends and wraps scroll the viewport (rows 1..24) only.
#include "console/text_screen.h"

#include <algorithm>
#include <array>

#include "console/errors.h"

namespace {

constexpr std::uint8_t blank = 32;

void refuse_unless(bool ok) {
    if (!ok) raise_error(error_illegal_function_call);
}

void blank_row(TextScreen& s, int row, std::uint8_t attribute) {
    s.row(row).fill(ScreenCell{blank, attribute});
}

// Rows first..last as blanks: one row filled, the others copied from it
// (whole-row copies are much cheaper than cell stores).
void blank_rows(TextScreen& s, int first, int last, std::uint8_t attribute) {
    if (first > last) return;
    blank_row(s, first, attribute);
    for (int r = first + 1; r <= last; ++r) s.row(r) = s.row(first);
}

// The bytes put_char writes as glyphs, unlike its control commands.
constexpr std::array<bool, 256> glyph_bytes = [] {
    std::array<bool, 256> t{};
    t.fill(true);
    for (int command : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) t[static_cast<std::size_t>(command)] = false;
    return t;
}();

bool is_glyph(std::uint8_t code) { return glyph_bytes[code]; }

// Moves rows top+1..bottom up by one; bottom becomes blanks.
void scroll_up(TextScreen& s, int top, int bottom, std::uint8_t attribute) {
    // Each row takes the next one's number; the top row's cells come back
    // as the bottom row.
    const auto first = s.row_order.begin() + (top - 1);
    std::rotate(first, first + 1, s.row_order.begin() + bottom);
    blank_row(s, bottom, attribute);
}

}  // namespace

void screen_reset(TextScreen& s) { s = TextScreen{}; }

std::uint8_t attribute_of(const ColourPair& c) {
    unsigned a = (c.foreground & 15u) | ((c.background & 7u) << 4);
    if (c.foreground >= 16) a |= 0x80u;
    return static_cast<std::uint8_t>(a);
}

void set_screen_mode(TextScreen& s, int mode) {
    refuse_unless(mode == 0);
    s.used = true;
}

// Switches between 40 and 80 columns; the same width changes nothing at all.
void set_width(TextScreen& s, int columns) {
    refuse_unless(columns == 40 || columns == 80);
    s.used = true;
    if (columns == s.width) return;
    s.width = columns;
    blank_rows(s, s.viewport_top, s.viewport_bottom, 0x07);
    draw_key_line(s);
    s.viewport_top = 1;
    s.viewport_bottom = s.height - 1;
    s.cursor_row = 1;
    s.cursor_column = 1;
}

void set_colours(TextScreen& s, std::optional<int> foreground, std::optional<int> background,
                 std::optional<int> border) {
    refuse_unless(foreground || background || border);
    refuse_unless(!foreground || (*foreground >= 0 && *foreground <= 31));
    refuse_unless(!background || (*background >= 0 && *background <= 15));
    refuse_unless(!border || (*border >= 0 && *border <= 15));
    if (foreground) s.colours.foreground = static_cast<std::uint8_t>(*foreground);
    if (background) s.colours.background = static_cast<std::uint8_t>(*background);
    if (border) s.colours.border = static_cast<std::uint8_t>(*border);
    s.attribute = attribute_of(s.colours);
}

// Blanks the whole screen in the current colours and homes the cursor.
void clear_screen(TextScreen& s) {
    s.used = true;
    blank_rows(s, s.viewport_top, s.viewport_bottom, s.attribute);
    draw_key_line(s);
    s.cursor_row = s.viewport_top;
    s.cursor_column = 1;
}

void move_cursor(TextScreen& s, std::optional<int> row, std::optional<int> column) {
    if (row) {
        bool in_viewport = *row >= s.viewport_top && *row <= s.viewport_bottom;
        bool key_row_free = *row == s.height && !s.key_line_on;
        refuse_unless(in_viewport || key_row_free);
    }
    if (column) refuse_unless(*column >= 1 && *column <= s.width);
    if (row) s.cursor_row = *row;
    if (column) s.cursor_column = *column;
}

// The line end: column 1 of the next row, scrolling the viewport at its bottom.
void line_end(TextScreen& s) {
    s.cursor_column = 1;
    if (s.cursor_row > s.viewport_bottom) s.cursor_row = s.viewport_bottom;
    if (s.cursor_row == s.viewport_bottom) {
        scroll_up(s, s.viewport_top, s.viewport_bottom, s.attribute);
    } else {
        ++s.cursor_row;
    }
}

// Write one glyph at the cursor, resolving a pending line end first.
void put_glyph(TextScreen& s, std::uint8_t code) {
    s.used = true;
    if (line_end_pending(s)) line_end(s);
    s.cell(s.cursor_row, s.cursor_column) = ScreenCell{code, s.attribute};
    ++s.cursor_column;
}

// One byte: a command for the bytes of the control table, a glyph otherwise.
void put_char(TextScreen& s, std::uint8_t code) {
    switch (code) {
    case 7:
        ++s.pending_bells;
        return;
    case 9:
        do put_glyph(s, blank);
        while ((s.cursor_column - 1) % 8 != 0);
        return;
    case 10:
    case 13:
        line_end(s);
        return;
    case 11:
        s.cursor_row = s.viewport_top;
        s.cursor_column = 1;
        return;
    case 12:
        clear_screen(s);
        return;
    case 28:
        if (s.cursor_column + 1 <= s.width) {
            ++s.cursor_column;
        } else if (s.cursor_row >= s.viewport_top && s.cursor_row <= s.viewport_bottom - 1) {
            s.cursor_column = 1;
            ++s.cursor_row;
        }
        return;
    case 29:
        if (s.cursor_column - 1 >= 1) {
            --s.cursor_column;
        } else if (s.cursor_row >= s.viewport_top + 1 && s.cursor_row <= s.viewport_bottom) {
            s.cursor_column = s.width;
            --s.cursor_row;
        }
        return;
    case 30:
        if (s.cursor_row >= s.viewport_top + 1 && s.cursor_row <= s.viewport_bottom) --s.cursor_row;
        return;
    case 31:
        if (s.cursor_row >= s.viewport_top && s.cursor_row <= s.viewport_bottom - 1) ++s.cursor_row;
        return;
    default:
        put_glyph(s, code);
    }
}

// One item: a line end first when it does not fit the rest of a started row.
void put_text(TextScreen& s, std::string_view text, bool end_line) {
    int room = s.width + 1 - s.cursor_column;
    if (static_cast<int>(text.size()) > room && s.cursor_column != 1) line_end(s);
    // put_char byte by byte, with each run of glyphs that fits the row
    // stored in one pass.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto code = static_cast<std::uint8_t>(text[i]);
        if (!is_glyph(code)) {
            put_char(s, code);
            ++i;
            continue;
        }
        s.used = true;
        if (line_end_pending(s)) line_end(s);
        ScreenCell* row = s.row(s.cursor_row).data();
        for (; i < text.size() && s.cursor_column <= s.width; ++i, ++s.cursor_column) {
            const auto glyph = static_cast<std::uint8_t>(text[i]);
            if (!is_glyph(glyph)) break;
            row[TextScreen::index(s.cursor_column)] = ScreenCell{glyph, s.attribute};
        }
    }
    if (end_line) line_end(s);
}

// Moves to a column by writing blanks; a target left of the cursor ends the line first.
void tab_to(TextScreen& s, int column) {
    int t = std::max(column - 1, 0) % s.width;
    int c = s.cursor_column - 1;
    if (t < c) {
        line_end(s);
        c = 0;
    }
    if (c >= t) return;
    // Blanks up to the target, which lies inside the row: no line end comes.
    s.used = true;
    ScreenCell* row = s.row(s.cursor_row).data();
    std::fill(row + c, row + t, ScreenCell{blank, s.attribute});
    s.cursor_column = t + 1;
}

void draw_key_line(TextScreen& s) {
    blank_row(s, s.height, s.attribute);
    if (!s.key_line_on) return;
    for (int n = 1; n <= s.width / 8; ++n) {
        int column = (n - 1) * 8 + 1;
        if (n >= 10) s.cell(s.height, column++) = ScreenCell{std::uint8_t('0' + n / 10), s.attribute};
        s.cell(s.height, column) = ScreenCell{std::uint8_t('0' + n % 10), s.attribute};
    }
}

Teletype teletype_at_cursor(const TextScreen& s) {
    return Teletype{s.cursor_row, std::min(s.cursor_column, s.width)};
}

// A teletype line end; the screen cursor follows it, never below the viewport.
void teletype_line_end(TextScreen& s, Teletype& t) {
    t.column = 1;
    if (t.row == s.height) {
        scroll_up(s, 1, s.height, 0x07);
    } else {
        ++t.row;
    }
    s.cursor_column = 1;
    s.cursor_row = std::min(t.row, s.viewport_bottom);
}

// Teletype characters keep the colours of the cells they land in; the
// position wraps at once after the last column, as a teletype does.
void teletype_write(TextScreen& s, Teletype& t, std::string_view text) {
    s.used = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (ch == '\n' || ch == '\r') {
            teletype_line_end(s, t);
            continue;
        }
        s.cell(t.row, t.column).glyph = static_cast<std::uint8_t>(ch);
        if (++t.column > s.width) {
            t.column = 1;
            if (t.row == s.height) {
                scroll_up(s, 1, s.height, 0x07);
            } else {
                ++t.row;
            }
        }
    }
}

Text glyph_text(int code) {
    refuse_unless(code >= 0 && code <= 255);
    return Text(1, static_cast<char>(code));
}

Text glyph_run(int count, int code) {
    refuse_unless(count >= 0);
    refuse_unless(count <= max_text_length);
    return Text(static_cast<std::size_t>(count), static_cast<char>(code & 255));
}

Text join_text(std::string_view a, std::string_view b) {
    refuse_unless(a.size() + b.size() <= static_cast<std::size_t>(max_text_length));
    Text t;
    t.reserve(a.size() + b.size());
    t.append(a);
    t.append(b);
    return t;
}
