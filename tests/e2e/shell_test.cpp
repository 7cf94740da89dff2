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
    // in the background.
    bool run(const std::string& suffix = "") {
        if (!s.wait_until([&] { return on_screen(s, "$ "); }, "the shell's prompt")) return false;
        s.type(std::string(MARVON_TEST_BINARY) + suffix + "\r");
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
        s.type("echo status=$?\r");
        return s.wait_until([&] { return on_screen(s, "status=0"); }, "the game's status 0");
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

// `bg` continues the game in the background: its first step, raw mode
// again, stops it on SIGTTOU before anything is drawn, and `fg` brings the
// board back.
TEST(Shell, BgDrawsNothingAndFgBringsTheBoardBack) {
    ShellGame g;
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.stop());
    const std::size_t before_bg = g.s.output_bytes().size();
    const auto shell_modes = g.s.modes_now();
    ASSERT_TRUE(shell_modes);
    g.s.type("bg\r");
    ASSERT_TRUE(g.stop_known_to_shell());
    g.s.pump();
    // The shell's line editor keeps signals and output processing on; the
    // game's raw mode has them off.
    const auto now = g.s.modes_now();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->c_lflag & ISIG, shell_modes->c_lflag & ISIG) << "the game set raw mode in the background";
    EXPECT_EQ(now->c_oflag & OPOST, shell_modes->c_oflag & OPOST) << "the game set raw mode in the background";
    const std::string since = g.s.output_bytes().substr(before_bg);
    EXPECT_FALSE(g.s.alternate_screen());
    EXPECT_EQ(since.find("\x1b[?1049h"), std::string::npos) << "the game took the screen in the background";
    EXPECT_EQ(since.find(prompt_for(45)), std::string::npos) << "the game drew in the background";
    g.s.type("fg\r");
    ASSERT_TRUE(g.board_back("after fg"));
    ASSERT_TRUE(g.quit());
    g.exit_shell();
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
