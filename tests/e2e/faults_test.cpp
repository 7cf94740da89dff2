/* Faults from outside the game: signals, a terminal that goes away, a
 * terminal resized or shrunk under the board, a standard output that
 * cannot be written.  Every wait is bounded; the spin is slowed where a
 * fault must land in the middle of it.
 */
#include <signal.h>

#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// ---- Where the game is when the fault comes.

enum class Phase { title, typing, spinning, key_wait };

const char* phase_name(Phase p) {
    switch (p) {
        case Phase::title: return "title";
        case Phase::typing: return "typing";
        case Phase::spinning: return "spinning";
        case Phase::key_wait: return "key_wait";
    }
    return "?";
}

// The spin has begun: the window no longer shows the strip from entry 1.
bool spin_started(const Session& s) {
    return s.text_at(17, 10, 8) != "[How muc" && s.text_at(3, 2, 2) != label_text(strip_entry(1));
}

// Play up to `phase`.  The spin's pause is long enough (2 ms a unit: a
// 55-step spin takes half a minute) for the fault to land in it.
bool reach(Game& g, Phase phase) {
    if (phase == Phase::title) return g.s.wait_for_text(24, "[ Press Space Bar ]", 10);
    if (!g.to_board()) return false;
    switch (phase) {
        case Phase::typing:
            g.s.type("12");
            return g.s.wait_for_text(17, prompt_for(45) + "12", 10);
        case Phase::spinning:
            for (int label : labels)
                if (!g.stake(label, label == 5 ? "3" : "")) return false;
            return g.s.wait_until([&] { return spin_started(g.s); }, "the spin to start");
        case Phase::key_wait:
            g.s.type("1E39\r");
            return g.s.wait_for_text(22, "Hit any key to return to system", 1);
        default:
            return false;
    }
}

enum class Fault { sigterm, sighup, hangup };

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::sigterm: return "SIGTERM";
        case Fault::sighup: return "SIGHUP";
        case Fault::hangup: return "closed_terminal";
    }
    return "?";
}

void PrintTo(Fault f, std::ostream* os) { *os << fault_name(f); }
void PrintTo(Phase p, std::ostream* os) { *os << phase_name(p); }

using FaultCase = std::tuple<Fault, Phase>;

class Faults : public testing::TestWithParam<FaultCase> {};

// The program ends at once, by the signal; the pty's modes are as they were
// and the cursor is shown.  A closed terminal cannot be looked at any more:
// there the program must just end, as a hang-up ends it.
TEST_P(Faults, EndCleanlyAtEveryPhase) {
    auto [fault, phase] = GetParam();
    Game g({.pause_us = "2000"});
    ASSERT_TRUE(reach(g, phase));
    switch (fault) {
        case Fault::sigterm: g.s.send_signal(SIGTERM); break;
        case Fault::sighup: g.s.send_signal(SIGHUP); break;
        case Fault::hangup: g.s.close_master(); break;
    }
    ExitStatus st = g.s.wait_exit();
    ASSERT_TRUE(st.ended) << "still running after the fault";
    if (fault == Fault::hangup) {
        EXPECT_TRUE(st.is_signal(SIGHUP) || st.is_exit(0)) << st.describe();
        return;
    }
    EXPECT_TRUE(st.is_signal(fault == Fault::sigterm ? SIGTERM : SIGHUP)) << st.describe();
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
    EXPECT_TRUE(g.s.cursor_visible()) << g.s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Outside, Faults,
    testing::Combine(testing::Values(Fault::sigterm, Fault::sighup, Fault::hangup),
                     testing::Values(Phase::title, Phase::typing, Phase::spinning, Phase::key_wait)),
    [](const testing::TestParamInfo<FaultCase>& param_info) {
        return std::string(fault_name(std::get<0>(param_info.param))) + "_" +
               phase_name(std::get<1>(param_info.param));
    });

// ---- A terminal resized under the board.

// The board after a turn, in the terminal's current size: the frame, the
// stakes, the window where the spin stopped, the winner and the status line.
void check_after_turn(Session& s, Spins& spins, const long stakes[6]) {
    const int winner = spins.next_winner();
    long total = 0;
    for (int i = 0; i < 6; ++i) total += labels[i] == winner ? stakes[i] * winner : -stakes[i];
    CellCheck k(s, true);
    check_board(k, true, false);
    check_window(k, spins.steps);
    for (int i = 0; i < 6; ++i)
        if (stakes[i] > 0) k.text(stake_place[i].row, stake_place[i].col, number_item(stakes[i]), 14, 2);
    k.text(17, 10, "Winning Number:" + label_text(winner), 12, 1);
    k.text(21, 12, status_text(total), status_colour(total), 1);
    EXPECT_CELLS(k);
}

