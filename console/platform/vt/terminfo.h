// The terminal's description: its terminfo entry behind a few calls, and
// the strings and traits the renderer works from (TermCaps), taken from the
// entry or from the built-in xterm table.  terminfo.cpp is the only file
// that sees <term.h>; every capability the program uses is listed, with
// its reason, at its top.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// ---- The entry.

// Sets up the entry of terminal `name` (nullptr: $TERM) as the current one;
// `fd` is the terminal whose size the entry's lines and cols then report.
// True when the entry was found: the entry current before is then freed.
// False when there is none, and the current entry stays as it was.
bool terminfo_setup(const char* name, int fd);
// Whether an entry is current.
bool terminfo_ready();

// A string capability of the current entry without its padding delays
// ($<n>, $<n*>, $<n/>); empty when absent, cancelled or no entry is current.
std::string terminfo_string(const char* cap);
// A number capability of the current entry; -1 when absent.
int terminfo_number(const char* cap);
// A flag capability of the current entry.
bool terminfo_flag(const char* cap);

// A parametrised string expanded with these parameters (tiparm); empty for
// an empty string.
std::string terminfo_expand(const std::string& s, int a);
std::string terminfo_expand(const std::string& s, int a, int b);

// ---- What the renderer sends.

// The terminal strings and traits the renderer uses.  Parametrised strings
// are terminfo strings, expanded with terminfo_expand.
struct TermCaps {
    std::string cup, hpa, cuf, cuf1, cub1, cr, home, clear, ech;
    bool back_colour_erase = false;  // erased cells take the current background (bce)
    std::string sgr0, setaf, setab, bold, blink;
    std::string civis, cnorm, cvvis, bel;
    std::string smacs, rmacs, enacs;
    std::string cursor_style;        // DECSCUSR with one parameter (Ss)
    std::string cursor_style_reset;  // the user's cursor shape again (Se; the tty sets its own)
    std::string smcup, rmcup;        // into and out of the alternate screen
    std::string u7;                  // asks for the cursor position
    char acs[128] = {};              // line-drawing letter -> the byte the terminal takes (acsc)
    int colours = 8;                 // 8, 16, 256 or more
    bool truecolor = false;          // 24-bit SGR colours are shown
    // The 8 or 16 colours are the PC text colours (the Linux console's VGA
    // palette): they are taken colour by colour, not as readable pairs.
    bool pc_palette = false;
    bool utf8 = true;                // glyphs go out as UTF-8; otherwise line drawing and ASCII
    // The terminal was seen to show the box glyphs one column wide, so the
    // cell after a non-ASCII glyph need not be placed absolutely.
    bool narrow_glyphs = false;
};

// Whether sgr0 also ends the line-drawing set: rmacs is part of it, or there
// is no rmacs to send.
bool sgr0_ends_line_drawing(const TermCaps& caps);

// The xterm-256color strings, for when terminfo has no entry for the terminal.
TermCaps term_caps_builtin();

// The strings of the current entry; a missing cursor-addressing string
// means the built-in table.
TermCaps term_caps_from_terminfo();

// The parametrised strings of a TermCaps, each expansion made once: the
// candidate paintings of a frame ask for the same moves and colours many
// times over.
class TermExpansions {
public:
    enum Cap : std::uint32_t { hpa, cuf, cup, ech, setaf, setab };
    explicit TermExpansions(const TermCaps& term) : caps(term) {}
    const TermCaps& caps;

    // The string `cap` expanded with (a) or (a, b), kept for the next call
    // with the same ones while a and b are from 0 below 2^28 (others are
    // expanded each time, and hold only until the next such call).
    const std::string& get(Cap cap, int a, int b = 0);

private:
    std::unordered_map<std::uint64_t, std::string> cache_;
    std::string uncached_;
};
