// The diff renderer: model cells against the record of what the terminal was
// sent, turned into the shortest bytes we can find.  Model rows 1..25,
// columns 1..width; terminal row = model row, terminal column = offset +
// model column (see renderer.h).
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

#include "console/platform/cp437.h"

namespace {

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

std::string colour_sgr(const TermCaps& caps, ColourMode mode, int fg, int bg, bool set_fg,
                       bool set_bg) {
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
            if (set_fg) out += expand(caps.setaf, nearest_cube_index(fg));
            if (set_bg) out += expand(caps.setab, nearest_cube_index(bg));
            return out;
        case ColourMode::ansi16:
            if (set_fg) out += expand(caps.setaf, pc_to_ansi(fg));
            if (set_bg) out += expand(caps.setab, pc_to_ansi(bg));
            return out;
        case ColourMode::ansi8:
            if (set_fg) out += expand(caps.setaf, pc_to_ansi(fg) & 7);
            if (set_bg) out += expand(caps.setab, pc_to_ansi(bg) & 7);
            return out;
    }
    return out;
}

// The frame being built: the output bytes and the state they leave behind.
struct Frame {
    RenderState& st;
    const TextScreen& screen;
    const TermCaps& caps;
    ColourMode mode;
    int offset = 0;
    std::string out;
};

void reset_pen(Frame& f) {
    f.out += f.caps.sgr0;
    f.st.pen = pen_default;
    if (f.caps.rmacs.empty() || f.caps.sgr0.find(f.caps.rmacs) != std::string::npos)
        f.st.line_drawing = false;
}

