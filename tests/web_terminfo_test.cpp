// The browser build's terminfo stand-in against the terminfo library: its
// tiparm, built here under another name, expands every string of the
// built-in xterm table as the library's tiparm does, for parameters 0..9999
// and as the renderer calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/platform/vt/terminfo.h"

// The stand-in's tiparm (console/platform/vt/builtin_terminfo), renamed at its build.
extern "C" char* web_tiparm(const char* format, ...);

namespace {

// Every string of the built-in table, by its terminfo name.
std::vector<std::pair<const char*, std::string>> builtin_strings() {
    const TermCaps c = term_caps_builtin();
    return {
        {"cup", c.cup},     {"hpa", c.hpa},       {"cuf", c.cuf},       {"cuf1", c.cuf1},
        {"cub1", c.cub1},   {"cr", c.cr},         {"home", c.home},     {"clear", c.clear},
        {"ech", c.ech},     {"sgr0", c.sgr0},     {"setaf", c.setaf},   {"setab", c.setab},
        {"bold", c.bold},   {"blink", c.blink},   {"civis", c.civis},   {"cnorm", c.cnorm},
        {"cvvis", c.cvvis}, {"bel", c.bel},       {"smacs", c.smacs},   {"rmacs", c.rmacs},
        {"enacs", c.enacs}, {"Ss", c.cursor_style}, {"Se", c.cursor_style_reset},
        {"smcup", c.smcup}, {"rmcup", c.rmcup},   {"u7", c.u7},
    };
}

std::string stand_in(const std::string& s, int a) { return web_tiparm(s.c_str(), a); }
std::string stand_in(const std::string& s, int a, int b) { return web_tiparm(s.c_str(), a, b); }

// How many parameters a string takes: its highest %pN.
int parameters_of(const std::string& s) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '%' && s[i + 1] == 'p' && s[i + 2] >= '1' && s[i + 2] <= '9')
            n = std::max(n, s[i + 2] - '0');
    return n;
}

}  // namespace

// Every string with as many parameters as it takes, each 0..9999 (a second
// one against a spread of the first, and the other way round).  Strings
// without parameters come back unchanged from both.
TEST(WebTerminfo, EveryBuiltInStringOverParameters0To9999) {
    const int others[] = {0, 1, 9, 10, 23, 24, 39, 79, 99, 100, 255, 999, 1000, 4095, 9999};
    int two_parameter_strings = 0;
    for (const auto& [name, s] : builtin_strings()) {
        if (s.empty()) continue;
        SCOPED_TRACE(name);
        const int parameters = parameters_of(s);
        ASSERT_LE(parameters, 2) << "the renderer passes at most two";
        int mismatches = 0;  // a few, not ten thousand, when a code is expanded wrongly
        const auto expect_same = [&](const std::string& ours, const std::string& library, int x, int y) {
            if (ours == library) return;
            ++mismatches;
            ADD_FAILURE() << "parameters " << x << ", " << y << ": stand-in \"" << ours
                          << "\", library \"" << library << "\"";
        };
        for (int a = 0; a <= 9999 && mismatches < 5; ++a) {
            if (parameters < 2) {
                expect_same(stand_in(s, a), terminfo_expand(s, a), a, 0);
                continue;
            }
            for (const int b : others) {
                expect_same(stand_in(s, a, b), terminfo_expand(s, a, b), a, b);
                expect_same(stand_in(s, b, a), terminfo_expand(s, b, a), b, a);
            }
        }
        if (parameters == 2) ++two_parameter_strings;
    }
    EXPECT_EQ(two_parameter_strings, 1) << "cup";
}

// The renderer's own calls: rows 0..24 and columns 0..79 for cup, columns
// for hpa and cuf, run lengths for ech, colour numbers for setaf and setab,
// and the cursor shapes for Ss.
TEST(WebTerminfo, TheRenderersCalls) {
    const TermCaps c = term_caps_builtin();
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            EXPECT_EQ(stand_in(c.cup, row, column), terminfo_expand(c.cup, row, column));
    for (int n = 0; n < 256; ++n) {
        for (const std::string* s : {&c.hpa, &c.cuf, &c.ech, &c.setaf, &c.setab})
            EXPECT_EQ(stand_in(*s, n), terminfo_expand(*s, n)) << *s << " " << n;
    }
    for (const int shape : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_EQ(stand_in(c.cursor_style, shape), terminfo_expand(c.cursor_style, shape));
}
