// The diff renderer: model cells against the record of what the terminal was
// sent, turned into the shortest bytes we can find.  Model rows 1..25,
// columns 1..width; terminal row = row offset + model row, terminal column
// = column offset + model column (see renderer.h).
//
// A frame is built more than once and the shortest bytes go: once with the
// changed cells in screen order, the pen switched as they come, and once
// with them grouped by the pen that paints them, each group in screen order
// (two orders of the groups are tried).  Where a screen mixes colours cell
// by cell, as the wheel window and the bet boxes do, the groups save a
// colour switch at almost every cell.  Either way a run of blanks may be
// erased over cells still to be painted, and a short gap may be crossed by
// writing cells in the current pen rather than moving.
//
// The terminal strings it sends, and why, are listed at the top of
// terminfo.cpp; the pen's bytes come from pen.cpp.
// Glyphs go out as UTF-8 (printable ASCII as itself); no C0 control byte
// other than CR, LF, BS and BEL is ever sent outside an escape sequence.
#include "console/platform/vt/renderer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "console/platform/vt/cp437.h"
#include "console/platform/vt/pen.h"

namespace {

// A sent cell looks like the model cell: same glyph, and the same colours
// where they can be seen (a blank shows only its background).
bool looks_same(const SentCell& sent, const ScreenCell& model) {
    if (!sent.known) return false;
    if (cp437_is_blank(model.glyph) && cp437_is_blank(sent.glyph))
        return background_of(sent.attribute) == background_of(model.attribute);
    return sent.glyph == model.glyph && sent.attribute == model.attribute;
}

// A glyph that goes out as one byte and leaves the column known.
bool single_byte_glyph(std::uint8_t code) { return code == 0 || (code >= 32 && code <= 126); }

// The frame being built: the output bytes and the state they leave behind.
struct Frame {
    RenderState& st;
    const TextScreen& screen;
    const TermCaps& caps;
    TermExpansions& x;
    ColourMode mode;
    int offset = 0;      // the terminal columns before the grid
    int row_offset = 0;  // the terminal rows before the grid
    std::string out;
};

void reset_pen(Frame& f) {
    f.out += f.caps.sgr0;
    f.st.pen = pen_default;
    if (sgr0_ends_line_drawing(f.caps)) f.st.line_drawing = false;
}

// Switch the pen to the attribute a cell needs; returns the attribute the
// terminal will record for the cell.
int set_pen(Frame& f, int wanted, bool blank) {
    bool reset = false;
    f.out += pen_change(f.x, f.mode, f.st.pen, wanted, blank, reset);
    if (reset && sgr0_ends_line_drawing(f.caps)) f.st.line_drawing = false;
    f.st.pen = wanted;
    return wanted;
}

// Leave the line-drawing set, when it is on.
void end_line_drawing(Frame& f, std::string& out) {
    if (!f.st.line_drawing) return;
    out += f.caps.rmacs;
    f.st.line_drawing = false;
}

// The bytes of one glyph, switching the line-drawing set as needed.  Sets
// `trusted` to whether the column after it is known.
std::string glyph_bytes(Frame& f, std::uint8_t code, bool& trusted) {
    std::string out;
    trusted = true;
    if (single_byte_glyph(code)) {
        end_line_drawing(f, out);
        out += code == 0 ? ' ' : static_cast<char>(code);
        return out;
    }
    if (f.caps.utf8) {
        cp437_append_utf8(out, code);
        trusted = f.caps.narrow_glyphs;
        return out;
    }
    const char letter = cp437_line_drawing(code);
    const char acs = letter ? f.caps.acs[static_cast<unsigned char>(letter)] : 0;
    if (acs && !f.caps.smacs.empty()) {
        if (!f.st.line_drawing) {
            out += f.caps.smacs;
            f.st.line_drawing = true;
        }
        out += acs;
        return out;
    }
    end_line_drawing(f, out);
    out += cp437_ascii_stand_in(code);
    return out;
}

void keep_shortest(std::string& best, bool& have, std::string candidate) {
    if (!have || candidate.size() < best.size()) {
        best = std::move(candidate);
        have = true;
    }
}

// The shortest way along the current row from column `from` (0: not known)
// to column `to`; nothing when the terminal has no way.
std::optional<std::string> horizontal_move(TermExpansions& x, int from, int to) {
    const TermCaps& caps = x.caps;
    if (from == to) return std::string();
    std::string best;
    bool have = false;
    if (!caps.hpa.empty()) keep_shortest(best, have, x.get(TermExpansions::hpa, to - 1));
    if (!caps.cr.empty()) {
        std::string s = caps.cr;
        if (to > 1) s += to - 1 == 1 && !caps.cuf1.empty() ? caps.cuf1 : x.get(TermExpansions::cuf, to - 1);
        if (to == 1 || !caps.cuf.empty() || !caps.cuf1.empty()) keep_shortest(best, have, s);
    }
    if (from > 0 && to > from) {
        if (to - from == 1 && !caps.cuf1.empty()) keep_shortest(best, have, caps.cuf1);
        if (!caps.cuf.empty()) keep_shortest(best, have, x.get(TermExpansions::cuf, to - from));
    }
    if (from > 0 && to < from && caps.cub1 == "\b" && from - to <= 4)
        keep_shortest(best, have, std::string(static_cast<std::size_t>(from - to), '\b'));
    if (!have) return std::nullopt;
    return best;
}

// Whether the current pen shows a cell of this glyph and attribute as it
// should: the same attribute, or for a blank the same background.
bool pen_shows(int pen, std::uint8_t glyph, int attribute) {
    return cp437_is_blank(glyph) ? background_of(pen) == background_of(attribute) : pen == attribute;
}

// The bytes of a glyph written inside a skipped gap, where the column after
// it must stay known: printable ASCII, and the other glyphs only where they
// go out as UTF-8 one column wide.  False when the glyph cannot be used.
bool gap_glyph(const Frame& f, std::uint8_t code, std::string& bytes) {
    if (single_byte_glyph(code)) {
        bytes += code == 0 ? ' ' : static_cast<char>(code);
        return true;
    }
    if (!f.caps.utf8 || !f.caps.narrow_glyphs) return false;
    cp437_append_utf8(bytes, code);
    return true;
}

// The gap cells from the cursor up to (not including) terminal column `to`
// on the cursor's row (model row `row`), written in the current pen, when
// they can be: each one the model's glyph where the pen shows it as the
// model wants (a cell still to be painted is then done on the way), a blank
// over any other cell still to be painted, or else the glyph the terminal
// shows, where the pen shows it unchanged.  With `apply` the record of the terminal takes what
// was written.
bool gap_rewrite(Frame& f, int row, int to, std::string& bytes, bool apply) {
    RenderState& st = f.st;
    if (st.pen < 0 || st.pen >= pen_default || st.line_drawing) return false;
    bytes.clear();
    for (int tc = st.column; tc < to; ++tc) {
        const int mc = tc - f.offset;
        if (mc < 1 || mc > f.screen.width) return false;
        SentCell& s = st.sent_at(row, mc);
        const ScreenCell& m = f.screen.cell(row, mc);
        std::uint8_t glyph;
        if (pen_shows(st.pen, m.glyph, m.attribute) && gap_glyph(f, m.glyph, bytes)) {
            glyph = m.glyph;
        } else if (!looks_same(s, m)) {
            // Still to be painted: any glyph will do until then.
            glyph = 32;
            bytes += ' ';
        } else if (pen_shows(st.pen, s.glyph, s.attribute) && gap_glyph(f, s.glyph, bytes)) {
            glyph = s.glyph;
        } else {
            return false;
        }
        if (apply) s = SentCell{glyph, static_cast<std::uint8_t>(st.pen), true};
    }
    return true;
}

// Move the terminal cursor to terminal (row, column) by the shortest means.
void move_to(Frame& f, int row, int column) {
    RenderState& st = f.st;
    if (st.row == row && st.column == column) return;
    std::string best = row == 1 && column == 1 && !f.caps.home.empty()
                           ? f.caps.home
                           : f.x.get(TermExpansions::cup, row - 1, column - 1);
    bool have = true;
    bool best_is_gap = false;
    if (st.row == row) {
        if (auto h = horizontal_move(f.x, st.column, column)) keep_shortest(best, have, *h);
        std::string gap;
        if (st.column > 0 && column > st.column && gap_rewrite(f, row - f.row_offset, column, gap, false) &&
            gap.size() < best.size()) {
            best = gap;
            best_is_gap = true;
        }
    } else if (st.row > 0 && row == st.row + 1) {
        if (auto h = horizontal_move(f.x, st.column, column)) keep_shortest(best, have, "\n" + *h);
        if (auto h = horizontal_move(f.x, 1, column); h && !f.caps.cr.empty())
            keep_shortest(best, have, f.caps.cr + "\n" + *h);
    }
    if (best_is_gap) {
        std::string again;
        gap_rewrite(f, row - f.row_offset, column, again, true);
    }
    f.out += best;
    st.row = row;
    st.column = column;
}

void write_cell(Frame& f, int row, int model_column) {
    RenderState& st = f.st;
    const ScreenCell& m = f.screen.cell(row, model_column);
    const int tc = f.offset + model_column;
    move_to(f, f.row_offset + row, tc);
    const bool blank = cp437_is_blank(m.glyph);
    const int drawn = set_pen(f, m.attribute, blank);
    bool trusted = true;
    f.out += glyph_bytes(f, m.glyph, trusted);
    st.sent_at(row, model_column) = SentCell{m.glyph, static_cast<std::uint8_t>(drawn), true};
    if (tc >= st.columns) {
        // The last terminal column leaves a pending wrap whose handling varies.
        st.row = 0;
        st.column = 0;
    } else {
        st.column = trusted ? tc + 1 : 0;
    }
}

// Whether a cell still differs from what the terminal was sent, and so
// will be painted later in the frame.
bool pending(const Frame& f, int row, int model_column) {
    return !looks_same(f.st.sent_at(row, model_column), f.screen.cell(row, model_column));
}

// A run of blanks in one background from model column `from`, erased in
// place when that is shorter than writing them.  The run may pass over
// cells still to be painted (they are painted over the erased cells later).
// True when the run was erased.
bool erase_run(Frame& f, int row, int from, int last_column) {
    if (f.caps.ech.empty() || !f.caps.back_colour_erase) return false;
    const ScreenCell& first = f.screen.cell(row, from);
    if (!cp437_is_blank(first.glyph)) return false;
    int n = 0, blanks = 0;
    for (int c = from; c <= last_column; ++c) {
        const ScreenCell& m = f.screen.cell(row, c);
        if (cp437_is_blank(m.glyph) && background_of(m.attribute) == background_of(first.attribute)) {
            ++blanks;
            n = c - from + 1;
        } else if (!pending(f, row, c)) {
            break;
        }
    }
    const std::string& erase = f.x.get(TermExpansions::ech, n);
    // Erasing leaves the cursor at the run's start, so the next move is longer.
    if (blanks < 8 || erase.size() + 4 >= static_cast<std::size_t>(blanks)) return false;
    move_to(f, f.row_offset + row, f.offset + from);
    const int drawn = set_pen(f, first.attribute, true);
    end_line_drawing(f, f.out);
    f.out += erase;
    for (int c = from; c < from + n; ++c)
        f.st.sent_at(row, c) = SentCell{32, static_cast<std::uint8_t>(drawn), true};
    return true;
}

// The changed cells painted in screen order, the pen switched as they come.
void paint_in_screen_order(Frame& f, int rows, int columns) {
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            // An erased run leaves the cells it passed over to be painted.
            if (pending(f, r, c) && !erase_run(f, r, c, columns)) write_cell(f, r, c);
        }
    }
}