// Switch the pen to the attribute a cell needs.  A blank keeps the pen's
// foreground and blink, which it cannot show; returns the attribute the
// terminal will record for the cell.
int set_pen(Frame& f, int wanted, bool blank) {
    RenderState& st = f.st;
    const bool pen_is_model = st.pen >= 0 && st.pen < pen_default;
    if (blank && pen_is_model) wanted = (st.pen & 0x8F) | (wanted & 0x70);
    if (st.pen == wanted) return wanted;

    bool full = !pen_is_model;
    if (pen_is_model) {
        if (blinks(st.pen) && !blinks(wanted)) full = true;
        if (f.mode == ColourMode::ansi8 && foreground_of(st.pen) >= 8 && foreground_of(wanted) < 8)
            full = true;
    }
    if (full) {
        if (st.pen != pen_default) reset_pen(f);
        f.out += colour_sgr(f.caps, f.mode, foreground_of(wanted), background_of(wanted), true, true);
        if (f.mode == ColourMode::ansi8 && foreground_of(wanted) >= 8) f.out += f.caps.bold;
        if (blinks(wanted)) f.out += f.caps.blink;
    } else {
        const bool fg_differs = foreground_of(st.pen) != foreground_of(wanted);
        const bool bg_differs = background_of(st.pen) != background_of(wanted);
        if (f.mode == ColourMode::ansi8) {
            // Light and dark share one colour number; bold tells them apart.
            const bool fg_number_differs = (pc_to_ansi(foreground_of(st.pen)) & 7) !=
                                           (pc_to_ansi(foreground_of(wanted)) & 7);
            f.out += colour_sgr(f.caps, f.mode, foreground_of(wanted), background_of(wanted),
                                fg_number_differs, bg_differs);
            if (foreground_of(st.pen) < 8 && foreground_of(wanted) >= 8) f.out += f.caps.bold;
        } else {
            f.out += colour_sgr(f.caps, f.mode, foreground_of(wanted), background_of(wanted),
                                fg_differs, bg_differs);
        }
        if (!blinks(st.pen) && blinks(wanted)) f.out += f.caps.blink;
    }
    st.pen = wanted;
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
std::optional<std::string> horizontal_move(const TermCaps& caps, int from, int to) {
    if (from == to) return std::string();
    std::string best;
    bool have = false;
    if (!caps.hpa.empty()) keep_shortest(best, have, expand(caps.hpa, to - 1));
    if (!caps.cr.empty()) {
        std::string s = caps.cr;
        if (to > 1) s += to - 1 == 1 && !caps.cuf1.empty() ? caps.cuf1 : expand(caps.cuf, to - 1);
        if (to == 1 || !caps.cuf.empty() || !caps.cuf1.empty()) keep_shortest(best, have, s);
    }
    if (from > 0 && to > from) {
        if (to - from == 1 && !caps.cuf1.empty()) keep_shortest(best, have, caps.cuf1);
        if (!caps.cuf.empty()) keep_shortest(best, have, expand(caps.cuf, to - from));
    }
    if (from > 0 && to < from && caps.cub1 == "\b" && from - to <= 4)
        keep_shortest(best, have, std::string(from - to, '\b'));
    if (!have) return std::nullopt;
    return best;
}

// The gap cells from the cursor up to (not including) terminal column `to`
// on the cursor's row, written again as they stand, when they can be: each
// one a single-byte glyph that looks the same in the current pen.
bool gap_rewrite(Frame& f, int row, int to, std::string& bytes) {
    RenderState& st = f.st;
    if (st.pen < 0 || st.pen >= pen_default || st.line_drawing) return false;
    bytes.clear();
    for (int tc = st.column; tc < to; ++tc) {
        const int mc = tc - f.offset;
        if (mc < 1 || mc > f.screen.width) return false;
        const SentCell& s = st.sent[row - 1][mc - 1];
        if (!s.known || !single_byte_glyph(s.glyph)) return false;
        const bool same = cp437_is_blank(s.glyph)
                              ? background_of(st.pen) == background_of(s.attribute)
                              : st.pen == s.attribute;
        if (!same) return false;
        bytes += s.glyph == 0 ? ' ' : static_cast<char>(s.glyph);
    }
    return true;
}

// Move the terminal cursor to (row, column) by the shortest means.
void move_to(Frame& f, int row, int column) {
    RenderState& st = f.st;
    if (st.row == row && st.column == column) return;
    std::string best = row == 1 && column == 1 && !f.caps.home.empty()
                           ? f.caps.home
                           : expand(f.caps.cup, row - 1, column - 1);
    bool have = true;
    bool best_is_gap = false;
    if (st.row == row) {
        if (auto h = horizontal_move(f.caps, st.column, column)) keep_shortest(best, have, *h);
        std::string gap;
        if (st.column > 0 && column > st.column && gap_rewrite(f, row, column, gap) &&
            gap.size() < best.size()) {
            best = gap;
            best_is_gap = true;
        }
    } else if (st.row > 0 && row == st.row + 1) {
        if (auto h = horizontal_move(f.caps, st.column, column)) keep_shortest(best, have, "\n" + *h);
        if (auto h = horizontal_move(f.caps, 1, column); h && !f.caps.cr.empty())
            keep_shortest(best, have, f.caps.cr + "\n" + *h);
    }
    if (best_is_gap) {
        // The gap cells are now written in the current pen.
        for (int tc = st.column; tc < column; ++tc)
            st.sent[row - 1][tc - f.offset - 1].attribute = static_cast<std::uint8_t>(st.pen);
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
    st.sent[row - 1][model_column - 1] = SentCell{m.glyph, static_cast<std::uint8_t>(drawn), true};
    if (tc >= st.columns) {
        // The last terminal column leaves a pending wrap whose handling varies.
        st.row = 0;
        st.column = 0;
    } else {
        st.column = trusted ? tc + 1 : 0;
    }
}

// A run of blanks in one background from model column `from`, erased in
// place when that is shorter than writing them.  Returns the columns done.
int erase_run(Frame& f, int row, int from, int last_column) {
    if (f.caps.ech.empty() || !f.caps.back_colour_erase) return 0;
    const ScreenCell& first = f.screen.cell(row, from);
    if (!cp437_is_blank(first.glyph)) return 0;
    int n = 0;
    while (from + n <= last_column) {
        const ScreenCell& m = f.screen.cell(row, from + n);
        if (!cp437_is_blank(m.glyph) || background_of(m.attribute) != background_of(first.attribute))
            break;
        ++n;
    }
    const std::string erase = expand(f.caps.ech, n);
    // Erasing leaves the cursor at the run's start, so the next move is longer.
    if (n < 8 || erase.size() + 4 >= static_cast<std::size_t>(n)) return 0;
    move_to(f, row, f.offset + from);
    const int drawn = set_pen(f, first.attribute, true);
    if (f.st.line_drawing) {
        f.out += f.caps.rmacs;
        f.st.line_drawing = false;
    }
    f.out += erase;
    for (int c = from; c < from + n; ++c)
        f.st.sent[row - 1][c - 1] = SentCell{32, static_cast<std::uint8_t>(drawn), true};
    return n;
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
    } else if (shape == CursorShape::block && !f.caps.cvvis.empty()) {
        f.out += f.caps.cvvis;
    } else {
        f.out += f.caps.cnorm;
    }
    st.cursor = static_cast<int>(shape);
}

constexpr const char* too_small_notice = "Please make the window at least 40 x 24";

}  // namespace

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

int nearest_cube_index(int pc_colour) {
    const std::uint32_t rgb = pc_palette[pc_colour & 15];
    const int r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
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

void render_invalidate(RenderState& st) {
    st.screen_known = false;
    st.notice_shown = false;
    st.row = st.column = 0;
    st.pen = pen_unknown;
    st.cursor = -1;
}

std::string render_frame(RenderState& st, const TextScreen& screen, const TermCaps& caps) {
    Frame f{st, screen, caps, colour_mode(caps), 0, {}};
    if (screen.used) {
        if (st.columns < min_terminal_columns || st.rows < min_terminal_rows) {
            if (!st.notice_shown) {
                reset_pen(f);
                f.out += caps.clear + caps.civis;
                f.out.append(too_small_notice,
                             std::min<std::size_t>(std::strlen(too_small_notice), st.columns));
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
            for (int r = 1; r <= rows; ++r) {
                for (int c = 1; c <= columns; ++c) {
                    if (looks_same(st.sent[r - 1][c - 1], screen.cell(r, c))) continue;
                    const int erased = erase_run(f, r, c, columns);
                    if (erased > 0)
                        c += erased - 1;
                    else
                        write_cell(f, r, c);
                }
            }
            show_cursor(f);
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
    if (st.shape_changed)
        out += caps.cursor_style_reset.empty() ? std::string("\x1b[0 q") : caps.cursor_style_reset;
    out += caps.cnorm;
    st.cursor = static_cast<int>(CursorShape::underline);
    return out;
}
