/* The main scenarios on every kind of terminal the game is run in: each
 * terminal type, with and without 24-bit colour, in a UTF-8 and a plain
 * locale.  One case is one short game: the board, an edited reply, a turn,
 * the quit.  Keys are sent as the terminal's terminfo entry names them.
 */
#include <cctype>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "console/platform/vt/terminfo.h"
#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

struct TermKind {
    const char* term;
    bool colour;  // false: no colour at all, only the text is checked
};

const TermKind term_kinds[] = {
    {"xterm-256color", true}, {"xterm", true}, {"screen-256color", true},
    {"tmux-256color", true},  {"linux", true}, {"vt220", false},
};

using MatrixCase = std::tuple<TermKind, bool /*truecolor*/, std::string /*locale*/>;

std::string case_name(const testing::TestParamInfo<MatrixCase>& info) {
    auto [kind, truecolor, locale] = info.param;
    std::string name = std::string(kind.term) + (truecolor ? "_truecolor" : "") + "_" + locale;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The one-byte controls a terminal's own entry sends for what the game
// uses: BS to move left, SO and SI to enter and leave line drawing.
std::string own_controls(const std::string& term) {
    std::string allowed;
    for (const char* cap : {"cub1", "smacs", "rmacs", "enacs"})
        for (char c : terminfo_string_of(term.c_str(), cap))
            if (static_cast<unsigned char>(c) < 0x20 && c != '\x1b') allowed += c;
    return allowed;
}

// Bytes with the controls spelled out, for messages.
std::string printable(const std::string& bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == 0x1B) out += "\\E";
        else if (c < 0x20 || c == 0x7F) out += "^" + std::string(1, static_cast<char>(c ^ 0x40));
        else out += static_cast<char>(c);
    }
    return out;
}

void PrintTo(const TermKind& kind, std::ostream* os) { *os << kind.term; }

class Matrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(Matrix, BoardEditTurnAndQuit) {
    auto [kind, truecolor, locale] = GetParam();
    const bool utf8 = locale == "C.UTF-8";
    const std::string clock = "45296.25";
    Game g({.term = kind.term, .colorterm = truecolor ? "truecolor" : "", .clock = clock,
            .locale = locale, .keys_from_terminfo = true});
    ASSERT_TRUE(g.to_board());
    ASSERT_TRUE(g.s.wait_for_text(24, "Enter a negative number to quit", 4));
    g.s.settle();
    {
        CellCheck k(g.s, truecolor && kind.colour);
        if (!kind.colour) k.ignore_colours();
        check_board(k, utf8);
        check_window(k, 1);
        k.text(17, 10, prompt_for(45), 15, 1);
        k.text(24, 4, "Enter a negative number to quit ", 12, 1);
        EXPECT_CELLS(k);
    }

    // 123, Left, Left, Del gives 13; End (or Right where the terminal has
    // no End key), 9 gives 139.
    const bool has_end = !terminfo_string_of(kind.term, "kend").empty();
    g.s.type("123");
    g.s.key(Key::left);
    g.s.key(Key::left);
    g.s.key(Key::del);
    g.s.key(has_end ? Key::end : Key::right);
    g.s.type("9");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "139 ", 10));
    g.s.key(Key::enter);
    ASSERT_TRUE(g.s.wait_for_text(6, number_item(139), 8));

    // The rest of the turn: 2 on 1, then the spin and the settlement.
    ASSERT_TRUE(g.stake(20, ""));
    for (int label : {10, 5, 2}) ASSERT_TRUE(g.stake(label, ""));
    ASSERT_TRUE(g.stake(1, "2"));
    ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
    g.s.settle();
    Spins spins(clock);
    const int winner = spins.next_winner();
    const long total = (winner == 45 ? 139 * 45 : -139) + (winner == 1 ? 2 : -2);
    {
        CellCheck k(g.s, truecolor && kind.colour);
        if (!kind.colour) k.ignore_colours();
        k.text(6, 8, number_item(139), 14, 2);
        k.text(14, 25, number_item(2), 14, 2);
        check_window(k, spins.steps);
        k.text(17, 10, "Winning Number:" + label_text(winner), 12, 1);
        k.text(21, 12, status_text(total), status_colour(total), 1);
        EXPECT_CELLS(k);
    }

    g.s.type(" ");
    ASSERT_TRUE(g.stake(45, "-1"));
    ExitStatus st = g.s.wait_exit();
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    EXPECT_TRUE(screen_blank(g.s)) << g.s.dump();
    EXPECT_TRUE(g.s.cursor_visible());
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
    EXPECT_EQ(stray_control_bytes(g.s.output_bytes(), own_controls(kind.term)), "");
    const std::string& out = g.s.output_bytes();
    const std::size_t padding = out.find("$<");
    EXPECT_EQ(padding, std::string::npos)
        << "terminfo padding sent as text: " << printable(out.substr(padding < 24 ? 0 : padding - 24, 40));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Matrix,
                         testing::Combine(testing::ValuesIn(term_kinds), testing::Bool(),
                                          testing::Values(std::string("C.UTF-8"), std::string("C"))),
                         case_name);

}  // namespace
