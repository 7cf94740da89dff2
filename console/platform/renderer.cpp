// The diff renderer: model cells against the record of what the terminal was
// sent, turned into the shortest bytes we can find.  Model rows 1..25,
// columns 1..width; terminal row = model row, terminal column = offset +
// model column (see renderer.h).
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
// Every string the backend sends, and why:
//   cup      absolute cursor move: first cell of a row, and the cell after a
//            glyph whose width we cannot trust
//   hpa      absolute column on the current row (CHA); usually the cheapest
//            way back after a non-ASCII glyph
//   cuf/cuf1 skip unchanged cells to the right (CUF)
//   cub1     a few cells to the left, when it is a plain backspace
//   ech      a run of blanks in one background, erased in a few bytes (ECH);
//            only where erased cells take the current background (bce)
//   cr, LF   column 1 / the next row, one byte each (output post-processing
//            is off in raw mode, so LF moves down only)
//   home, clear  the full repaint after start, a resize or a return from the
//            background; clear also gives the cleared screen at the end
//   sgr0     back to the terminal's default colours: before a full repaint,
//            to switch blink or bold off, and at the end
//   setaf/setab  16- and 256-colour foreground and background
//   ESC[38;2;r;g;bm / ESC[48;2;r;g;bm  24-bit colours, which terminfo cannot
//            describe; sent only when COLORTERM says truecolor or 24bit
//   bold     brightens the foreground on an 8-colour terminal
//   blink    the attribute's blink bit
//   civis/cnorm/cvvis  hide the text cursor while the game draws; show it
//            as an underline (cnorm) or a block (cvvis) while a reply is typed
//   Ss (DECSCUSR, ESC[n q)  underline (4) and block (2) shapes where the
//            terminal has it; Se (or ESC[0 q) gives the user's shape back
//   bel      the model's bell
//   smacs/rmacs/acsc  the line-drawing set for box glyphs when the locale is
//            not UTF-8
//   enacs    makes the line-drawing set available where smacs is a shift
//            (SO); sent with every full repaint
// Padding delays ($<n>) in terminfo strings are dropped: a terminal that
// still needs them would show them as text.
// Glyphs go out as UTF-8 (printable ASCII as itself); no C0 control byte
// other than CR, LF, BS and BEL is ever sent outside an escape sequence.
#include "console/platform/renderer.h"

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; these collide with ours.
#undef bell
#undef clear_screen
#undef columns
#undef lines

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "console/platform/cp437.h"

namespace {

// Rows and columns count from 1; they become array indexes here only.
constexpr std::size_t at_index(int position) { return static_cast<std::size_t>(position - 1); }

constexpr std::uint32_t pc_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour order (blue first) to ANSI order (red first).
constexpr int pc_to_ansi_low[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string expand(const std::string& cap, int a) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a);
    return s ? std::string(s) : std::string();
}

std::string expand(const std::string& cap, int a, int b) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a, b);
    return s ? std::string(s) : std::string();
}

