/* The Windows test build (marvon_test.exe, cross-built with mingw-w64) under
 * wine in a pseudo-terminal, read through libvterm like the Unix game.
 *
 * Wine's console draws into the pty from its own screen buffer, so its bytes
 * are not the program's: the checks are on cells, and the Unix game at the
 * same frozen clock, run beside it, is the reference for whole screens.
 * Wine's console runs in a process of its own, so "the program is idle"
 * cannot be read from the program's process: every check waits for the
 * cells it expects.
 *
 * The Windows build tree comes from MARVON_WINDOWS_BUILD (the environment,
 * else the CMake cache); without one every test is skipped.  The tree's
 * wine_run starts the program in the tree's own Wine prefix.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

std::string windows_build() {
    if (const char* dir = std::getenv("MARVON_WINDOWS_BUILD")) return dir;
    return MARVON_WINDOWS_BUILD;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }
bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Why the tests cannot run here; empty when they can.
std::string skip_reason() {
    const std::string dir = windows_build();
    if (dir.empty()) return "no Windows build given (MARVON_WINDOWS_BUILD names its build tree)";
    if (!readable(dir + "/marvon_test.exe")) return "no marvon_test.exe in " + dir;
    if (!executable(dir + "/wine_run")) return "no wine_run in " + dir;
    if (!executable("/usr/bin/wine")) return "wine is not installed";
    return "";
}

#define SKIP_WITHOUT_WINDOWS_BUILD()                                    \
    do {                                                                \
        if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// The options of a session that runs the Windows test build under wine.
SessionOptions on_wine(SessionOptions o = {}) {
    o.program = windows_build() + "/wine_run";
    o.stdout_on_screen = true;
    o.env.push_back("MARVON_FRAMES_TO_STDOUT=1");
    o.args = {windows_build() + "/marvon_test.exe"};
    return o;
}

struct PipedRun {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out;  // everything written to standard output
};

// A program with no console and no terminal: in a session of its own,
// `input` on its standard input (a pipe), its standard output collected.
PipedRun run_piped(std::vector<std::string> argv_s, const std::string& input) {
    PipedRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return run;
    std::vector<std::string> env_s = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=xterm-256color",
                                      "MARVON_CLOCK=45296.25", "MARVON_PAUSE_US=0"};
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
    close(in[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        closefrom(3);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) run.status = WEXITSTATUS(st);
    return run;
}

// The cells of the 40 x 25 grid that differ between two screens, and the
// cursor where either shows one; empty when they match.
std::string differences(const Session& got, const Session& want) {
    std::ostringstream out;
    int n = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 40; ++col) {
            const Cell a = got.cell(row, col), b = want.cell(row, col);
            // A blank shows no foreground and no blink: only its background is seen.
            const bool blank = b.ch == U' ';
            if (a.ch == b.ch && a.bg == b.bg && (blank || (a.fg == b.fg && a.blink == b.blink))) continue;
            if (++n <= 12)
                out << "\n  (" << row << "," << col << "): U+" << std::hex << unsigned(a.ch) << " fg " << a.fg
                    << " bg " << a.bg << " instead of U+" << unsigned(b.ch) << " fg " << b.fg << " bg " << b.bg
                    << std::dec << (a.blink != b.blink ? " (blink differs)" : "");
        }
    }
    if (n > 12) out << "\n  and " << n - 12 << " more cells";
    if (got.cursor_visible() != want.cursor_visible())
        out << "\n  the cursor is " << (got.cursor_visible() ? "shown" : "hidden");
    else if (want.cursor_visible() && (got.cursor_row() != want.cursor_row() || got.cursor_col() != want.cursor_col()))
        out << "\n  the cursor at " << got.cursor_row() << "," << got.cursor_col() << " instead of "
            << want.cursor_row() << "," << want.cursor_col();
    return out.str();
}

// Waits until the game under wine shows what the Unix game (settled) shows.
void expect_same_screen(Session& wine, Session& unix_game, const char* when) {
    SCOPED_TRACE(when);
    unix_game.settle();
    if (!wine.wait_until([&] { return differences(wine, unix_game).empty(); }, std::string("the Unix game's screen ") + when))
        ADD_FAILURE() << differences(wine, unix_game) << "\nthe Unix game:\n" << unix_game.dump();
}

// Both games get the same keys.
void type_both(Game& a, Game& b, const std::string& keys) {
    a.s.type(keys);
    b.s.type(keys);
}

// The console given back at the end: the main screen, cleared, the cursor
// shown at the top left.
void expect_given_back(const Session& s) {
    EXPECT_FALSE(s.alternate_screen()) << "still on the alternate screen";
    EXPECT_TRUE(screen_blank(s)) << s.dump();
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_col(), 1 - s.grid_col_offset());
}

}  // namespace

// Two turns and the quit, side by side with the Unix game at the same
// frozen clock: the title, the board, each turn's settled screen and the
// screen given back are the same cell for cell.
TEST(WineTurn, CellForCellWithTheUnixGame) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    Game wine(on_wine());
    Game unix_game;
    ASSERT_TRUE(unix_game.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    ASSERT_TRUE(wine.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    expect_same_screen(wine.s, unix_game.s, "at the title");

    type_both(wine, unix_game, " ");
    ASSERT_TRUE(unix_game.s.wait_for_text(17, prompt_for(45), 10));
    expect_same_screen(wine.s, unix_game.s, "at the first prompt");

    const char* replies[6] = {"1", "2", "3", "4", "5", "6"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(unix_game.stake(labels[i], replies[i]));
        ASSERT_TRUE(wine.stake(labels[i], replies[i]));
    }
    ASSERT_TRUE(unix_game.s.wait_for_text(24, "[Press Space Bar]", 10));
    expect_same_screen(wine.s, unix_game.s, "after the first spin");

    type_both(wine, unix_game, " ");
    ASSERT_TRUE(unix_game.s.wait_for_text(17, prompt_for(45), 10));
    expect_same_screen(wine.s, unix_game.s, "at the second turn");
    ASSERT_TRUE(unix_game.play_turn({"", "10", "", "", "7", ""}));
    ASSERT_TRUE(wine.play_turn({"", "10", "", "", "7", ""}));
    expect_same_screen(wine.s, unix_game.s, "after the second spin");

    type_both(wine, unix_game, " ");
    ASSERT_TRUE(unix_game.stake(45, "-1"));
    ASSERT_TRUE(wine.stake(45, "-1"));
    EXPECT_TRUE(unix_game.s.wait_exit().is_exit(0));
    const ExitStatus st = wine.s.wait_exit();
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    EXPECT_EQ(differences(wine.s, unix_game.s), "");
    expect_given_back(wine.s);
}

// The editing keys come from the pty as wine's console turns them into key
// events (virtual key, scan code, character): 123, Home, Del, Left, End, 4
// gives 234, and Backspace takes the last digit.
TEST(WineKeys, EditingKeysShapeTheReply) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    Game g(on_wine());
    ASSERT_TRUE(g.to_board());
    ASSERT_TRUE(edit_first_stake(g));
    // 56, Backspace, 8 gives 58.
    g.s.type("56");
    g.s.key(Key::backspace);
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(20) + "5 ", 10));
    g.s.type("8\r");
    ASSERT_TRUE(g.s.wait_for_text(10, " 58 ", 8));
}

// Ctrl+C typed, and Ctrl+Break sent to the console as the system sends it
// (to the control handler, on a thread of its own), after the digits 1 and
// 2: "*Break*" after them, the key wait, and the console given back.
TEST(WineBreak, CtrlCAndCtrlBreakAfterTwoDigits) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    for (const bool ctrl_break : {false, true}) {
        SCOPED_TRACE(ctrl_break ? "Ctrl+Break event" : "Ctrl+C typed");
        SessionOptions o;
        // The space bar and the two digits, then the event at the next wait.
        if (ctrl_break) o.env = {"MARVON_CONTROL_EVENT=1", "MARVON_AT_KEYS=3"};
        Game g(on_wine(o));
        ASSERT_TRUE(g.to_board());
        g.s.type("12");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12", 10));
        if (!ctrl_break) g.s.type("\x03");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12*Break*", 10));
        ASSERT_TRUE(g.s.wait_for_text(18, "Hit any key to return to system", 1));
        const ExitStatus st = g.s.type_until_exit(" ");
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
        expect_given_back(g.s);
    }
}

// A stake beyond the single range: the report over rows 19 and 20, the key
// wait on row 22, and after a key the console given back.
TEST(WineEndings, OverflowReportAndKeyWait) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    Game g(on_wine());
    ASSERT_TRUE(g.to_board());
    g.s.type("1E39\r");
    ASSERT_TRUE(g.s.wait_for_text(22, "Hit any key to return to system", 1));
    const std::string report = report_on_screen(g.s);
    EXPECT_TRUE(std::regex_match(report, overflow_report)) << report << "\n" << g.s.dump();
    EXPECT_EQ(g.s.cell(19, 1).fg_pc, 10) << "the report takes the colours of the cells it lands on";
    const ExitStatus st = g.s.type_until_exit("k");
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    expect_given_back(g.s);
}

// The console window closed, a logoff and a shutdown, at the first prompt:
// the handler gives the console back, and the process ends as the system
// ends it (STATUS_CONTROL_C_EXIT, whose low byte wine gives as the status).
TEST(WineEndings, ClosedLogoffAndShutdownGiveTheConsoleBack) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    for (const char* event : {"2", "5", "6"}) {
        SCOPED_TRACE(std::string("control event ") + event);
        Game g(on_wine({.env = {std::string("MARVON_CONTROL_EVENT=") + event, "MARVON_AT_KEYS=1"}}));
        ASSERT_TRUE(g.to_board());
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(0x3A)) << st.describe();
        expect_given_back(g.s);
    }
}

// The console's modes, code pages and cursor, as the test build reports
// them at its exit, are as it found them after every ending the player
// can reach, and after the console's closing.
TEST(WineEndings, ConsoleModesCodePagesAndCursorAsFound) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    struct Case {
        const char* what;
        std::string keys;  // typed at the first prompt, then a key until the end
        const char* control_event;
    };
    const Case cases[] = {
        {"quit", "-1\r", nullptr},
        {"fatal report", "1E39\r", nullptr},
        {"Ctrl+C", "12\x03", nullptr},
        {"console closed", "", "MARVON_CONTROL_EVENT=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = testing::TempDir() + "marvon_wine_console_" + std::to_string(getpid());
        // Standard error stays the pty's: wine's console takes its size from it.
        SessionOptions o{.env = {"MARVON_REPORT_CONSOLE=Z:" + err, "MARVON_AT_KEYS=1"}};
        if (c.control_event) o.env.push_back(c.control_event);
        Game g(on_wine(o));
        ASSERT_TRUE(g.to_board());
        g.s.type(c.keys);
        g.s.type_until_exit(" ");
        std::ifstream in(err);
        std::string found, left;
        std::getline(in, found);
        std::getline(in, left);
        const std::string found_prefix = "console as found: ", left_prefix = "console as left: ";
        ASSERT_EQ(found.rfind(found_prefix, 0), 0u) << found;
        ASSERT_EQ(left.rfind(left_prefix, 0), 0u) << left;
        EXPECT_EQ(left.substr(left_prefix.size()), found.substr(found_prefix.size()));
        unlink(err.c_str());
    }
}

// A console that refuses VT sequences (taken as one in the test build):
// one line on standard error (a Windows text line, ending in CR LF),
// status 1, nothing drawn.
TEST(WineStart, ConsoleWithoutTerminalSequencesIsRefused) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    const std::string err = testing::TempDir() + "marvon_wine_stderr_" + std::to_string(getpid());
    Session s(on_wine({.env = {"MARVON_LEGACY_CONSOLE=1"}, .stderr_file = err}));
    const ExitStatus st = s.wait_exit();
    EXPECT_TRUE(st.is_exit(1)) << st.describe();
    std::ifstream in(err);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "marvon: this console cannot take terminal sequences (it needs Windows 10 version 1511 or later, "
              "with the legacy console off)\r\n");
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(screen_blank(s)) << s.dump();
    unlink(err.c_str());
}

// The console resized at the first prompt (wine's console does not follow
// a pty's resize, so the test build resizes it as a user would, and the
// pty is made the same size): the board is drawn again, centred.
TEST(WineResize, BoardCentredAfterTheConsoleGrows) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    Game g(on_wine({.env = {"MARVON_CONSOLE_SIZE=60x30", "MARVON_AT_KEYS=1"}}));
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    g.s.resize(30, 60);
    g.s.type(" ");
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.cell(2, 1).ch == U'┌' && g.s.text_at(17, 10, 17) == prompt_for(45); },
                               "the board at 60 columns"));
    CellCheck k(g.s, true);
    check_board(k, true);
    check_window(k, 1);
    EXPECT_CELLS(k);
    g.s.type("5\r");
    ASSERT_TRUE(g.s.wait_for_text(6, number_item(5), 8));
}

// A console smaller than the board from the start: the notice, and a key
// only rings.
TEST(WineResize, TooSmallConsoleShowsTheNotice) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    Game g(on_wine({.rows = 20, .cols = 30}));
    ASSERT_TRUE(g.s.wait_until([&] { return notice_read_back(g.s) == "Please make the window at least 40 x 24"; },
                               "the too-small notice"));
    g.s.type(" ");
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.bells() == 1; }, "the bell"));
    EXPECT_EQ(notice_read_back(g.s), "Please make the window at least 40 x 24");
}

// Standard input and output pipes, no console: the keys are the bytes of
// the input, nothing is drawn, and the endings' texts and statuses are the
// Unix game's to the byte.
TEST(WinePiped, SameBytesAsTheUnixGame) {
    SKIP_WITHOUT_WINDOWS_BUILD();
    const std::string quit = " 10\r\r\r\r\r5\r -1\r", overflow = " 1E39\r", past_end = " 12";
    for (const std::string& script : {quit, overflow, past_end}) {
        SCOPED_TRACE(script);
        const PipedRun unix_run = run_piped({MARVON_TEST_BINARY}, script);
        const PipedRun wine_run = run_piped({windows_build() + "/wine_run", windows_build() + "/marvon_test.exe"}, script);
        EXPECT_EQ(unix_run.status, 0);
        EXPECT_EQ(wine_run.status, 0);
        EXPECT_EQ(wine_run.out, unix_run.out);
        EXPECT_EQ(unix_run.out.empty(), script == quit) << unix_run.out;
    }
}
