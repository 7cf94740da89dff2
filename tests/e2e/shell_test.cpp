/* The process states a real shell and a real terminal give the game: it
 * runs as a job under an interactive bash in the pty, is stopped, resized
 * while the shell has the terminal, sent to the background and brought back;
 * it starts with standard streams closed; and it meets terminals of one cell
 * and of thousands of columns.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

bool on_screen(const Session& s, const std::string& text) { return s.dump().find(text) != std::string::npos; }

void expect_board(const Session& s, const char* when) {
    SCOPED_TRACE(when);
    CellCheck k(s, true);
    check_board(k, true);
    k.text(17, 10, prompt_for(45), -1, -1);
    EXPECT_CELLS(k);
}

// An interactive bash in the pty, with job control, running the game as
// its foreground job.  The game's own process is the shell's child.  The
// pty's modes are the shell's own (readline's) between commands, so the
// modes the game gives back are checked by the other endings' tests.
class ShellGame {
public:
    Session s;
    pid_t game = -1;

    ShellGame()
        : s({.cols = 80,
             .program = "/bin/bash",
             .args = {"--norc", "--noprofile", "-i"},
             .env = {"PS1=$ ", "HISTFILE=/dev/null"}}) {}
    ~ShellGame() {
        if (game > 0) kill(game, SIGKILL);
    }
    ShellGame(const ShellGame&) = delete;
    ShellGame& operator=(const ShellGame&) = delete;

    // Run the game and wait for its first process; `suffix` " &" starts it
    // in the background, `prefix` comes before it on the command line.
    bool run(const std::string& suffix = "", const std::string& prefix = "") {
        if (!s.wait_until([&] { return on_screen(s, "$ "); }, "the shell's prompt")) return false;
        s.type(prefix + MARVON_TEST_BINARY + suffix + "\r");
        return s.wait_until([&] { return (game = child_process(s.program_pid())) > 0; }, "the game to start");
    }
    // Run the game and play up to the first prompt.
    bool start() {
        if (!run()) return false;
        if (!s.wait_for_text(24, "[ Press Space Bar ]", 10)) return false;
        s.type(" ");
        return s.wait_for_text(17, prompt_for(45), 10);
    }
    // Wait for the first prompt of a turn to be back, then check the board
    // once the screen has settled; false when the prompt never came.
    bool board_back(const char* when) {
        if (!s.wait_for_text(17, prompt_for(45), 10)) return false;
        s.settle();
        expect_board(s, when);
        return true;
    }
    // Stop the game from outside; the shell takes the terminal back.
    bool stop() {
        kill(game, SIGTSTP);
        return s.wait_until([&] { return process_stopped(game); }, "the game stopped") &&
               s.wait_until([&] { return !s.alternate_screen() && on_screen(s, "Stopped"); },
                            "the shell's report of the stop");
    }
    // Wait for the game stopped, then ask bash with `jobs` until it has
    // recorded the stop.  Only then is `fg` typed: to a job that bash
    // still takes for running, `fg` gives the terminal but sends no
    // SIGCONT, and the job stays stopped.  (The process can show as
    // stopped before its parent hears of it: a process of several threads
    // stops one thread at a time.)  bash's own notify mode (set -b) would
    // say it sooner, but its report from the SIGCHLD handler can deadlock
    // bash itself now and then.
    bool stop_known_to_shell() {
        if (!s.wait_until([&] { return process_stopped(game); }, "the game stopped")) return false;
        return s.wait_until(
            [&] {
                const std::string screen = s.dump();
                const std::size_t asked = screen.rfind("$ jobs");
                if (asked != std::string::npos && screen.find("Stopped", asked) != std::string::npos) return true;
                // Not asked yet, or answered "Running" and the prompt is back.
                if (asked == std::string::npos || screen.find("$ ", asked + 6) != std::string::npos)
                    s.type("jobs\r");
                return false;
            },
            "the shell's record of the stop");
    }
    // Quit from the first prompt of a turn; the game's status as the shell saw it.
    bool quit() {
        if (!s.wait_for_text(17, prompt_for(45), 10)) return false;
        s.type("-1\r");
        if (!s.wait_until([&] { return child_process(s.program_pid()) < 0; }, "the game to end")) return false;
        game = -1;
        return status_is(0);
    }
    // The status of the command that ended last, as the shell reports it.
    bool status_is(int status) {
        const std::string text = "status=" + std::to_string(status);
        s.type("echo status=$?\r");
        return s.wait_until([&] { return on_screen(s, text); }, "the shell's report of " + text);
    }
    // Nothing of the game's in the output since `before` and the raw mode's
    // flags as in `modes` (the shell's): the game, in the background, took
    // neither the screen nor the modes.
    void expect_untouched(std::size_t before, const termios& modes) {
        const auto now = s.modes_now();
        ASSERT_TRUE(now);
        constexpr tcflag_t raw_local = ISIG | ICANON | ECHO | IEXTEN;
        EXPECT_EQ(now->c_lflag & raw_local, modes.c_lflag & raw_local) << "the game set raw mode in the background";
        EXPECT_EQ(now->c_oflag & OPOST, modes.c_oflag & OPOST) << "the game set raw mode in the background";
        EXPECT_FALSE(s.alternate_screen());
        const std::string since = s.output_bytes().substr(before);
        const std::string game_texts[] = {"\x1b[?1049h", "\x1b[2J", "Press Space Bar", prompt_for(45)};
        for (const std::string& game_bytes : game_texts)
            EXPECT_EQ(since.find(game_bytes), std::string::npos) << "the game drew in the background: " << game_bytes;
    }
    void exit_shell() {
        s.type("exit\r");
        EXPECT_TRUE(s.wait_exit().ended);
    }
};

// The shell has the terminal while the game is stopped, so the resize's
// SIGWINCH goes to the shell: the game reads the size again on its return.
TEST(Shell, ResizeWhileStoppedIsSeenOnFg) {
    struct Case {
        int rows, cols;
        const char* notice;  // empty: the board, centred in the new width
    };
    const Case cases[] = {
        {25, 120, ""},
        {20, 30, "Please make the window at least 40 x 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        ShellGame g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.stop());
        g.s.resize(c.rows, c.cols);
        g.s.type("fg\r");
        if (*c.notice == '\0') {
            ASSERT_TRUE(g.board_back("after fg"));
        } else {
            ASSERT_TRUE(g.s.wait_until([&] { return notice_read_back(g.s) == c.notice; }, "the notice"));
            g.s.resize(25, 80);
            ASSERT_TRUE(g.board_back("grown again"));
        }
        ASSERT_TRUE(g.quit());
        g.exit_shell();
    }
}

// Continued in the background, by `bg` or behind the shell's back (a
// SIGCONT from elsewhere while the shell holds the terminal at its prompt,
// whose line editor sets no mode until a line ends, so that a mode the game
// took would stand): the game takes no mode and draws nothing, stops again
// as a background job, and `fg` brings the board back.
TEST(Shell, BgDrawsNothingAndFgBringsTheBoardBack) {
    for (const bool by_bg : {true, false}) {
        SCOPED_TRACE(by_bg ? "bg" : "SIGCONT from elsewhere");
        ShellGame g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.stop());
        g.s.settle();
        const std::size_t before = g.s.output_bytes().size();
        const auto shell_modes = g.s.modes_now();
        ASSERT_TRUE(shell_modes);
        if (by_bg) {
            g.s.type("bg\r");
        } else {
            // The game is running again once kill() returns; the modes are
            // looked at once it has stopped again, before the shell is asked.
            kill(g.game, SIGCONT);
            ASSERT_TRUE(g.s.wait_until([&] { return process_stopped(g.game); }, "the game stopped again"));
            g.expect_untouched(before, *shell_modes);
        }
        ASSERT_TRUE(g.stop_known_to_shell());
        g.s.pump();
        // The shell's line editor keeps signals and output processing on;
        // the game's raw mode has them off.
        g.expect_untouched(before, *shell_modes);
        g.s.type("fg\r");
        ASSERT_TRUE(g.board_back("after fg"));
        ASSERT_TRUE(g.quit());
        g.exit_shell();
    }
}

// Started in the background under a shell that ignores SIGTTOU (`trap ''
// TTOU`), which would let a background job set the modes and draw: the
// game still waits as a background job, stopped, with nothing drawn and no
// mode changed; `fg` then shows the title and the board.
TEST(Shell, IgnoredSigttouStillWaitsForFg) {
    ShellGame g;
    ASSERT_TRUE(g.s.wait_until([&] { return on_screen(g.s, "$ "); }, "the shell's prompt"));
    g.s.type("trap '' TTOU\r");
    const auto shell_modes = g.s.modes_now();
    ASSERT_TRUE(shell_modes);
    const std::size_t before = g.s.output_bytes().size();
    ASSERT_TRUE(g.run(" &"));
    ASSERT_TRUE(g.stop_known_to_shell());
    g.s.pump();
    g.expect_untouched(before, *shell_modes);
    g.s.type("fg\r");
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.type(" ");
    ASSERT_TRUE(g.board_back("after fg"));
    ASSERT_TRUE(g.quit());
    g.exit_shell();
}

// The game as its session's leader: started by `exec` in place of the
// shell (as a terminal's -e, ssh -t or a desktop entry start it), or by
// setsid in a session of its own.  Its process group is orphaned, so the
// kernel would discard a stop: SIGTSTP from outside leaves the screen and
// the modes as they are, and the game goes on taking keys.
TEST(Shell, SessionLeaderKeepsItsScreenOnAStop) {
    for (const bool exec : {true, false}) {
        SCOPED_TRACE(exec ? "exec" : "setsid -w");
        ShellGame g;
        if (exec) {
            ASSERT_TRUE(g.s.wait_until([&] { return on_screen(g.s, "$ "); }, "the shell's prompt"));
            g.s.type(std::string("exec ") + MARVON_TEST_BINARY + "\r");
            g.game = g.s.program_pid();
        } else {
            ASSERT_TRUE(g.run("", "setsid -w "));
            const pid_t setsid = g.game;
            ASSERT_TRUE(g.s.wait_until([&] { return (g.game = child_process(setsid)) > 0; }, "the game to start"));
        }
        ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
        g.s.type(" ");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45), 10));
        g.s.settle();
        const std::size_t before = g.s.output_bytes().size();
        kill(g.game, SIGTSTP);
        g.s.type("5");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "5", 10));
        g.s.settle();
        EXPECT_FALSE(process_stopped(g.game));
        EXPECT_TRUE(g.s.alternate_screen());
        EXPECT_EQ(g.s.output_bytes().find("\x1b[?1049l", before), std::string::npos) << "the screen was given back";
        const auto now = g.s.modes_now();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->c_lflag & (ISIG | ICANON | ECHO), 0u) << "raw mode was left";
        g.s.key(Key::backspace);
        g.s.type("-1\r");
        if (exec) {
            const ExitStatus st = g.s.wait_exit();
            EXPECT_TRUE(st.is_exit(0)) << st.describe();
            EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        } else {
            ASSERT_TRUE(g.s.wait_until([&] { return process_gone(g.game); }, "the game to end"));
            g.game = -1;
            ASSERT_TRUE(g.status_is(0));
            g.exit_shell();
        }
        EXPECT_FALSE(g.s.alternate_screen());
        g.game = -1;
    }
}

// A SIGCONT with no stop before it (a `kill -CONT` just as the player
// quits), raised by the test build just before the give-back: the
// give-back is whole, and the shell's screen is back with the cursor shown.
TEST(Shell, ContinueJustBeforeTheGiveBack) {
    ShellGame g;
    ASSERT_TRUE(g.run("", "MARVON_RAISE=" + std::to_string(SIGCONT) + " MARVON_RAISE_AT=before_give_back "));
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.type(" ");
    ASSERT_TRUE(g.quit());
    EXPECT_FALSE(g.s.alternate_screen());
    EXPECT_TRUE(g.s.cursor_visible());
    EXPECT_TRUE(on_screen(g.s, "MARVON_RAISE_AT=before_give_back")) << "the shell's screen is not back";
    g.exit_shell();
}

// A terminal that stops reading (the pty's reader paused, all it buffers
// full) while the game rests at the title or draws its spin: SIGTERM and
// SIGHUP still end the game, by the signal, as the shell reports it (128 +
// its number), though nothing of the give-back can be written.
TEST(Shell, StoppedReaderStillEndsOnTermAndHup) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        for (const bool spinning : {false, true}) {
            SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (spinning ? ", in the spin" : ", at the title"));
            ShellGame g;
            ASSERT_TRUE(g.run("", spinning ? "MARVON_PAUSE_US=2000 " : ""));
            ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
            if (spinning) {
                g.s.type(" ");
                for (const int label : labels) {
                    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(label), 10));
                    g.s.type(label == 45 ? "3\r" : "\r");
                }
                ASSERT_TRUE(g.s.wait_until([&] { return spin_started(g.s); }, "the spin to start"));
            }
            g.s.stop_reading();
            EXPECT_GT(g.s.fill_output(), 0u);
            const pid_t game = g.game;
            kill(game, sig);
            ASSERT_TRUE(g.s.wait_until([&] { return process_gone(game); }, "the game to end"));
            g.game = -1;
            g.s.resume_reading();
            ASSERT_TRUE(g.status_is(128 + sig));
            g.exit_shell();
        }
    }
}

// Started in the background (`marvon &`): raw mode, its first step, stops
// it on SIGTTOU before anything is drawn; `fg` then shows the title.
TEST(Shell, StartedInTheBackgroundWaitsForFg) {
    ShellGame g;
    const std::size_t before = g.s.output_bytes().size();
    ASSERT_TRUE(g.run(" &"));
    ASSERT_TRUE(g.stop_known_to_shell());
    g.s.pump();
    EXPECT_FALSE(g.s.alternate_screen());
    EXPECT_EQ(g.s.output_bytes().find("\x1b[?1049h", before), std::string::npos)
        << "the game took the screen in the background";
    g.s.type("fg\r");
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.type(" ");
    ASSERT_TRUE(g.quit());
    g.exit_shell();
}

// A stopped game ends at once on an ending signal and a continue: bash's
// `kill` sends SIGCONT itself after SIGTERM and SIGHUP; after SIGINT and
// SIGQUIT it sends none (the kernel holds them for any stopped process, so
// the user continues the job); or the test sends the signal and SIGCONT
// directly.  The game is in the background all the while, so it writes
// nothing and changes no mode: the shell's screen down to the stop's report
// stands, and its modes at the next prompt are those it had.
TEST(Shell, StoppedGameEndsAtOnceOnAnEndingSignal) {
    struct Case {
        const char* command;  // typed at the shell; empty: `direct` sent by the test
        int direct;
    };
    const Case cases[] = {{"kill %1", 0},
                          {"kill -HUP %1", 0},
                          {"kill -INT %1; kill -CONT %1", 0},
                          {"kill -QUIT %1; kill -CONT %1", 0},
                          {"", SIGTERM},
                          {"", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.command ? c.command : sigabbrev_np(c.direct));
        ShellGame g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.stop());
        g.s.settle();
        // The screen down to the stop's report.
        const std::string shell = g.s.dump();
        const std::string kept = shell.substr(0, shell.find('\n', shell.find("Stopped")));
        const auto modes = g.s.modes_now();
        ASSERT_TRUE(modes);
        const std::size_t since = g.s.output_bytes().size();
        const pid_t game = g.game;
        if (*c.command) {
            g.s.type(std::string(c.command) + "\r");
        } else {
            kill(game, c.direct);
            kill(game, SIGCONT);
        }
        ASSERT_TRUE(g.s.wait_until([&] { return process_gone(game); }, "the game to end"));
        g.game = -1;
        if (!*c.command) {
            // The shell's line editor sits at its prompt and sets no mode
            // until a line ends: the modes now are what the game left.
            const auto at_end = g.s.modes_now();
            ASSERT_TRUE(at_end);
            EXPECT_EQ(at_end->c_lflag, modes->c_lflag) << "the game set modes from the background";
            EXPECT_EQ(at_end->c_oflag, modes->c_oflag) << "the game set modes from the background";
        }
        g.s.type("echo ended\r");
        ASSERT_TRUE(g.s.wait_until([&] { return g.s.dump().find("|ended ") != std::string::npos; }, "the echo"));
        g.s.settle();
        EXPECT_EQ(g.s.dump().substr(0, kept.size()), kept);
        const std::string after = g.s.output_bytes().substr(since);
        for (const char* game_bytes : {"\x1b[?1049", "\x1b[2J", "\x1b[0 q"})
            EXPECT_EQ(after.find(game_bytes), std::string::npos) << "the game wrote onto the shell's screen";
        const auto now = g.s.modes_now();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->c_lflag, modes->c_lflag);
        EXPECT_EQ(now->c_iflag, modes->c_iflag);
        EXPECT_EQ(now->c_oflag, modes->c_oflag);
        // No `exit`: bash now and then leaves a job that ended just after
        // its continue unreaped for a while (a plain `sleep` too), and then
        // refuses to exit over "stopped jobs".  The session ends it.
    }
}

// Standard streams closed at start are as if they were /dev/null: no input
// ends the game at the title; no output or error still plays on the terminal.
// The same where there is no /dev/null to fill them (a bare chroot): they
// stay closed, and nothing the game opens takes their place.
TEST(ClosedAtStart, StandardStreamsActAsDevNull) {
    struct Case {
        std::vector<int> closed;
        bool plays;  // false: input at its end, the game quits at the title
        bool null_device = true;
    };
    const Case cases[] = {{{0}, false},           {{1}, true},          {{2}, true},
                          {{0, 1, 2}, false},     {{0, 2}, false},      {{0}, false, false},
                          {{1}, true, false},     {{0, 1, 2}, false, false}};
    for (const Case& c : cases) {
        std::string name = "closed:";
        for (int fd : c.closed) name += " " + std::to_string(fd);
        SCOPED_TRACE(name + (c.null_device ? "" : ", no /dev/null"));
        std::vector<std::string> env;
        if (!c.null_device) env.push_back("MARVON_NULL_DEVICE=/nonexistent/null");
        Game g({.env = env, .closed = c.closed});
        if (c.plays) {
            ASSERT_TRUE(g.to_board());
            g.s.type("-1\r");
        }
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe() << "\n" << g.s.dump();
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        EXPECT_TRUE(screen_blank(g.s)) << g.s.dump();
    }
}

// Terminals of one cell and of thousands of columns: the notice, or the
// board where the table of widths puts it, and a clean quit.  At 8220
// columns the board straddles column 4096: the moves on either side of it
// are each their own, not one taken for another 4096 columns away.
TEST(Sizes, OneCellAndThousandsOfColumns) {
    {
        SCOPED_TRACE("1 x 1");
        Game g({.rows = 1, .cols = 1});
        ASSERT_TRUE(g.s.wait_until([&] { return g.s.cell(1, 1).ch != U' '; }, "the notice's first letter"));
        g.s.resize(25, 40);
        ASSERT_TRUE(g.to_board());
        g.s.type("-1\r");
        EXPECT_TRUE(g.s.wait_exit().is_exit(0));
    }
    for (const BoardStart& start : board_starts) {
        SCOPED_TRACE(std::to_string(start.columns) + " columns");
        Game g({.cols = start.columns});
        ASSERT_TRUE(g.to_board());
        g.s.settle();
        expect_board(g.s, "at the first prompt");
        for (int row = 1; row <= 25; ++row)
            for (const int col : {0, 41})
                EXPECT_EQ(g.s.cell(row, col).ch, U' ') << "outside the board at " << row << "," << col;
        g.s.type("-1\r");
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
    }
}

// Terminals of 24 rows to twice the board's height: the board where the
// table of heights puts it, blank rows above and below it, and the cursor
// on the prompt.
TEST(Sizes, BoardCentredInTheHeight) {
    for (const BoardTop& top : board_tops) {
        SCOPED_TRACE(std::to_string(top.rows) + " rows");
        Game g({.rows = top.rows});
        ASSERT_TRUE(g.to_board());
        g.s.settle();
        expect_board(g.s, "at the first prompt");
        EXPECT_EQ(g.s.cursor_row(), 17);
        for (int row = 2 - top.first_row; row <= top.rows + 1 - top.first_row; ++row) {
            if (row < 1 || row > 25) {
                EXPECT_EQ(g.s.row_text(row), std::string(40, ' ')) << "outside the board at row " << row;
            }
        }
        g.s.type("-1\r");
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
    }
}

}  // namespace