// Wider, then narrower again, in the middle of the spin: the spin goes on
// to the same winner and the board stands whole and centred.
TEST(Resize, DuringTheSpin) {
    const std::string clock = "45296.25";
    Game g({.clock = clock, .pause_us = "150"});
    ASSERT_TRUE(g.to_board());
    const long stakes[6] = {0, 0, 0, 7, 0, 0};
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(g.stake(labels[i], stakes[i] ? std::to_string(stakes[i]) : ""));
    ASSERT_TRUE(g.s.wait_until([&] { return spin_started(g.s); }, "the spin to start"));
    g.s.resize(30, 70);
    // The board's corner at 70 columns' offset: the spin drew at the new size.
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.cell(2, 1).ch == U'┌'; }, "the board at 70 columns"));
    g.s.resize(26, 50);
    ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
    g.s.settle();
    Spins spins(clock);
    check_after_turn(g.s, spins, stakes);
    EXPECT_EQ(stray_control_bytes(g.s.output_bytes()), "");
}

// Resized while a reply is typed: the reply so far comes back with the
// board, and typing goes on where it stood.
TEST(Resize, WhileTyping) {
    const std::string clock = "61234.5";
    Game g({.clock = clock});
    ASSERT_TRUE(g.to_board());
    g.s.type("12");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12", 10));
    g.s.resize(40, 100);
    g.s.type("3");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "123 ", 10));
    g.s.settle();
    {
        CellCheck k(g.s, true);
        check_board(k, true);
        check_window(k, 1);
        EXPECT_CELLS(k);
        EXPECT_EQ(g.s.cursor_row(), 17);
        EXPECT_EQ(g.s.cursor_col(), 30);
    }
    g.s.type("\r");
    const long stakes[6] = {123, 0, 0, 0, 0, 4};
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(g.stake(labels[i], stakes[i] ? std::to_string(stakes[i]) : ""));
    ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
    g.s.settle();
    Spins spins(clock);
    check_after_turn(g.s, spins, stakes);
}

// Too small for the board (too few rows, then too few columns): a notice
// instead; keys typed meanwhile only ring, and the board comes back whole
// when the terminal is large enough again, with the reply as it stood.
TEST(Resize, TooSmallShowsANoticeUntilItGrows) {
    Game g;
    ASSERT_TRUE(g.to_board());
    const std::string notice = "Please make the window at least 40 x 24";
    g.s.type("4");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "4", 10));
    g.s.resize(23, 40);
    ASSERT_TRUE(g.s.wait_for_text(1, notice, 1));
    g.s.type("9");
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.bells() == 1; }, "the bell"));
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(g.s.row_text(row), std::string(40, ' ')) << g.s.dump();
    EXPECT_FALSE(g.s.cursor_visible());

    g.s.resize(25, 39);
    ASSERT_TRUE(g.s.wait_for_text(1, notice, 1));
    g.s.type("9");
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.bells() == 2; }, "the bell"));

    g.s.resize(25, 40);
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "4 ", 10));
    g.s.type("2");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "42 ", 10));
    g.s.settle();
    CellCheck k(g.s, true);
    check_board(k, true);
    check_window(k, 1);
    k.text(24, 4, "Enter a negative number to quit ", 12, 1);
    EXPECT_CELLS(k);
    EXPECT_TRUE(g.s.cursor_visible());
    g.s.type("\r");
    ASSERT_TRUE(g.s.wait_for_text(6, number_item(42), 8));
}

// ---- A standard output that cannot be written.

// The fatal report goes to a full disk, or to no standard output at all:
// the game still ends at once, with status 0 and the terminal given back.
TEST(ClosedStdout, FatalErrorStillEndsCleanly) {
    struct Way {
        const char* name;
        SessionOptions options;
    };
    const Way ways[] = {
        {"full disk", {.stdout_file = "/dev/full"}},
        {"descriptor 1 closed", {.closed = {1}}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Game g(way.options);
        ASSERT_TRUE(g.to_board());
        g.s.type("1E39\r");
        ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe() << "\n" << g.s.dump();
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        EXPECT_TRUE(g.s.cursor_visible());
        EXPECT_EQ(g.s.output_bytes().find("Hit any key"), std::string::npos)
            << "a key wait with standard output not a terminal";
    }
}

// And the ordinary quit with descriptor 1 closed.
TEST(ClosedStdout, QuitStillEndsCleanly) {
    Game g({.closed = {1}});
    ASSERT_TRUE(g.to_board());
    g.s.type("-1\r");
    ExitStatus st = g.s.wait_exit();
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    EXPECT_TRUE(screen_blank(g.s)) << g.s.dump();
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
}

}  // namespace