// The changed cells in groups that one pen paints: the cells of one
// attribute, with the changed blanks that adjoin them in their background
// (so a run of text and spaces stays one run); the other changed blanks by
// background alone.  Each group is painted in screen order.
struct CellGroup {
    int key = 0;  // an attribute, or blank_key + background for blanks alone
    bool blank = false;
    std::vector<std::uint16_t> cells;  // (row - 1) * max_columns + column - 1, in screen order
};
constexpr int blank_key = 256;

std::vector<CellGroup> group_changed_cells(const Frame& f, int rows, int columns) {
    std::vector<CellGroup> groups;
    std::array<int, blank_key + 8> group_of;
    group_of.fill(-1);
    // Keys for the changed cells of a row, by model column; -1 marks a cell
    // that stands.
    std::array<int, max_columns + 1> keys{};
    auto key = [&keys](int c) -> int& { return keys[static_cast<std::size_t>(c)]; };
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const ScreenCell& m = f.screen.cell(r, c);
            if (looks_same(f.st.sent_at(r, c), m))
                key(c) = -1;
            else if (cp437_is_blank(m.glyph))
                key(c) = blank_key + background_of(m.attribute);
            else
                key(c) = m.attribute;
        }
        // A blank joins the text beside it in the same background.
        auto background = [](int k) { return k >= blank_key ? k - blank_key : background_of(k); };
        for (int c = 2; c <= columns; ++c) {
            const int left = key(c - 1), k = key(c);
            if (k >= blank_key && left >= 0 && background(left) == k - blank_key) key(c) = left;
        }
        for (int c = columns - 1; c >= 1; --c) {
            const int right = key(c + 1), k = key(c);
            if (k >= blank_key && right >= 0 && right < blank_key && background(right) == k - blank_key)
                key(c) = right;
        }
        for (int c = 1; c <= columns; ++c) {
            const int k = key(c);
            if (k < 0) continue;
            int& group = group_of[static_cast<std::size_t>(k)];
            if (group < 0) {
                group = static_cast<int>(groups.size());
                groups.push_back(CellGroup{k, k >= blank_key, {}});
            }
            groups[static_cast<std::size_t>(group)].cells.push_back(
                static_cast<std::uint16_t>((r - 1) * max_columns + c - 1));
        }
    }
    // Blanks alone join a group of text in their background where there is
    // one: its pen paints them without a switch of its own.
    std::vector<CellGroup> merged;
    for (CellGroup& g : groups) {
        if (!g.blank) merged.push_back(std::move(g));
    }
    for (CellGroup& g : groups) {
        if (!g.blank) continue;
        CellGroup* host = nullptr;
        for (CellGroup& m : merged) {
            if (!m.blank && background_of(m.key) == g.key - blank_key &&
                (host == nullptr || m.cells.size() > host->cells.size()))
                host = &m;
        }
        if (host == nullptr) {
            merged.push_back(std::move(g));
            continue;
        }
        const std::size_t middle = host->cells.size();
        host->cells.insert(host->cells.end(), g.cells.begin(), g.cells.end());
        std::inplace_merge(host->cells.begin(), host->cells.begin() + static_cast<std::ptrdiff_t>(middle),
                           host->cells.end());
    }
    std::sort(merged.begin(), merged.end(),
              [](const CellGroup& a, const CellGroup& b) { return a.cells.front() < b.cells.front(); });
    return merged;
}

