/* End-to-end scenarios: the test build of the game in a pseudo-terminal,
 * played like a player would, checked on the terminal's cells.
 *
 * Rows and columns are those of the 40 x 25 board, from 1.  Colours are
 * checked as PC colour numbers (0 black, 1 blue, 2 green, 4 red, 6 brown,
 * 9 light blue, 10 light green, 11 light cyan, 12 light red, 13 light
 * magenta, 14 yellow, 15 bright white), and as exact RGB when the terminal
 * takes 24-bit colour.  The spin's pause is 0, so a turn takes milliseconds.
 */
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// ---- The harness itself, on a shell script: what the scenarios rely on.

// Colours read back as PC colours whichever way they were sent, and the
// 40-column grid is found in the middle of a wider terminal.
TEST(Harness, ColoursAndCentredGrid) {
    Session s({.cols = 50, .program = "/bin/sh",
               .args = {"-c", "printf '\\033[1;6H\\033[38;2;255;85;255;48;2;0;170;0mA"
                              "\\033[0;38;5;19;48;5;130mB\\033[0;94mC\\033[0;1;34mD\\033[0;33;41mE\\033[0m"
                              "\\342\\224\\214\\033[3;15Hend'; exec sleep 60"}});
    ASSERT_TRUE(s.wait_for_text(3, "end", 10));
    struct Want { int col; char32_t ch; int fg, bg; } want[] = {
        {1, U'A', 13, 2}, {2, U'B', 1, 6}, {3, U'C', 9, 0}, {4, U'D', 9, 0}, {5, U'E', 6, 4}, {6, U'┌', 7, 0},
    };
    for (const Want& w : want) {
        Cell c = s.cell(1, w.col);
        EXPECT_EQ(c.ch, w.ch) << "column " << w.col;
        EXPECT_EQ(c.fg_pc, w.fg) << "column " << w.col;
        EXPECT_EQ(c.bg_pc, w.bg) << "column " << w.col;
    }
    EXPECT_EQ(s.cell(1, 1).fg, 0xFF55FFu);
    EXPECT_EQ(s.cell(1, 5).bg, pc_rgb(4));
    EXPECT_EQ(s.text_at(3, 10, 3), "end");
    EXPECT_EQ(stray_control_bytes("\033[1;2H\033]0;t\007x\033(0q\033(B\r\n\a\x08\x19"), "\x08\x19");
}

// A program that leaves the pty raw is caught, and one killed by a signal
// is told apart from one that exits.
TEST(Harness, ModesAndEndings) {
    Session raw({.program = "/bin/sh", .args = {"-c", "stty raw -echo; exit 3"}});
    EXPECT_TRUE(raw.wait_exit().is_exit(3));
    EXPECT_FALSE(raw.modes_restored());

    Session killed({.program = "/bin/sh", .args = {"-c", "echo ready; exec sleep 60"}});
    ASSERT_TRUE(killed.wait_for_text(1, "ready", 1));
    killed.send_signal(SIGTERM);
    EXPECT_TRUE(killed.wait_exit().is_signal(SIGTERM));
    EXPECT_TRUE(killed.modes_restored()) << modes_why(killed);
}

