// The renderer fed random cell screens on terminals of random sizes (1 to
// 65,535 rows and columns), at every colour depth, its frames shown in
// libvterm and read back cell for cell.
//
// Input bytes: a terminal byte (the entry and colour depth, below), a
// flags byte (bit 0: not UTF-8, bit 1: the box glyphs seen one column
// wide), the rows and columns as two 16-bit numbers (each 1 + n mod
// 65,535), then steps, each an operation byte and its arguments: cells
// written, a run of cells, the cursor, a show, a resize, the model's width
// (40 or 80), bells, a cleared screen.  The run ends with a show and the
// give-back, cleared or not as the flags' bit 2 says.
//
// The emulator holds at most 64 rows and 512 columns.  A terminal taller
// than 25 rows shows the board in the middle of its height, with blank rows
// above and below it.  The too-small notice (under 40 x 24) stands at the
// top, at most 39 characters a line, so a terminal showing it is emulated
// at up to 64 rows and 512 columns.  A board on a terminal of more than 64
// rows or 512 columns is rendered and its moves checked (every row and
// column addressed lies in the grid), without the emulator: at 65,535
// columns libvterm would hold millions of cells.
//
// Checked on every show: the grid matches the model cell for cell, with
// the cursor; or the notice is shown, its words whole, with no cursor;
// the bells rung are the model's (at most 16); no stray control byte; a
// second frame of an unchanged model is empty.  At the end, nothing beside
// or below the grid, and the give-back leaves the cursor shown, the
// colours the terminal's own, and a cleared screen or the cursor on its cell.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/text_screen.h"
#include "tests/fuzz/check.h"
#include "tests/support/vterm_screen.h"

namespace {

constexpr int emulated_rows = 64;
constexpr int emulated_columns = 512;

// The terminals: an entry, and whether it shows 24-bit colour; the built-in
// table stands for a 16-colour terminal with no entry.
struct Kind {
    const char* entry;  // nullptr: the built-in table at 16 colours
    bool truecolor;
};
constexpr Kind kinds[] = {
    {"xterm-256color", true}, {"xterm-256color", false}, {nullptr, false},         {"xterm", false},
    {"xterm-16color", false}, {"screen-256color", false}, {"tmux-256color", false}, {"linux", false},
    {"screen", false},
};
constexpr std::size_t kind_count = sizeof kinds / sizeof kinds[0];

const TermCaps& caps_of(std::size_t kind) {
    static TermCaps table[kind_count];
    static bool loaded = false;
    if (!loaded) {
        for (std::size_t i = 0; i < kind_count; ++i) {
            if (kinds[i].entry == nullptr) {
                table[i] = term_caps_builtin();
                table[i].colours = 16;
            } else {
                check(terminfo_setup(kinds[i].entry, 2));
                table[i] = term_caps_from_terminfo();
                table[i].pc_palette = std::string_view(kinds[i].entry) == "linux";
            }
            table[i].truecolor = kinds[i].truecolor;
        }
        loaded = true;
    }
    return table[kind];
}

// The input, read a byte at a time; zeros once it has run out.
struct Bytes {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool empty() const { return at == end; }
    std::uint8_t next() { return at == end ? 0 : *at++; }
    int next16() {
        const int high = next();
        return high << 8 | next();
    }
};

// A terminal's rows or columns from a 16-bit number: 1 to 65,535.
int size_from(int n) { return 1 + n % 65535; }

// One run: the terminal's strings, the renderer's record, the model and the size.
struct Rig {
    TermCaps caps;
    RenderState st;
    TextScreen s;
    int rows = 0, columns = 0;
    bool emulated = false;
};

// Whether the terminal shows the too-small notice rather than the board.
bool too_small(const Rig& g) { return g.rows < 24 || g.columns < 40; }

// The terminal row of the grid's row 1: the board's 25 rows in the middle
// of a taller terminal, the upper row of an odd gap above them.
int grid_top(const Rig& g) { return g.rows > screen_rows ? (g.rows - screen_rows) / 2 + 1 : 1; }

// The emulator, kept from run to run and resized to each terminal.
Emulator& emulator() {
    static Emulator e(24, 80, true);
    return e;
}

// The terminal's size, for the renderer and, where it can hold it, the emulator.
void set_size(Rig& g, int rows, int columns) {
    g.rows = rows;
    g.columns = columns;
    g.st.rows = rows;
    g.st.columns = columns;
    g.emulated = too_small(g) || (columns <= emulated_columns && rows <= emulated_rows);
    if (g.emulated) emulator().resize(std::min(rows, emulated_rows), std::min(columns, emulated_columns));
}

// The parameters of a CSI sequence that ends in `final` at bytes[i]; i
// moves past it.
bool csi_numbers(std::string_view bytes, std::size_t& i, char& final, int& a, int& b) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') return false;
    a = b = 0;
    int* n = &a;
    for (i += 2; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            *n = std::min(*n * 10 + (c - '0'), 1 << 20);
        } else if (c == ';') {
            n = &b;
        } else if (c >= 0x40 && c <= 0x7e) {
            final = c;
            return true;
        }
    }
    return false;
}