// The attribute a group's pen takes on from `pen`, and the bytes of the switch.
std::size_t pen_switch_size(Frame& f, int pen, const CellGroup& g, int& next_pen) {
    next_pen = g.blank ? (g.key - blank_key) << 4 : g.key;
    bool reset = false;
    return pen_change(f.x, f.mode, pen, next_pen, g.blank, reset).size();
}

enum class GroupOrder {
    first_seen,   // as the groups first appear in screen order
    nearest_pen,  // each time the group the pen reaches in the fewest bytes
};

void paint_by_colour(Frame& f, const std::vector<CellGroup>& groups, int columns, GroupOrder order) {
    std::vector<bool> done(groups.size(), false);
    int pen = f.st.pen;
    for (std::size_t n = 0; n < groups.size(); ++n) {
        std::size_t pick = n;
        if (order == GroupOrder::nearest_pen) {
            std::size_t best = SIZE_MAX;
            for (std::size_t i = 0; i < groups.size(); ++i) {
                if (done[i]) continue;
                int next = 0;
                const std::size_t cost = pen_switch_size(f, pen, groups[i], next);
                if (cost < best) {
                    best = cost;
                    pick = i;
                }
            }
        }
        done[pick] = true;
        for (const std::uint16_t cell : groups[pick].cells) {
            const int r = cell / max_columns + 1, c = cell % max_columns + 1;
            // Cells of later groups may have been done on the way.
            if (pending(f, r, c) && !erase_run(f, r, c, columns)) write_cell(f, r, c);
        }
        pen = f.st.pen;
    }
}

