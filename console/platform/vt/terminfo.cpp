// The terminal's terminfo entry and the strings taken from it.  This is the
// program's only file that includes <term.h>: its macros (one per
// capability name, `columns` and `lines` among them) reach no other code.
//
// Every capability the program reads, and why:
//   Drawing (renderer.cpp; the built-in xterm table stands in without an entry)
//     cup      absolute cursor move: first cell of a row, and the cell after a
//              glyph whose width we cannot trust; also the cursor's place when
//              the terminal is given back
//     hpa      absolute column on the current row (CHA); usually the cheapest
//              way back after a non-ASCII glyph
//     cuf/cuf1 skip unchanged cells to the right (CUF)
//     cub1     a few cells to the left, when it is a plain backspace
//     ech, bce a run of blanks in one background, erased in a few bytes (ECH);
//              only where erased cells take the current background (bce)
//     cr       column 1, one byte (LF, not a capability, moves down one row:
//              output post-processing is off in raw mode)
//     home, clear  the full repaint after start, a resize or a return from the
//              background; clear also gives the cleared screen at the end
//     sgr0     back to the terminal's default colours: before a full repaint,
//              to switch blink or bold off, and at the end
//     setaf/setab, colors  8-, 16- and 256-colour foreground and background;
//              colors picks among them
//     bold     brightens the foreground on an 8-colour terminal
//     blink    the attribute's blink bit
//     civis/cnorm/cvvis  hide the text cursor while the game draws; show it
//              while a reply is typed (cnorm, and cvvis after it for a block)
//     Ss       DECSCUSR (ESC [ n SP q): underline (4) and block (2) shapes where
//              the terminal has it
//     Se       the built-in table's way back to the terminal's own shape; once
//              the game has the screen, the tty puts back the style the user
//              had instead (see below)
//     bel      the model's bell
//     smacs/rmacs/acsc  the line-drawing set for box glyphs when the locale is
//              not UTF-8
//     enacs    makes the line-drawing set available where smacs is a shift
//              (SO); sent with every full repaint
//   The screen and the start-up questions (tty.cpp)
//     smcup/rmcup  the game's own screen (the alternate one), so that the
//              user's screen comes back as it was; without them the game clears
//     u7       asks for the cursor position after one box glyph placed with
//              cup: how wide the terminal shows the box glyphs
//     u6       the form of the cursor position report (answers.cpp)
//     lines, cols  the terminal's size where the window-size ioctl gives none
//   Keys (key_tables.cpp, and the end-to-end tests that type them)
//     kcuu1 kcud1 kcub1 kcuf1 khome kend kich1 kdch1 kpp knp kcbt kent kri kind
//              the named keys, which win over the built-in forms of the same bytes
//     kf1..kf12  function keys; kf13..kf63 fill in Shift, Ctrl, Ctrl+Shift, Alt
//              and Alt+Shift with them where the built-in table has no meaning
//     kUP kDN kLFT kRIT kHOM kEND kPRV kNXT kIC kDC, and with 3..8 after them
//              the modified gray keys (Shift bare, the xterm modifier number
//              otherwise)
//     kbs      (tests only) the Backspace key's bytes
// Sent without a capability, since terminfo cannot describe them:
//     ESC [ 38;2;r;g;b m / ESC [ 48;2;r;g;b m  24-bit colours, only when
//              COLORTERM says truecolor or 24bit, or the start-up colour test
//              finds them kept
//     ESC [ 48;2;12;34;56 m, ESC P $ q m ESC \, sgr0  the start-up colour test
//              where colors is 8 or 16 (not on the Linux console): the
//              background read back with DECRQSS for SGR
//     ESC P $ q SP q ESC \  DECRQSS for DECSCUSR, where the terminal has Ss:
//              the user's cursor style, put back at the end as ESC [ n SP q
//              (ESC [ 0 SP q, the terminal's default, when there is no answer)
// Padding delays ($<n>) in the strings are dropped: a terminal that still
// needs them would show them as text.
#include "console/platform/vt/terminfo.h"

#include <cstring>

namespace {

// Padding delays taken out of a terminfo string.
std::string without_padding(const char* s) {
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
    c.back_colour_erase = terminfo_flag("bce");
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
    const int colours = terminfo_number("colors");
    c.colours = colours > 0 && (!c.setaf.empty()) ? colours : 0;
    return c;
}

bool sgr0_ends_line_drawing(const TermCaps& caps) {
    return caps.rmacs.empty() || caps.sgr0.find(caps.rmacs) != std::string::npos;
}

const std::string& TermExpansions::get(Cap cap, int a, int b) {
    auto expand = [&](std::string& out) {
        switch (cap) {
            case hpa: out = terminfo_expand(caps.hpa, a); break;
            case cuf: out = terminfo_expand(caps.cuf, a); break;
            case cup: out = terminfo_expand(caps.cup, a, b); break;
            case ech: out = terminfo_expand(caps.ech, a); break;
            case setaf: out = terminfo_expand(caps.setaf, a); break;
            case setab: out = terminfo_expand(caps.setab, a); break;
        }
    };
    // The key holds 28 bits a parameter (a terminal's size, an unsigned
    // short, and more); a parameter it cannot hold is expanded each time.
    constexpr int limit = 1 << 28;
    if (a < 0 || a >= limit || b < 0 || b >= limit) {
        expand(uncached_);
        return uncached_;
    }
    const std::uint64_t key = std::uint64_t{cap} << 56 | static_cast<std::uint64_t>(a) << 28 | static_cast<std::uint64_t>(b);
    auto [it, added] = cache_.try_emplace(key);
    if (added) expand(it->second);
    return it->second;
}

// ---- The terminfo library itself.  Its header comes last: it defines a
// ---- macro for every capability name.

#include <curses.h>
#include <term.h>

namespace {

bool present(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1); }

}  // namespace

bool terminfo_setup(const char* name, int fd) {
    int err = 0;
    TERMINAL* before = cur_term;
    const bool loaded = setupterm(name, fd, &err) == OK && err == 1;
    // The entry is read afresh: the one current before is no longer needed.
    if (loaded && before != nullptr && before != cur_term) del_curterm(before);
    return loaded;
}

bool terminfo_ready() { return cur_term != nullptr; }

std::string terminfo_string(const char* cap) {
    if (cur_term == nullptr) return {};
    const char* s = tigetstr(cap);
    return present(s) ? without_padding(s) : std::string();
}

int terminfo_number(const char* cap) {
    if (cur_term == nullptr) return -1;
    const int n = tigetnum(cap);
    return n >= 0 ? n : -1;
}

bool terminfo_flag(const char* cap) { return cur_term != nullptr && tigetflag(cap) > 0; }

std::string terminfo_expand(const std::string& s, int a) {
    if (s.empty()) return {};
    const char* out = tiparm(s.c_str(), a);
    return out ? std::string(out) : std::string();
}

std::string terminfo_expand(const std::string& s, int a, int b) {
    if (s.empty()) return {};
    const char* out = tiparm(s.c_str(), a, b);
    return out ? std::string(out) : std::string();
}