// A terminfo string without its padding delays ($<n>, $<n*>, $<n/>).
std::string terminfo_string(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close) {
                p = close;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Parametrised strings expanded once per frame: the candidate paintings of
// a frame ask for the same moves and colours many times over.
class Expansions {
public:
    enum Cap : std::uint32_t { hpa, cuf, cup, ech, setaf, setab };
    explicit Expansions(const TermCaps& terminal_caps) : caps(terminal_caps) {}
    const TermCaps& caps;

    const std::string& get(Cap cap, int a, int b = 0) {
        const std::uint32_t key = cap << 24 | static_cast<std::uint32_t>((a & 0xFFF) << 12 | (b & 0xFFF));
        auto [it, added] = cache_.try_emplace(key);
        if (added) {
            switch (cap) {
                case hpa: it->second = expand(caps.hpa, a); break;
                case cuf: it->second = expand(caps.cuf, a); break;
                case cup: it->second = expand(caps.cup, a, b); break;
                case ech: it->second = expand(caps.ech, a); break;
                case setaf: it->second = expand(caps.setaf, a); break;
                case setab: it->second = expand(caps.setab, a); break;
            }
        }
        return it->second;
    }

private:
    std::unordered_map<std::uint32_t, std::string> cache_;
};

int foreground_of(int attribute) { return attribute & 15; }
int background_of(int attribute) { return (attribute >> 4) & 7; }
bool blinks(int attribute) { return (attribute & 0x80) != 0; }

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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string colour_sgr(Expansions& x, ColourMode mode, int fg, int bg, bool set_fg, bool set_bg) {
    std::string out;
    switch (mode) {
        case ColourMode::truecolor: {
            if (!set_fg && !set_bg) return out;
            out = "\x1b[";
            auto rgb = [&](int code, int pc) {
                std::uint32_t v = pc_palette[pc];
                out += std::to_string(code) + ";2;" + std::to_string(v >> 16) + ";" +
                       std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
            };
            if (set_fg) rgb(38, fg);
            if (set_fg && set_bg) out += ';';
            if (set_bg) rgb(48, bg);
            out += 'm';
            return out;
        }
        case ColourMode::indexed256:
            if (set_fg) out += x.get(Expansions::setaf, nearest_cube_index(fg));
            if (set_bg) out += x.get(Expansions::setab, nearest_cube_index(bg));
            return out;
        case ColourMode::ansi16:
            if (set_fg) out += x.get(Expansions::setaf, pc_to_ansi(fg));
            if (set_bg) out += x.get(Expansions::setab, pc_to_ansi(bg));
            return out;
        case ColourMode::ansi8:
            if (set_fg) out += x.get(Expansions::setaf, pc_to_ansi(fg) & 7);
            if (set_bg) out += x.get(Expansions::setab, pc_to_ansi(bg) & 7);
            return out;
    }
    return out;
}

// The frame being built: the output bytes and the state they leave behind.
struct Frame {
    RenderState& st;
    const TextScreen& screen;
    const TermCaps& caps;
    Expansions& x;
    ColourMode mode;
    int offset = 0;
    std::string out;
};

// The bytes that take the pen from attribute `pen` (or pen_unknown,
// pen_default) to what a cell of attribute `wanted` needs.  A blank keeps
// the pen's foreground and blink, which it cannot show; `wanted` becomes the
// attribute the terminal will record for the cell, and `reset` tells whether
// the bytes go through sgr0.
std::string pen_change(Expansions& x, ColourMode mode, int pen, int& wanted, bool blank,
                       bool& reset) {
    const TermCaps& caps = x.caps;
    std::string out;
    reset = false;
    const bool pen_is_model = pen >= 0 && pen < pen_default;
    if (blank && pen_is_model) wanted = (pen & 0x8F) | (wanted & 0x70);
    if (pen == wanted) return out;

    bool full = !pen_is_model;
    if (pen_is_model) {
        if (blinks(pen) && !blinks(wanted)) full = true;
        if (mode == ColourMode::ansi8 && foreground_of(pen) >= 8 && foreground_of(wanted) < 8)
            full = true;
    }
    if (full) {
        if (pen != pen_default) {
            out += caps.sgr0;
            reset = true;
        }
        out += colour_sgr(x, mode, foreground_of(wanted), background_of(wanted), true, true);
        if (mode == ColourMode::ansi8 && foreground_of(wanted) >= 8) out += caps.bold;
        if (blinks(wanted)) out += caps.blink;
    } else {
        const bool fg_differs = foreground_of(pen) != foreground_of(wanted);
        const bool bg_differs = background_of(pen) != background_of(wanted);
        if (mode == ColourMode::ansi8) {
            // Light and dark share one colour number; bold tells them apart.
            const bool fg_number_differs =
                (pc_to_ansi(foreground_of(pen)) & 7) != (pc_to_ansi(foreground_of(wanted)) & 7);
            out += colour_sgr(x, mode, foreground_of(wanted), background_of(wanted),
                              fg_number_differs, bg_differs);
            if (foreground_of(pen) < 8 && foreground_of(wanted) >= 8) out += caps.bold;
        } else {
            out += colour_sgr(x, mode, foreground_of(wanted), background_of(wanted), fg_differs,
                              bg_differs);
        }
        if (!blinks(pen) && blinks(wanted)) out += caps.blink;
    }
    return out;
}

void reset_pen(Frame& f) {
    f.out += f.caps.sgr0;
    f.st.pen = pen_default;
    if (f.caps.rmacs.empty() || f.caps.sgr0.find(f.caps.rmacs) != std::string::npos)
        f.st.line_drawing = false;
}

// Switch the pen to the attribute a cell needs; returns the attribute the
// terminal will record for the cell.
int set_pen(Frame& f, int wanted, bool blank) {
    bool reset = false;
    f.out += pen_change(f.x, f.mode, f.st.pen, wanted, blank, reset);
    if (reset && (f.caps.rmacs.empty() || f.caps.sgr0.find(f.caps.rmacs) != std::string::npos))
        f.st.line_drawing = false;
    f.st.pen = wanted;
    return wanted;
}

// The bytes of one glyph, switching the line-drawing set as needed.  Sets
// `trusted` to whether the column after it is known.
std::string glyph_bytes(Frame& f, std::uint8_t code, bool& trusted) {
    std::string out;
    trusted = true;
    if (single_byte_glyph(code)) {
        if (f.st.line_drawing) {
            out += f.caps.rmacs;
            f.st.line_drawing = false;
        }
        out += code == 0 ? ' ' : static_cast<char>(code);
        return out;
    }
    if (f.caps.utf8) {
        append_utf8(out, cp437_to_unicode(code));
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
    if (f.st.line_drawing) {
        out += f.caps.rmacs;
        f.st.line_drawing = false;
    }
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
std::optional<std::string> horizontal_move(Expansions& x, int from, int to) {
    const TermCaps& caps = x.caps;
    if (from == to) return std::string();
    std::string best;
    bool have = false;
    if (!caps.hpa.empty()) keep_shortest(best, have, x.get(Expansions::hpa, to - 1));
    if (!caps.cr.empty()) {
        std::string s = caps.cr;
        if (to > 1) s += to - 1 == 1 && !caps.cuf1.empty() ? caps.cuf1 : x.get(Expansions::cuf, to - 1);
        if (to == 1 || !caps.cuf.empty() || !caps.cuf1.empty()) keep_shortest(best, have, s);
    }
    if (from > 0 && to > from) {
        if (to - from == 1 && !caps.cuf1.empty()) keep_shortest(best, have, caps.cuf1);
        if (!caps.cuf.empty()) keep_shortest(best, have, x.get(Expansions::cuf, to - from));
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
    append_utf8(bytes, cp437_to_unicode(code));
    return true;
}

// The gap cells from the cursor up to (not including) terminal column `to`
// on the cursor's row, written in the current pen, when they can be: each
// one the model's glyph where the pen shows it as the model wants (a cell
// still to be painted is then done on the way), a blank over any other cell
// still to be painted, or else the glyph the terminal shows, where the pen
// shows it unchanged.  With `apply` the record of the terminal takes what
// was written.
bool gap_rewrite(Frame& f, int row, int to, std::string& bytes, bool apply) {
    RenderState& st = f.st;
    if (st.pen < 0 || st.pen >= pen_default || st.line_drawing) return false;
    bytes.clear();
    for (int tc = st.column; tc < to; ++tc) {
        const int mc = tc - f.offset;
        if (mc < 1 || mc > f.screen.width) return false;
        SentCell& s = st.sent[at_index(row)][at_index(mc)];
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

// Move the terminal cursor to (row, column) by the shortest means.
void move_to(Frame& f, int row, int column) {
    RenderState& st = f.st;
    if (st.row == row && st.column == column) return;
    std::string best = row == 1 && column == 1 && !f.caps.home.empty()
                           ? f.caps.home
                           : f.x.get(Expansions::cup, row - 1, column - 1);
    bool have = true;
    bool best_is_gap = false;
    if (st.row == row) {
        if (auto h = horizontal_move(f.x, st.column, column)) keep_shortest(best, have, *h);
        std::string gap;
        if (st.column > 0 && column > st.column && gap_rewrite(f, row, column, gap, false) &&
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
        gap_rewrite(f, row, column, again, true);
    }
    f.out += best;
    st.row = row;
    st.column = column;
}

void write_cell(Frame& f, int row, int model_column) {
    RenderState& st = f.st;
    const ScreenCell& m = f.screen.cell(row, model_column);
    const int tc = f.offset + model_column;
    move_to(f, row, tc);
    const bool blank = cp437_is_blank(m.glyph);
    const int drawn = set_pen(f, m.attribute, blank);
    bool trusted = true;
    f.out += glyph_bytes(f, m.glyph, trusted);
    st.sent[at_index(row)][at_index(model_column)] = SentCell{m.glyph, static_cast<std::uint8_t>(drawn), true};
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
    return !looks_same(f.st.sent[at_index(row)][at_index(model_column)], f.screen.cell(row, model_column));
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
    const std::string& erase = f.x.get(Expansions::ech, n);
    // Erasing leaves the cursor at the run's start, so the next move is longer.
    if (blanks < 8 || erase.size() + 4 >= static_cast<std::size_t>(blanks)) return false;
    move_to(f, row, f.offset + from);
    const int drawn = set_pen(f, first.attribute, true);
    if (f.st.line_drawing) {
        f.out += f.caps.rmacs;
        f.st.line_drawing = false;
    }
    f.out += erase;
    for (int c = from; c < from + n; ++c)
        f.st.sent[at_index(row)][at_index(c)] = SentCell{32, static_cast<std::uint8_t>(drawn), true};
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
    std::array<int, max_columns> key{};
    for (int r = 1; r <= rows; ++r) {
        // Keys for the changed cells of the row; -1 marks a cell that stands.
        for (int c = 1; c <= columns; ++c) {
            const ScreenCell& m = f.screen.cell(r, c);
            if (looks_same(f.st.sent[at_index(r)][at_index(c)], m))
                key[at_index(c)] = -1;
            else if (cp437_is_blank(m.glyph))
                key[at_index(c)] = blank_key + background_of(m.attribute);
            else
                key[at_index(c)] = m.attribute;
        }
        // A blank joins the text beside it in the same background.
        auto background = [](int k) { return k >= blank_key ? k - blank_key : background_of(k); };
        for (int c = 2; c <= columns; ++c) {
            const int left = key[at_index(c - 1)], k = key[at_index(c)];
            if (k >= blank_key && left >= 0 && background(left) == k - blank_key) key[at_index(c)] = left;
        }
        for (int c = columns - 1; c >= 1; --c) {
            const int right = key[at_index(c + 1)], k = key[at_index(c)];
            if (k >= blank_key && right >= 0 && right < blank_key && background(right) == k - blank_key)
                key[at_index(c)] = right;
        }
        for (int c = 1; c <= columns; ++c) {
            const int k = key[at_index(c)];
            if (k < 0) continue;
            int& group = group_of[static_cast<std::size_t>(k)];
            if (group < 0) {
                group = static_cast<int>(groups.size());
                groups.push_back(CellGroup{k, k >= blank_key, {}});
            }
            groups[static_cast<std::size_t>(group)].cells.push_back(static_cast<std::uint16_t>((r - 1) * max_columns + c - 1));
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
    move_to(f, s.cursor_row, f.offset + column);
    if (st.cursor == static_cast<int>(shape)) return;
    if (!f.caps.cursor_style.empty()) {
        f.out += expand(f.caps.cursor_style, shape == CursorShape::block ? 2 : 4);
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

std::vector<std::string> too_small_notice_lines(int columns, int rows) {
    const std::string_view text =
        columns >= 20 ? "Please make the window at least 40 x 24" : "40 x 24 needed";
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && static_cast<int>(lines.size()) < rows) {
        std::size_t end = std::min(text.size(), at + width);
        if (end < text.size() && text[end] != ' ') {
            const std::size_t space = text.rfind(' ', end);
            if (space != std::string_view::npos && space > at) end = space;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return lines;
}

TermCaps term_caps_builtin() {
    TermCaps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.hpa = "\x1b[%i%p1%dG";
    c.cuf = "\x1b[%p1%dC";
    c.cuf1 = "\x1b[C";
    c.cub1 = "\b";
    c.cr = "\r";
    c.home = "\x1b[H";
    c.ech = "\x1b[%p1%dX";
    c.back_colour_erase = true;
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b(B\x1b[m";
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?12l\x1b[?25h";
    c.cvvis = "\x1b[?12;25h";
    c.bel = "\a";
    c.smacs = "\x1b(0";
    c.rmacs = "\x1b(B";
    c.cursor_style = "\x1b[%p1%d q";
    c.cursor_style_reset = "\x1b[2 q";
    c.smcup = "\x1b[?1049h";
    c.rmcup = "\x1b[?1049l";
    c.u7 = "\x1b[6n";
    for (const char* p = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"; p[0] && p[1]; p += 2)
        c.acs[static_cast<unsigned char>(p[0])] = p[1];
    c.colours = 256;
    return c;
}

TermCaps term_caps_from_terminfo() {
    TermCaps c;
    const TermCaps builtin = term_caps_builtin();
    c.cup = terminfo_string("cup");
    if (c.cup.empty()) return builtin;
    c.hpa = terminfo_string("hpa");
    c.cuf = terminfo_string("cuf");
    c.cuf1 = terminfo_string("cuf1");
    c.cub1 = terminfo_string("cub1");
    c.cr = terminfo_string("cr");
    c.home = terminfo_string("home");
    c.ech = terminfo_string("ech");
    c.back_colour_erase = tigetflag("bce") > 0;
    c.clear = terminfo_string("clear");
    if (c.clear.empty()) c.clear = builtin.clear;
    c.sgr0 = terminfo_string("sgr0");
    c.setaf = terminfo_string("setaf");
    c.setab = terminfo_string("setab");
    c.bold = terminfo_string("bold");
    c.blink = terminfo_string("blink");
    c.civis = terminfo_string("civis");
    c.cnorm = terminfo_string("cnorm");
    c.cvvis = terminfo_string("cvvis");
    c.bel = terminfo_string("bel");
    c.smacs = terminfo_string("smacs");
    c.rmacs = terminfo_string("rmacs");
    c.enacs = terminfo_string("enacs");
    c.cursor_style = terminfo_string("Ss");
    c.cursor_style_reset = terminfo_string("Se");
    c.smcup = terminfo_string("smcup");
    c.rmcup = terminfo_string("rmcup");
    c.u7 = terminfo_string("u7");
    const std::string acsc = terminfo_string("acsc");
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
        c.acs[static_cast<unsigned char>(acsc[i]) & 127] = acsc[i + 1];
    const int colours = tigetnum("colors");
    c.colours = colours > 0 && (!c.setaf.empty()) ? colours : 0;
    return c;
}

bool term_caps_load(const char* terminal_name, TermCaps& caps) {
    int err = 0;
    TERMINAL* before = cur_term;
    const bool loaded = setupterm(terminal_name, 2, &err) == OK && err == 1;
    caps = loaded ? term_caps_from_terminfo() : term_caps_builtin();
    // The strings are copied: an entry loaded earlier is no longer needed.
    if (loaded && before != nullptr && before != cur_term) del_curterm(before);
    return loaded;
}

ColourMode colour_mode(const TermCaps& caps) {
    if (caps.truecolor) return ColourMode::truecolor;
    if (caps.colours >= 256) return ColourMode::indexed256;
    if (caps.colours >= 16) return ColourMode::ansi16;
    return ColourMode::ansi8;
}

std::uint32_t pc_colour_rgb(int pc_colour) { return pc_palette[pc_colour & 15]; }

int pc_to_ansi(int pc_colour) {
    return pc_to_ansi_low[pc_colour & 7] + (pc_colour & 8);
}

namespace {

int nearest_cube_index_of(int pc_colour) {
    const std::uint32_t rgb = pc_palette[pc_colour & 15];
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_distance = -1;
    for (int i = 16; i < 256; ++i) {
        int cr, cg, cb;
        if (i < 232) {
            cr = level[(i - 16) / 36];
            cg = level[((i - 16) / 6) % 6];
            cb = level[(i - 16) % 6];
        } else {
            cr = cg = cb = 8 + 10 * (i - 232);
        }
        const long d = long(cr - r) * (cr - r) + long(cg - g) * (cg - g) + long(cb - b) * (cb - b);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

int nearest_cube_index(int pc_colour) {
    static const std::array<int, 16> table = [] {
        std::array<int, 16> t{};
        for (std::size_t pc = 0; pc < 16; ++pc) t[pc] = nearest_cube_index_of(static_cast<int>(pc));
        return t;
    }();
    return table[pc_colour & 15];
}

void render_invalidate(RenderState& st) {
    st.screen_known = false;
    st.notice_shown = false;
    st.row = st.column = 0;
    st.pen = pen_unknown;
    st.cursor = -1;
}

std::string render_frame(RenderState& st, const TextScreen& screen, const TermCaps& caps) {
    Expansions x(caps);
    Frame f{st, screen, caps, x, colour_mode(caps), 0, {}};
    if (screen.used) {
        if (st.columns < min_terminal_columns || st.rows < min_terminal_rows) {
            if (!st.notice_shown) {
                reset_pen(f);
                f.out += caps.clear + caps.civis;
                const std::vector<std::string> lines = too_small_notice_lines(st.columns, st.rows);
                for (std::size_t i = 0; i < lines.size(); ++i)
                    f.out += expand(caps.cup, static_cast<int>(i), 0) + lines[i];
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
            f.offset = st.columns > screen.width ? (st.columns - screen.width) / 2 : 0;
            const int rows = st.rows >= screen_rows ? screen_rows : min_terminal_rows;
            const int columns = std::min(screen.width, st.columns);
            // Candidates, each on its own copy of the record: screen order,
            // and the cells grouped by pen in two orders.  The shortest goes.
            RenderState best_state = st;
            Frame best{best_state, screen, caps, x, f.mode, f.offset, {}};
            paint_in_screen_order(best, rows, columns);
            show_cursor(best);
            const std::vector<CellGroup> groups = group_changed_cells(f, rows, columns);
            if (groups.size() > 1) {
                for (const GroupOrder order : {GroupOrder::first_seen, GroupOrder::nearest_pen}) {
                    RenderState state = st;
                    Frame g{state, screen, caps, x, f.mode, f.offset, {}};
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

std::string render_restore(RenderState& st, const TextScreen* last, const TermCaps& caps,
                           bool clear) {
    std::string out = caps.sgr0;
    if (st.line_drawing && caps.sgr0.find(caps.rmacs) == std::string::npos) out += caps.rmacs;
    st.line_drawing = false;
    st.pen = pen_default;
    if (clear) {
        out += caps.clear;
        st.screen_known = false;
    } else if (last != nullptr && last->used && st.screen_known) {
        const int offset = st.columns > last->width ? (st.columns - last->width) / 2 : 0;
        const int row = std::min(last->cursor_row, st.rows);
        const int column = std::min(std::min(last->cursor_column, last->width) + offset, st.columns);
        out += expand(caps.cup, row - 1, column - 1);
    }
    out += caps.cnorm;
    if (st.shape_changed) out += caps.cursor_style_reset;
    st.cursor = static_cast<int>(CursorShape::underline);
    return out;
}