// What a process waits in, read from /proc/PID/wchan and, as where the
// kernel shows nothing there, from the call it is blocked in: the same
// answers both ways, and a settle() that ends.
TEST(Harness, WhatAProcessWaitsInWithOrWithoutWchan) {
    struct Case {
        const char* what;
        SessionOptions options;
        char state;  // waited for before the process is looked at
        Wait wait;
        bool idle;
    };
    const std::string game = MARVON_TEST_BINARY;
    const Case cases[] = {
        {"the game at its title", {}, 'S', Wait::poll, true},
        {"an interactive shell at its prompt",
         {.program = "/bin/bash", .args = {"--norc", "--noprofile", "-i"}, .env = {"PS1=$ "}}, 'S', Wait::poll,
         true},
        {"a shell waiting for the game", {.program = "/bin/sh", .args = {"-c", game + "; exit 3"}}, 'S',
         Wait::child, true},
        {"a sleep", {.program = "/bin/sleep", .args = {"60"}}, 'S', Wait::other, false},
        {"a shell waiting for a sleep", {.program = "/bin/sh", .args = {"-c", "sleep 60; exit 3"}}, 'S',
         Wait::child, false},
        {"a busy loop", {.program = "/bin/sh", .args = {"-c", "while :; do :; done"}}, 'R', Wait::other, false},
    };
    struct WchanBack {
        bool shown = show_wchan(true);
        ~WchanBack() { show_wchan(shown); }
    } wchan_back;
    for (const bool wchan : {true, false}) {
        show_wchan(wchan);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wchan ? "" : ", wchan showing nothing"));
            Session s(c.options);
            const pid_t pid = s.program_pid();
            ASSERT_TRUE(s.wait_until([&] { return process_state(pid) == c.state; }, "the process's state"));
            ASSERT_TRUE(s.wait_until([&] { return process_wait(pid) == c.wait; }, "what it waits in"));
            if (c.idle) {
                EXPECT_TRUE(s.wait_until([&] { return process_idle(pid); }, "the process idle"));
                s.settle();
            } else {
                EXPECT_FALSE(process_idle(pid));
            }
        }
    }
}

// ---- The scenarios.

TEST(Title, BandContactBlockAndHint) {
    Game g;
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.settle();
    CellCheck k(g.s, true);
    for (int row = 1; row <= 9; ++row) {
        for (int col = 1; col <= 39; ++col) {
            Cell c = g.s.cell(row, col);
            if (c.ch == U'◘') k.colours(row, col, 13, 2);
            else k.glyph(row, col, U' ', -1, 2);
        }
        k.colours(row, 40, -1, 1);
    }
    int ink = 0;
    for (int row = 2; row <= 8; ++row)
        for (int col = 2; col <= 39; ++col) ink += g.s.cell(row, col).ch == U'◘';
    EXPECT_GT(ink, 40) << "the banner has no block letters\n" << g.s.dump();
    k.text(13, 1, "To let me know that you enjoy this", 14, 1);
    k.text(16, 1, "in the development of more programs.", 14, 1);
    for (int row = 18; row <= 22; ++row) {
        for (int col = 9; col <= 29; ++col) k.colours(row, col, -1, 4);
        k.colours(row, 8, -1, 1);
        k.colours(row, 30, -1, 1);
    }
    k.text(24, 10, "[ Press Space Bar ]", 15, 1);
    k.colours(25, 1, -1, 1);
    EXPECT_CELLS(k);
    EXPECT_FALSE(g.s.cursor_visible()) << "the cursor shows while the title waits";
    EXPECT_EQ(stray_control_bytes(g.s.output_bytes()), "");
}

TEST(Title, KeysOtherThanSpaceAreIgnored) {
    Game g;
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.type("a7\r");
    g.s.key(Key::f1);
    g.s.settle();
    EXPECT_EQ(g.s.text_at(24, 10, 19), "[ Press Space Bar ]");
    g.s.type(" ");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45), 10));
    // None of the ignored keys was kept for the first reply.
    EXPECT_EQ(g.s.text_at(17, 27, 3), "   ");
}