void show_cursor(Frame& f) {
    RenderState& st = f.st;
    const TextScreen& s = f.screen;
    const int visible_rows = st.rows >= screen_rows ? screen_rows : min_terminal_rows;
    CursorShape shape = s.cursor_shape;
    if (s.cursor_row > visible_rows) shape = CursorShape::hidden;
    if (shape == CursorShape::hidden) {
        if (st.cursor != static_cast<int>(CursorShape::hidden)) f.out += f.caps.civis;
        st.cursor = static_cast<int>(CursorShape::hidden);
        return;
    }
    const int column = std::min(s.cursor_column, s.width);
    move_to(f, f.row_offset + s.cursor_row, f.offset + column);
    if (st.cursor == static_cast<int>(shape)) return;
    if (!f.caps.cursor_style.empty()) {
        f.out += terminfo_expand(f.caps.cursor_style, shape == CursorShape::block ? 2 : 4);
        st.shape_changed = true;
        if (st.cursor != static_cast<int>(CursorShape::underline) &&
            st.cursor != static_cast<int>(CursorShape::block))
            f.out += f.caps.cnorm;
    } else {
        // cvvis only changes how a shown cursor looks (in screen's entry it
        // does not show it), so cnorm always comes first.
        f.out += f.caps.cnorm;
        if (shape == CursorShape::block) f.out += f.caps.cvvis;
    }
    st.cursor = static_cast<int>(shape);
}

}  // namespace