// On a terminal too large to emulate: every absolute move of a frame lands
// in the grid (its 25 rows from grid_top and its columns), or at the top
// left as a clear sends it.
void check_moves_in_grid(const Rig& g, std::string_view frame) {
    const int offset = g.columns > g.s.width ? (g.columns - g.s.width) / 2 : 0;
    const int top = grid_top(g);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        char final = 0;
        int a = 0, b = 0;
        if (!csi_numbers(frame, i, final, a, b)) continue;
        const int column = final == 'G' ? std::max(a, 1) : std::max(b, 1);
        if (final == 'H') {
            const int row = std::max(a, 1);
            check((row == 1 && column == 1) ||
                  (row >= top && row < top + screen_rows && column > offset && column <= offset + g.s.width));
        } else if (final == 'G') {
            check(column > offset && column <= offset + g.s.width);
        }
    }
}

constexpr std::string_view notice_words = "Please make the window at least 40 x 24";
constexpr std::string_view short_notice = "40 x 24 needed";

// The text of emulator row r from column 1, trailing blanks dropped.
std::string row_text(const Emulator& e, int r, int columns) {
    std::string t;
    for (int c = 1; c <= columns; ++c) {
        const char32_t ch = e.cell(r, c).chars[0];
        t += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The notice: its words from the start, a line per row from the top, as
// many as the rows hold; whole words where they fit the width; nothing else
// on the screen and no cursor.
void check_notice(const Rig& g) {
    const Emulator& e = emulator();
    const int rows = std::min(g.rows, emulated_rows), columns = std::min(g.columns, emulated_columns);
    const std::string_view words = g.columns >= 20 ? notice_words : short_notice;
    std::string shown, unspaced;
    int lines = 0;
    for (int r = 1; r <= rows; ++r) {
        const std::string line = row_text(e, r, columns);
        if (line.empty()) break;
        check(line.front() != ' ');
        check(static_cast<int>(line.size()) <= g.columns);
        shown += (lines++ ? " " : "") + line;
        for (char c : line)
            if (c != ' ') unspaced += c;
    }
    for (int r = lines + 1; r <= rows; ++r) check(row_text(e, r, columns).empty());
    std::string all_unspaced;
    for (char c : words)
        if (c != ' ') all_unspaced += c;
    // Rows enough: the whole notice; else as much of it as the rows hold.
    if (lines < rows) check(unspaced == all_unspaced);
    else check(all_unspaced.starts_with(unspaced));
    // The longest word is 6 letters: at 6 columns or more no word is split.
    if (g.columns >= 6) check(words.starts_with(shown));
    check(!e.cursor_visible);
}

// The controls outside escape sequences that are none of the entry's own
// (the line-drawing set's shifts, a backspace as cub1).
bool strays(const Rig& g, const std::string& bytes) {
    for (const char c : stray_controls(bytes)) {
        bool own = false;
        for (const std::string* cap : {&g.caps.cub1, &g.caps.smacs, &g.caps.rmacs, &g.caps.enacs})
            own = own || cap->find(c) != std::string::npos;
        if (!own) return true;
    }
    return false;
}

// The grid shown as the model holds it, else what differs on standard error.
void check_grid(const Rig& g) {
    const std::string wrong = grid_mismatches(emulator(), g.s, g.caps, g.rows, g.columns, grid_top(g));
    if (!wrong.empty()) std::fprintf(stderr, "fuzz_render: the terminal shows otherwise:\n%s", wrong.c_str());
    check(wrong.empty());
}

// A frame rendered and, where the terminal is emulated, read back.
void show(Rig& g) {
    Emulator& e = emulator();
    const int bells = std::min(g.s.pending_bells, 16);
    const int heard = e.bells;
    const std::string frame = render_frame(g.st, g.s, g.caps);
    g.s.pending_bells = 0;
    check(!strays(g, frame));
    if (!g.emulated) {
        check_moves_in_grid(g, frame);
    } else {
        e.feed(frame);
        check(e.bells - heard == bells);
        if (!g.s.used) check(frame.find_first_not_of('\a') == std::string::npos);
        else if (too_small(g)) check_notice(g);
        else check_grid(g);
    }
    check(render_frame(g.st, g.s, g.caps).empty());
}

// Nothing shows beside the grid, above it or below it: the columns next to
// it on each row, and the rows next to the board.
void check_outside_grid(const Rig& g) {
    if (!g.emulated || too_small(g) || !g.s.used) return;
    const Emulator& e = emulator();
    const int rows = std::min(g.rows, emulated_rows);
    const int offset = g.columns > g.s.width ? (g.columns - g.s.width) / 2 : 0;
    auto blank = [&](int r, int c) {
        const VTermScreenCell v = e.cell(r, c);
        check((v.chars[0] == 0 || v.chars[0] == U' ') && VTERM_COLOR_IS_DEFAULT_BG(&v.bg));
    };
    for (int r = 1; r <= rows; ++r) {
        if (offset > 0) blank(r, offset);
        if (offset + g.s.width < g.columns) blank(r, offset + g.s.width + 1);
    }
    const int top = grid_top(g);
    for (int c = 1; c <= std::min(g.columns, emulated_columns); ++c) {
        if (top > 1) blank(top - 1, c);
        if (top + screen_rows <= rows) blank(top + screen_rows, c);
    }
}

// The screen lowered: cursor shown, the terminal's own colours, and a cleared
// screen with the cursor top left, or the cursor left on its cell.
void check_lower(Rig& g, bool clear) {
    const std::string bytes = render_lower(g.st, &g.s, g.caps, clear);
    check(!strays(g, bytes));
    if (!g.emulated) return;
    Emulator& e = emulator();
    e.feed(bytes);
    check(e.cursor_visible);
    const VTermPos p = e.cursor();
    const bool board = g.s.used && !too_small(g);
    if (clear) {
        check(p.row == 0 && p.col == 0);
        const int rows = std::min(g.rows, emulated_rows), columns = std::min(g.columns, emulated_columns);
        for (int r = 1; r <= rows; ++r) check(row_text(e, r, columns).empty());
    } else if (board) {
        const int offset = g.columns > g.s.width ? (g.columns - g.s.width) / 2 : 0;
        check(p.row + 1 == grid_top(g) - 1 + std::min(g.s.cursor_row, g.rows));
        check(p.col + 1 == std::min(offset + std::min(g.s.cursor_column, g.s.width), g.columns));
    }
    // What is written next is in the terminal's colours, not the line-drawing set.
    e.feed("\rq");
    const VTermScreenCell v = e.cell(e.cursor().row + 1, 1);
    check(v.chars[0] == U'q');
    check(VTERM_COLOR_IS_DEFAULT_FG(&v.fg) && VTERM_COLOR_IS_DEFAULT_BG(&v.bg));
    check(!v.attrs.bold && !v.attrs.blink);
}

// A model cell from any row and column number, taken modulo the grid.
void put_cell(Rig& g, int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
    g.s.cell(row % screen_rows + 1, column % g.s.width + 1) = ScreenCell{glyph, attribute};
}

// One step of the input: an operation byte and its arguments.
void step(Rig& g, Bytes& in) {
    switch (in.next() % 8) {
    case 0: {  // cells anywhere
        const int n = in.next() % 32 + 1;
        for (int i = 0; i < n && !in.empty(); ++i) {
            const int r = in.next(), c = in.next();
            const std::uint8_t glyph = in.next();
            put_cell(g, r, c, glyph, in.next());
        }
        break;
    }
    case 1: {  // a run of one cell, on along the rows
        const int r = in.next() % screen_rows, c = in.next() % g.s.width, n = in.next();
        const std::uint8_t glyph = in.next(), attribute = in.next();
        for (int i = 0; i < n; ++i) put_cell(g, r + (c + i) / g.s.width, (c + i) % g.s.width, glyph, attribute);
        break;
    }
    case 2: {  // the cursor: any cell, a pending line end, any shape
        g.s.cursor_row = in.next() % screen_rows + 1;
        g.s.cursor_column = in.next() % (g.s.width + 1) + 1;
        g.s.cursor_shape = static_cast<CursorShape>(in.next() % 3);
        break;
    }
    case 3: show(g); break;
    case 4: {  // the window resized
        const int rows = size_from(in.next16());
        set_size(g, rows, size_from(in.next16()));
        render_invalidate(g.st);
        break;
    }
    case 5: set_width(g.s, in.next() % 2 ? 80 : 40); break;
    case 6: g.s.pending_bells = in.next() % 20; break;
    case 7:
        set_colours(g.s, in.next() % 32, in.next() % 16, std::nullopt);
        clear_screen(g.s);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return -1;
    static Rig g;
    Bytes in{data, data + size};
    const std::size_t kind = in.next() % kind_count;
    const std::uint8_t flags = in.next();
    g = Rig{};
    g.caps = caps_of(kind);
    g.caps.utf8 = (flags & 1) == 0;
    g.caps.narrow_glyphs = (flags & 2) != 0;
    const int rows = size_from(in.next16());
    set_size(g, rows, size_from(in.next16()));
    emulator().reset(g.caps.utf8);
    screen_reset(g.s);
    // A model the game never drew on sends nothing; else the game's 40 columns.
    if ((flags & 8) == 0) {
        set_screen_mode(g.s, 0);
        set_width(g.s, 40);
    }
    while (!in.empty()) step(g, in);
    show(g);
    check_outside_grid(g);
    check_lower(g, (flags & 4) != 0);
    return 0;
}
