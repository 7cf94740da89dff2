/* Faults from outside the game: signals, a terminal that goes away, a
 * terminal resized or shrunk under the board, a standard output that
 * cannot be written.  Every wait is bounded; the spin is slowed where a
 * fault must land in the middle of it.
 */
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// ---- The terminal or its shell goes away.

enum class Loss { closed_terminal, shell_gone };

const char* loss_name(Loss l) { return l == Loss::closed_terminal ? "closed_terminal" : "shell_gone"; }

void PrintTo(Loss l, std::ostream* os) { *os << loss_name(l); }

using LossCase = std::tuple<Loss, Phase>;

class Losses : public testing::TestWithParam<LossCase> {};

// The window is closed: the game ends by the hang-up at once, at every
// phase, instead of spinning on a dead terminal.  The shell that ran it
// goes: the kernel hangs the game up with the terminal still there, and the
// game gives it back before it goes.
TEST_P(Losses, EndByHangUpAtEveryPhase) {
    auto [loss, phase] = GetParam();
    Game g({.pause_us = "2000", .as_job = loss == Loss::shell_gone});
    ASSERT_TRUE(reach(g, phase));
    if (loss == Loss::closed_terminal) {
        g.s.close_master();
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_signal(SIGHUP)) << st.describe();
        return;
    }
    const pid_t game = g.s.program_pid();
    g.s.end_leader();
    ASSERT_TRUE(g.s.wait_until([&] { return process_gone(game); }, "the game to end"));
    g.s.pump();
    EXPECT_FALSE(g.s.alternate_screen());
    EXPECT_EQ(g.s.dump(), g.s.dump_before());
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
}

INSTANTIATE_TEST_SUITE_P(
    Outside, Losses,
    testing::Combine(testing::Values(Loss::closed_terminal, Loss::shell_gone),
                     testing::Values(Phase::title, Phase::typing, Phase::spinning, Phase::key_wait)),
    [](const testing::TestParamInfo<LossCase>& param_info) {
        return std::string(loss_name(std::get<0>(param_info.param))) + "_" +
               phase_name(std::get<1>(param_info.param));
    });

// SIGHUP at its default action, ignored (as nohup leaves it) or blocked (as
// a parent's mask can): a lost terminal ends the game at once, by the
// hang-up where SIGHUP has its default action, else with exit status 1.
// The whole terminal closed, at rest and in the spin; or only its input
// lost (a second pty, hung up), with the screen still there to be given
// back.
TEST(LostTerminal, EndsAtOnceWithAFailureStatus) {
    const std::pair<HangUp, const char*> sighups[] = {
        {HangUp::default_action, "SIGHUP at its default"},
        {HangUp::ignored, "SIGHUP ignored"},
        {HangUp::blocked, "SIGHUP blocked"},
    };
    enum class Lost { terminal_at_rest, terminal_in_spin, input };
    for (const auto& [sighup, name] : sighups) {
        for (const Lost lost : {Lost::terminal_at_rest, Lost::terminal_in_spin, Lost::input}) {
            SCOPED_TRACE(std::string(name) + (lost == Lost::input ? ", input lost" : lost == Lost::terminal_in_spin
                                                                                       ? ", closed in the spin"
                                                                                       : ", closed at the title"));
            Game g({.pause_us = "2000", .screen_before = "\x1b[2J\x1b[Hplayer@desk:~$ marvon",
                    .sighup = sighup, .input_pty = lost == Lost::input});
            ASSERT_TRUE(reach(g, lost == Lost::terminal_in_spin ? Phase::spinning : Phase::title));
            if (lost == Lost::input) {
                g.s.close_input();
            } else {
                g.s.close_master();
            }
            const ExitStatus st = g.s.wait_exit();
            if (sighup == HangUp::default_action) {
                EXPECT_TRUE(st.is_signal(SIGHUP)) << st.describe();
            } else {
                EXPECT_TRUE(st.is_exit(1)) << st.describe();
            }
            if (lost != Lost::input) continue;
            g.s.pump();
            EXPECT_FALSE(g.s.alternate_screen());
            EXPECT_EQ(g.s.dump(), g.s.dump_before());
            EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        }
    }
}

// ---- Signals inside the held regions of the hand-over.

// The user's screen before the game starts.
const std::string user_screen = "\x1b[2J\x1b[Hplayer@desk:~$ marvon";

void expect_user_screen(const Session& s, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(s.dump(), s.dump_before());
    EXPECT_TRUE(s.modes_restored()) << modes_why(s);
}