// The board at the first prompt, on the kinds of terminal the program
// draws for: 24-bit, 256 and 8/16 colours, the line-drawing set without a
// UTF-8 locale, and a wider terminal with the grid centred.
TEST(Board, FirstPromptOnEveryKindOfTerminal) {
    struct Kind {
        const char* name;
        const char* term;
        const char* colorterm;
        const char* locale;
        int rows, cols;
        bool exact_rgb, exact_glyphs;
    };
    const Kind kinds[] = {
        {"24-bit colour", "xterm-256color", "truecolor", "C.UTF-8", 25, 40, true, true},
        {"256 colours", "xterm-256color", "", "C.UTF-8", 25, 40, false, true},
        {"8 colours", "xterm", "", "C.UTF-8", 25, 40, false, true},
        {"line-drawing set", "xterm-256color", "truecolor", "C", 25, 40, true, false},
        {"80 columns, centred", "xterm-256color", "truecolor", "C.UTF-8", 25, 80, true, true},
        {"24 rows, no row 25", "xterm-256color", "truecolor", "C.UTF-8", 24, 40, true, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Game g({.term = kind.term, .colorterm = kind.colorterm, .rows = kind.rows, .cols = kind.cols,
                .locale = kind.locale});
        ASSERT_TRUE(g.to_board());
        ASSERT_TRUE(g.s.wait_for_text(24, "Enter a negative number to quit", 4));
        g.s.settle();
        CellCheck k(g.s, kind.exact_rgb);
        check_board(k, kind.exact_glyphs);
        check_window(k, 1);
        k.text(17, 10, prompt_for(45), 15, 1);
        k.text(24, 4, "Enter a negative number to quit ", 12, 1);
        EXPECT_CELLS(k);
        EXPECT_TRUE(g.s.cursor_visible()) << "no cursor while the reply is typed";
        EXPECT_EQ(g.s.cursor_row(), 17);
        EXPECT_EQ(g.s.cursor_col(), 27);
        if (kind.exact_glyphs) {
            // BS is these terminals' cub1, a short way back along a row.
            EXPECT_EQ(stray_control_bytes(g.s.output_bytes(), "\b"), "");
        }
    }
}

// A negative first stake, typed or as &HFFFF, ends the game: the screen is
// cleared, the cursor is at the top-left and shown, the pty as it was.
TEST(Quit, NegativeFirstStakeEndsTheGame) {
    for (const char* reply : {"-1", "&HFFFF"}) {
        SCOPED_TRACE(reply);
        Game g;
        ASSERT_TRUE(g.to_board());
        g.s.type(std::string(reply) + "\r");
        ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
        EXPECT_TRUE(screen_blank(g.s)) << g.s.dump();
        EXPECT_EQ(g.s.cell(1, 1).bg_pc, 0);
        EXPECT_EQ(g.s.cursor_row(), 1);
        EXPECT_EQ(g.s.cursor_col(), 1 - g.s.grid_col_offset());
        EXPECT_TRUE(g.s.cursor_visible());
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        EXPECT_EQ(g.s.output_bytes().find("Hit any key"), std::string::npos);
    }
}

// Two turns with the winners computed from the clock: the stakes in their
// boxes, the winning number, the status line and the total carried over;
// the next turn redraws the boxes and rewinds the wheel.
TEST(Turn, StakesWinnerAndRunningTotal) {
    // The oracle itself, on the seeding example: 12:34:56.25 gives target 548.
    ASSERT_EQ(spin_target(next_state(seeded_state("45296.25"))), 548);

    for (const char* clock : {"45296.25", "0", "61234.5"}) {
        SCOPED_TRACE(std::string("clock ") + clock + ", winners " + std::to_string(Spins(clock).next_winner()));
        Game g({.clock = clock});
        Spins spins(clock);
        ASSERT_TRUE(g.to_board());

        const long stakes[6] = {1, 2, 3, 4, 5, 6};  // on 45, 20, 10, 5, 2, 1
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(g.stake(labels[i], std::to_string(stakes[i])));
            ASSERT_TRUE(g.s.wait_for_text(stake_place[i].row, number_item(stakes[i]), stake_place[i].col));
        }
        ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
        g.s.settle();

        int winner = spins.next_winner();
        long total = 0;
        for (int i = 0; i < 6; ++i) total += labels[i] == winner ? stakes[i] * winner : -stakes[i];
        CellCheck k(g.s, true);
        for (int i = 0; i < 6; ++i)
            k.text(stake_place[i].row, stake_place[i].col, number_item(stakes[i]), 14, 2);
        k.text(17, 10, "Winning Number:" + label_text(winner), 12, 1);
        k.text(3, 17, label_text(winner), 15, 2);
        const char* status = total == 0 ? "Even   " : total < 0 ? "Losing " : "Winning";
        int status_fg = total == 0 ? 14 : total < 0 ? 12 : 10;
        k.text(21, 12, status + number_item(total), status_fg, 1);
        k.text(24, 4, "      [Press Space Bar]         ", 11, 1);
        EXPECT_CELLS(k);

        // Turn 2: the boxes are blank again and the wheel is back at entry 1;
        // 10 on this turn's winner only.
        g.s.type(" ");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45), 10));
        g.s.settle();
        CellCheck k2(g.s, true);
        check_board(k2, true);
        check_window(k2, 1);
        EXPECT_CELLS(k2);

        int winner2 = spins.next_winner();
        std::vector<std::string> replies(6, "");
        for (int i = 0; i < 6; ++i)
            if (labels[i] == winner2) replies[static_cast<std::size_t>(i)] = "10";
        ASSERT_TRUE(g.play_turn(replies));
        g.s.settle();
        total += 10 * winner2;
        EXPECT_EQ(g.s.text_at(17, 10, 17), "Winning Number:" + label_text(winner2));
        EXPECT_EQ(g.s.text_at(21, 12, 7 + static_cast<int>(number_item(total).size())),
                  (total == 0 ? "Even   " : total < 0 ? "Losing " : "Winning") + number_item(total))
            << g.s.dump();

        g.s.type(" ");
        ASSERT_TRUE(g.stake(45, "-1"));
        EXPECT_TRUE(g.s.wait_exit().is_exit(0));
    }
}