void render_invalidate(RenderState& st) {
    st.screen_known = false;
    st.notice_shown = false;
    st.row = st.column = 0;
    st.pen = pen_unknown;
    st.cursor = -1;
}

std::string render_frame(RenderState& st, const TextScreen& screen, const TermCaps& caps) {
    TermExpansions x(caps);
    Frame f{st, screen, caps, x, colour_mode(caps), 0, 0, {}};
    if (screen.used) {
        if (st.columns < min_terminal_columns || st.rows < min_terminal_rows) {
            if (!st.notice_shown) {
                reset_pen(f);
                f.out += caps.clear + caps.civis;
                const std::vector<std::string> lines = too_small_notice_lines(st.columns, st.rows);
                for (std::size_t i = 0; i < lines.size(); ++i)
                    f.out += terminfo_expand(caps.cup, static_cast<int>(i), 0) + lines[i];
                st.screen_known = false;
                st.notice_shown = true;
                st.row = st.column = 0;
                st.cursor = static_cast<int>(CursorShape::hidden);
            }
        } else {
            st.notice_shown = false;
            if (!st.screen_known || st.laid_out_width != screen.width) {
                if (st.pen != pen_default) reset_pen(f);
                f.out += caps.clear;
                if (!caps.utf8) f.out += caps.enacs;
                st.row = st.column = 1;
                for (auto& row : st.sent)
                    for (auto& cell : row) cell.known = false;
                st.screen_known = true;
                st.laid_out_width = screen.width;
            }
            f.offset = render_column_offset(st.columns, screen.width);
            f.row_offset = render_row_offset(st.rows);
            const int rows = st.rows >= screen_rows ? screen_rows : min_terminal_rows;
            const int columns = std::min(screen.width, st.columns);
            // Candidates, each on its own copy of the record: screen order,
            // and the cells grouped by pen in two orders.  The shortest goes.
            RenderState best_state = st;
            Frame best{best_state, screen, caps, x, f.mode, f.offset, f.row_offset, {}};
            paint_in_screen_order(best, rows, columns);
            show_cursor(best);
            const std::vector<CellGroup> groups = group_changed_cells(f, rows, columns);
            if (groups.size() > 1) {
                for (const GroupOrder order : {GroupOrder::first_seen, GroupOrder::nearest_pen}) {
                    RenderState state = st;
                    Frame g{state, screen, caps, x, f.mode, f.offset, f.row_offset, {}};
                    paint_by_colour(g, groups, columns, order);
                    show_cursor(g);
                    if (g.out.size() < best.out.size()) {
                        best_state = state;
                        best.out = std::move(g.out);
                    }
                }
            }
            st = best_state;
            f.out += best.out;
        }
    }
    for (int i = 0; i < std::min(screen.pending_bells, 16); ++i) f.out += caps.bel;
    return f.out;
}

std::string render_lower(RenderState& st, const TextScreen* last, const TermCaps& caps,
                           bool clear) {
    std::string out = caps.sgr0;
    if (st.line_drawing && !sgr0_ends_line_drawing(caps)) out += caps.rmacs;
    st.line_drawing = false;
    st.pen = pen_default;
    if (clear) {
        out += caps.clear;
        st.screen_known = false;
    } else if (last != nullptr && last->used && st.screen_known) {
        const int offset = render_column_offset(st.columns, last->width);
        const int row = std::min(last->cursor_row + render_row_offset(st.rows), st.rows);
        const int column = std::min(std::min(last->cursor_column, last->width) + offset, st.columns);
        out += terminfo_expand(caps.cup, row - 1, column - 1);
    }
    out += caps.cnorm;
    if (st.shape_changed) out += caps.cursor_style_reset;
    st.cursor = static_cast<int>(CursorShape::underline);
    return out;
}