// A signal raised by the test build inside a held region: between the
// bytes that put the game's screen up and the state that says so
// (raising), and between the state's fall and the bytes that lower the
// screen (lowering).  It waits for the region's end, so that an ending
// finds the screen up and lowers it, or down and lowered once; a stop
// gives the user's screen back for as long as it lasts.
TEST(HeldRegions, SignalInsideWaitsForTheStateToChange) {
    struct Case {
        const char* at;
        int sig;
    };
    const Case cases[] = {{"raising", SIGTERM}, {"raising", SIGTSTP}, {"lowering", SIGTERM}, {"lowering", SIGTSTP}};
    for (const Case& c : cases) {
        const std::string point = c.at;
        SCOPED_TRACE(point + " " + sigabbrev_np(c.sig));
        Game g({.env = {"MARVON_RAISE=" + std::to_string(c.sig), "MARVON_RAISE_AT=" + point},
                .screen_before = user_screen,
                .as_job = true});
        const bool lowering = point == "lowering";
        if (lowering) {
            ASSERT_TRUE(g.to_board());
            g.s.type("-1\r");
        }
        if (c.sig == SIGTERM) {
            const ExitStatus st = g.s.wait_exit();
            EXPECT_TRUE(st.is_signal(SIGTERM)) << st.describe();
            expect_user_screen(g.s, "ended");
            const std::string& out = g.s.output_bytes();
            EXPECT_EQ(out.find("\x1b[?1049l"), out.rfind("\x1b[?1049l")) << "lowered twice";
            continue;
        }
        ASSERT_TRUE(g.s.wait_until([&] { return g.s.stopped(); }, "the stop"));
        g.s.pump();
        expect_user_screen(g.s, "stopped");
        g.s.send_signal(SIGCONT);
        if (!lowering) {
            ASSERT_TRUE(g.to_board());
            g.s.type("-1\r");
        }
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
        expect_user_screen(g.s, "quit");
    }
}

// ---- A terminal that stops reading.

// The player quits and the terminal stops reading just as the give-back's
// bytes go out (the test build stops the game there, inside the held
// region; the pty's reader pauses and its buffer fills; the game goes on):
// SIGTERM and SIGHUP, held meanwhile, still end the game, by the signal,
// once the give-back has waited its while, and the modes are back.
TEST(StoppedReader, GiveBackGivesUpForAnEnding) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        Game g({.env = {"MARVON_RAISE=" + std::to_string(SIGSTOP), "MARVON_RAISE_AT=lowering"}});
        ASSERT_TRUE(g.to_board());
        g.s.type("-1\r");
        ASSERT_TRUE(g.s.wait_until([&] { return process_stopped(g.s.program_pid()); }, "the stop in the give-back"));
        g.s.stop_reading();
        EXPECT_GT(g.s.fill_output(), 0u);
        const pid_t game = g.s.program_pid();
        kill(game, sig);
        kill(game, SIGCONT);
        ASSERT_TRUE(g.s.wait_until([&] { return process_gone(game); }, "the game to end"));
        g.s.resume_reading();
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_signal(sig)) << st.describe();
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
    }
}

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

// Resized while a reply is typed, wider in columns only and in both: the
// reply so far comes back with the board, centred, and typing goes on
// where it stood.
TEST(Resize, WhileTyping) {
    for (const auto& [rows, cols] : {std::pair{25, 60}, std::pair{40, 100}}) {
        SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
        const std::string clock = "61234.5";
        Game g({.clock = clock});
        ASSERT_TRUE(g.to_board());
        g.s.type("12");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12", 10));
        g.s.resize(rows, cols);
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

// ---- Standard output redirected: to a file, a full disk, or nowhere.

// The board is still drawn on the terminal; the fatal report goes to
// standard output (the file has it), never onto the terminal, with no key
// wait; the game ends at once, with status 0 and the terminal given back.
TEST(RedirectedStdout, FatalReportGoesThereWithoutKeyWait) {
    const std::string path = testing::TempDir() + "marvon_e2e_stdout_" + std::to_string(getpid());
    struct Way {
        const char* name;
        SessionOptions options;
        bool report_kept;  // the report can be read back
    };
    const Way ways[] = {
        {"a file", {.stdout_file = path}, true},
        {"full disk", {.stdout_file = "/dev/full"}, false},
        {"descriptor 1 closed", {.closed = {1}}, false},
        {"descriptor 1 closed, no /dev/null",
         {.env = {"MARVON_NULL_DEVICE=/nonexistent/null"}, .closed = {1}},
         false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Game g(way.options);
        ASSERT_TRUE(g.to_board());
        g.s.type("1E39\r");
        ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe() << "\n" << g.s.dump();
        if (way.report_kept) {
            const std::string out = g.s.stdout_contents();
            EXPECT_TRUE(std::regex_search(out, overflow_report)) << out;
            EXPECT_EQ(out.find("Hit any key"), std::string::npos) << out;
        }
        EXPECT_EQ(g.s.output_bytes().find("Overflow"), std::string::npos)
            << "the report was drawn on the terminal";
        EXPECT_EQ(g.s.output_bytes().find("Hit any key"), std::string::npos)
            << "a key wait with standard output not a terminal";
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        EXPECT_TRUE(g.s.cursor_visible());
    }
    unlink(path.c_str());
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