// Keys typed while a turn is still spinning or settling wait in the queue:
// a space typed with the last stake ends the wait after the spin at once.
TEST(Turn, SpaceTypedAheadEndsTheWaitAfterTheSpin) {
    Game g;
    ASSERT_TRUE(g.to_board());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(g.stake(labels[i], ""));
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(1), 10));
    g.s.type("\r ");
    // The next turn starts with no further key: its first prompt comes back.
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.text_at(17, 10, 17) == prompt_for(45) &&
                                            g.s.text_at(24, 4, 5) == "Enter"; },
                               "the next turn's first prompt"));
}

// Editing keys arrive as the terminal sends them, in the emulator's cursor-key
// mode and as the terminfo entry names them.
TEST(Turn, EditingKeysShapeTheReply) {
    for (bool terminfo : {false, true}) {
        SCOPED_TRACE(terminfo ? "terminfo key strings" : "emulator key sequences");
        Game g({.keys_from_terminfo = terminfo});
        ASSERT_TRUE(g.to_board());
        ASSERT_TRUE(edit_first_stake(g));
    }
}

// A stake beyond the single range: the report over rows 19 and 20 in the
// colours of the cells it lands on, the key wait on row 22; a key typed
// ahead does not end the wait, a new one does.
TEST(Fatal, OverflowReportAndKeyWait) {
    Game g;
    ASSERT_TRUE(g.to_board());
    g.s.type("1E39\rx");
    ASSERT_TRUE(g.s.wait_for_text(22, "Hit any key to return to system", 1));
    g.s.settle();
    std::string report = report_on_screen(g.s);
    EXPECT_TRUE(std::regex_match(report, overflow_report)) << report << "\n" << g.s.dump();
    CellCheck k(g.s, true);
    k.colours(19, 1, 10, 1);   // was the frame's side
    k.colours(19, 13, 9, 1);   // was the P of "Player Status"
    k.glyph(18, 1, U'│', 10, 1);  // the row the reply's line end left keeps the frame
    EXPECT_CELLS(k);

    // The key wait is past its pause and waits for a key: the one typed
    // ahead did not end it.
    ASSERT_TRUE(g.s.wait_until([&] { return process_waits_in_poll(g.s.program_pid()); },
                               "the key wait to wait for a key"));
    EXPECT_TRUE(g.s.running()) << "a key typed before the key wait ended it";
    ExitStatus st = g.s.type_until_exit("k");
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    EXPECT_TRUE(screen_blank(g.s)) << g.s.dump();
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
}

TEST(Break, CtrlCAfterTwoDigits) {
    Game g;
    ASSERT_TRUE(g.to_board());
    g.s.type("12");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12", 10));
    g.s.type("\x03");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12*Break*", 10));
    ASSERT_TRUE(g.s.wait_for_text(18, "Hit any key to return to system", 1));
    ExitStatus st = g.s.type_until_exit(" ");
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
}

}  // namespace
