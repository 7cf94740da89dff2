/* What the game does to the terminal around it.  The emulator holds a
 * user's screen (a few lines of text, the cursor after a prompt, a blinking
 * bar cursor) before the game starts; after every ending the user's screen,
 * cursor position and cursor style must be back as they were (the screen
 * cleared instead where the terminal has no alternate screen), the modes
 * restored, and nothing written before the game took the screen.
 */
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

#include "console/platform/vt/terminfo.h"
#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// The user's screen: two lines of output and a prompt, and a blinking bar
// cursor (DECSCUSR 5) standing after the prompt's command.
const std::string user_screen =
    "\x1b[2J\x1b[H\x1b[5 qplayer@desk:~$ ls\r\nnotes.txt  games\r\nplayer@desk:~$ marvon";

enum class Ending { quit, fatal, breaks, suspend };

const char* ending_name(Ending e) {
    switch (e) {
        case Ending::quit: return "quit";
        case Ending::fatal: return "fatal";
        case Ending::breaks: return "break";
        case Ending::suspend: return "suspend";
    }
    return "?";
}

void PrintTo(Ending e, std::ostream* os) { *os << ending_name(e); }

const std::vector<std::string> terms = {"xterm-256color", "tmux-256color", "screen-256color", "linux", "vt220"};

std::string safe_name(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

SessionOptions user_options(const std::string& term) {
    return {.term = term, .keys_from_terminfo = true, .screen_before = user_screen};
}

// The last bytes the program wrote, the controls spelled out.
std::string last_bytes(const Session& s) {
    const std::string& out = s.output_bytes();
    std::string shown;
    for (const char c : out.substr(out.size() > 120 ? out.size() - 120 : 0)) {
        if (c == '\x1b') shown += "\\E";
        else if (static_cast<unsigned char>(c) < 0x20) shown += "^" + std::string(1, static_cast<char>(c ^ 0x40));
        else shown += c;
    }
    return "the last bytes: " + shown;
}

// The terminal as the user had it, or cleared where there is no alternate
// screen; the cursor shown in the user's style, on a terminal that does not
// bring the style back by itself on leaving the alternate screen; the
// modes back.
void expect_given_back(const Session& s, const std::string& term) {
    if (terminfo_string_of(term.c_str(), "smcup").empty()) {
        EXPECT_TRUE(screen_blank(s)) << s.dump();
    } else {
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_EQ(s.dump(), s.dump_before());
    }
    EXPECT_TRUE(s.cursor_visible());
    const CursorLook look = s.cursor_look_kept();
    EXPECT_EQ(look.shape, VTERM_PROP_CURSORSHAPE_BAR_LEFT) << last_bytes(s);
    EXPECT_TRUE(look.blink) << last_bytes(s);
    EXPECT_TRUE(s.modes_restored()) << modes_why(s);
}

// The program's first bytes take the screen: the alternate screen, or a
// clear where there is none.
void expect_nothing_before_taking(const Session& s, const std::string& term) {
    std::string first = terminfo_string_of(term.c_str(), "smcup");
    if (first.empty()) first = terminfo_string_of(term.c_str(), "clear");
    EXPECT_EQ(s.output_bytes().substr(0, first.size()), first);
}

using EndingCase = std::tuple<std::string, Ending>;

class Endings : public testing::TestWithParam<EndingCase> {};

TEST_P(Endings, GiveTheTerminalBack) {
    const auto [term, ending] = GetParam();
    SessionOptions options = user_options(term);
    options.as_job = ending == Ending::suspend;  // so that the stop is real
    Game g(options);
    ASSERT_TRUE(g.to_board());
    ExitStatus st;
    switch (ending) {
        case Ending::quit:
            g.s.type("-1\r");
            st = g.s.wait_exit();
            EXPECT_TRUE(st.is_exit(0)) << st.describe();
            break;
        case Ending::fatal:
        case Ending::breaks:
            g.s.type(ending == Ending::fatal ? "1E39\r" : "12\x03");
            ASSERT_TRUE(g.s.wait_for_text(ending == Ending::fatal ? 22 : 18, "Hit any key to return to system"));
            st = g.s.type_until_exit(" ");
            EXPECT_TRUE(st.is_exit(0)) << st.describe();
            break;
        case Ending::suspend:
            g.s.type("7");
            ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "7"));
            g.s.send_signal(SIGTSTP);
            ASSERT_TRUE(g.s.wait_until([&] { return g.s.modes_restored(); }, "the modes back"));
            ASSERT_TRUE(g.s.wait_until([&] { return g.s.stopped(); }, "the program stopped"));
            g.s.pump();  // a stopped program's bytes are all in the pty: one pump reads them
            expect_given_back(g.s, term);
            // Back again: the board whole, the reply as it was, typing goes on.
            g.s.send_signal(SIGCONT);
            ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "7 ", 10));
            g.s.type("\r");
            ASSERT_TRUE(g.s.wait_for_text(6, number_item(7), 8));
            ASSERT_TRUE(g.stake(20, "-1"));  // not the first prompt: a stake of 0
            for (int label : {10, 5, 2, 1}) ASSERT_TRUE(g.stake(label, ""));
            ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
            g.s.type(" ");
            ASSERT_TRUE(g.stake(45, "-1"));
            st = g.s.wait_exit();
            EXPECT_TRUE(st.is_exit(0)) << st.describe();
            break;
    }
    expect_given_back(g.s, term);
    expect_nothing_before_taking(g.s, term);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Endings,
    testing::Combine(testing::ValuesIn(terms),
                     testing::Values(Ending::quit, Ending::fatal, Ending::breaks, Ending::suspend)),
    [](const testing::TestParamInfo<EndingCase>& param_info) {
        return safe_name(std::get<0>(param_info.param)) + "_" + ending_name(std::get<1>(param_info.param));
    });

// Signals from outside, on every terminal, wherever the game is: the endings
// (SIGTERM, SIGHUP, SIGQUIT, SIGINT) and a crash (SIGILL) end the game by
// that signal, and the terminal is given back first.  The spin's pause is
// long enough for the signal to land in it.
using SignalCase = std::tuple<std::string, int, Phase>;

class Signals : public testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndByTheSignalAndGiveTheTerminalBack) {
    const auto [term, sig, phase] = GetParam();
    SessionOptions options = user_options(term);
    options.pause_us = "2000";
    Game g(options);
    ASSERT_TRUE(reach(g, phase));
    g.s.send_signal(sig);
    const ExitStatus st = g.s.wait_exit();
    EXPECT_TRUE(st.is_signal(sig)) << st.describe();
    expect_given_back(g.s, term);
    expect_nothing_before_taking(g.s, term);
}

INSTANTIATE_TEST_SUITE_P(
    Outside, Signals,
    testing::Combine(testing::ValuesIn(terms), testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGILL),
                     testing::Values(Phase::title, Phase::typing, Phase::spinning, Phase::key_wait)),
    [](const testing::TestParamInfo<SignalCase>& param_info) {
        return safe_name(std::get<0>(param_info.param)) + "_SIG" + sigabbrev_np(std::get<1>(param_info.param)) +
               "_" + phase_name(std::get<2>(param_info.param));
    });

// A signal at each point where the terminal changes hands, raised there by
// the test build: the game's screen going up (just before and just after),
// the return from a stop before the screen goes up again, the give-back
// bytes sent, and inside the leaving step.  An ending then ends the game
// with the user's screen and modes as they were; a stop gives them back for
// as long as it lasts, and the game goes on to a clean quit when continued.
// The cursor style is left out: before the terminal answers the question,
// the game gives back the terminal's default.
struct HandOverCase {
    const char* at;
    int sig;
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.at << "_SIG" << sigabbrev_np(c.sig); }

class HandOvers : public testing::TestWithParam<HandOverCase> {};

void expect_user_screen(const Session& s, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(s.dump(), s.dump_before()) << last_bytes(s);
    EXPECT_TRUE(s.modes_restored()) << modes_why(s);
}

TEST_P(HandOvers, SignalThereLeavesTheUserScreen) {
    const auto [at, sig] = GetParam();
    const std::string point = at;
    SessionOptions options = user_options("xterm-256color");
    options.as_job = true;
    options.env = {"MARVON_RAISE=" + std::to_string(sig), "MARVON_RAISE_AT=" + point};
    Game g(options);
    const bool on_screen_up = point == "before_screen" || point == "after_screen";
    const bool ending = point == "given_back" || point == "leaving";
    if (!on_screen_up) {
        ASSERT_TRUE(g.to_board());
        if (ending) {
            g.s.type("-1\r");
        } else {
            g.s.send_signal(SIGTSTP);
            ASSERT_TRUE(g.s.wait_until([&] { return g.s.stopped(); }, "the first stop"));
            g.s.send_signal(SIGCONT);
        }
    }
    if (sig == SIGTERM) {
        const ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_signal(SIGTERM)) << st.describe();
        expect_user_screen(g.s, "ended");
        return;
    }
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.stopped(); }, "the stop raised at " + point));
    g.s.pump();
    expect_user_screen(g.s, "stopped");
    g.s.send_signal(SIGCONT);
    if (!ending) {
        if (on_screen_up) {
            ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
            g.s.type(" ");
        }
        ASSERT_TRUE(g.stake(45, "-1"));
    }
    const ExitStatus st = g.s.wait_exit();
    EXPECT_TRUE(st.is_exit(0)) << st.describe();
    expect_user_screen(g.s, "quit");
}

INSTANTIATE_TEST_SUITE_P(
    Points, HandOvers,
    testing::ValuesIn(std::vector<HandOverCase>{
        {"before_screen", SIGTERM}, {"before_screen", SIGTSTP}, {"after_screen", SIGTERM},
        {"after_screen", SIGTSTP},  {"continued", SIGTERM},     {"continued", SIGTSTP},
        {"given_back", SIGTERM},    {"given_back", SIGTSTP},    {"leaving", SIGTERM},
        {"leaving", SIGTSTP}}),
    [](const testing::TestParamInfo<HandOverCase>& param_info) {
        return std::string(param_info.param.at) + "_SIG" + sigabbrev_np(param_info.param.sig);
    });

// The signal bits of a /proc/PID/status line ("SigBlk:", "ShdPnd:", ...).
unsigned long long signal_bits(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stoull(line.substr(field.size()), nullptr, 16);
    return 0;
}

// A second ending while the first one gives the terminal back: it waits
// until the give-back is whole, and never comes.  The terminal's output is
// stopped (as by XOFF) so that the first give-back sits in its write when
// the second signal comes.
TEST(SecondEnding, WaitsForTheFirstGiveBack) {
    Game g(user_options("xterm-256color"));
    ASSERT_TRUE(g.to_board());
    g.s.settle();
    const int slave = open(g.s.pty_name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    const pid_t game = g.s.program_pid();
    const std::size_t before = g.s.output_bytes().size();
    kill(game, SIGTERM);
    const std::string syscall_file = "/proc/" + std::to_string(game) + "/syscall";
    ASSERT_TRUE(g.s.wait_until(
        [&] {
            std::ifstream in(syscall_file);
            std::string number;
            in >> number;
            return number == "1";  // write()
        },
        "the give-back's write"));
    kill(game, SIGINT);
    const unsigned long long interrupt = 1ULL << (SIGINT - 1);
    // Held (pending and blocked), or taken by a handler.
    ASSERT_TRUE(g.s.wait_until(
        [&] {
            const bool pending = ((signal_bits(game, "SigPnd:") | signal_bits(game, "ShdPnd:")) & interrupt) != 0;
            return !pending || (signal_bits(game, "SigBlk:") & interrupt) != 0;
        },
        "SIGINT held or taken"));
    ASSERT_EQ(tcflow(slave, TCOON), 0);
    close(slave);
    const ExitStatus st = g.s.wait_exit();
    EXPECT_TRUE(st.is_signal(SIGTERM)) << st.describe();
    const std::string after = g.s.output_bytes().substr(before);
    const std::string rmcup = "\x1b[?1049l";
    EXPECT_NE(after.find(rmcup), std::string::npos) << "not given back";
    EXPECT_EQ(after.find(rmcup), after.rfind(rmcup)) << "given back twice";
    expect_user_screen(g.s, "ended");
}

// The cursor shows while a reply is typed, in overwrite and in insert mode.
class InsertCursor : public testing::TestWithParam<std::string> {};

TEST_P(InsertCursor, ShownInBothModes) {
    const std::string term = GetParam();
    Game g(user_options(term));
    ASSERT_TRUE(g.to_board());
    g.s.type("1");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "1"));
    g.s.settle();
    EXPECT_TRUE(g.s.cursor_visible()) << "overwrite mode";
    g.s.key(Key::ins);
    g.s.type("2");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "12"));
    g.s.settle();
    EXPECT_TRUE(g.s.cursor_visible()) << "insert mode";
    g.s.key(Key::ins);
    g.s.settle();
    EXPECT_TRUE(g.s.cursor_visible()) << "overwrite mode again";
}

INSTANTIATE_TEST_SUITE_P(Terminals, InsertCursor, testing::ValuesIn(terms),
                         [](const testing::TestParamInfo<std::string>& param_info) { return safe_name(param_info.param); });

// The user's style comes back exactly, whatever it was; where the terminal
// does not answer the question, the game ends with DECSCUSR 0, the
// terminal's own default (a blinking block in this emulator).
TEST(CursorStyle, TheAnsweredStyleOrTheDefault) {
    struct Case {
        int style;
        bool answered;
        int shape;
        bool blink;
    };
    const Case cases[] = {
        {2, true, VTERM_PROP_CURSORSHAPE_BLOCK, false},
        {3, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
        {6, true, VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
        {6, false, VTERM_PROP_CURSORSHAPE_BLOCK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.answered ? ", answered" : ", no answer"));
        Game g({.screen_before = "\x1b[" + std::to_string(c.style) + " q", .answer_cursor_style = c.answered});
        ASSERT_TRUE(g.to_board());
        g.s.type("-1\r");
        EXPECT_TRUE(g.s.wait_exit().is_exit(0));
        const CursorLook look = g.s.cursor_look_kept();
        EXPECT_EQ(look.shape, c.shape);
        EXPECT_EQ(look.blink, c.blink);
        const std::string& out = g.s.output_bytes();
        const std::string last_style = out.substr(out.rfind(" q") - 3, 5);
        EXPECT_EQ(last_style, c.answered ? "\x1b[" + std::to_string(c.style) + " q" : std::string("\x1b[0 q"));
    }
}

// A terminal that never answers the position question: the game goes on
// after its short wait and draws the whole board, and the answer coming
// long after is no key.
TEST(StartUp, UnansweredPositionQuestion) {
    Game g({.answer_cursor_position = false});
    ASSERT_TRUE(g.to_board());
    // The answer, then a digit: the digit shows alone, so the answer was
    // read before it and came to nothing, not even the bell.
    const int bells = g.s.bells();
    g.s.type("\x1b[2;2R");
    g.s.type("5");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45) + "5", 10));
    g.s.settle();
    EXPECT_EQ(g.s.text_at(17, 27, 5), "5    ");
    EXPECT_EQ(g.s.bells(), bells);
    CellCheck k(g.s, true);
    check_board(k, true, false);
    EXPECT_CELLS(k);
    g.s.key(Key::backspace);
    g.s.type("-1\r");
    EXPECT_TRUE(g.s.wait_exit().is_exit(0));
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Compiled terminfo entries of xterm-256color's whose bytes to give the
// screen back from a signal come to `total` bytes each, as
// marvon-restore-TOTAL; their directory, for TERMINFO.  Those bytes are,
// in a UTF-8 locale: sgr0 \E[m (3), clear \E[H\E[2J (7), cnorm \E[?25h
// (6), rmcup, and the longest cursor style a terminal's answer can set,
// \E[NN q (6): 22 and the rmcup, which is \E[?1049l (8) and SGR 0s.
std::string restore_terminfo(std::initializer_list<int> totals) {
    const std::string dir = testing::TempDir() + "marvon_terminfo_" + std::to_string(getpid());
    const std::string source = dir + ".src";
    std::ofstream src(source);
    for (const int total : totals) {
        const int filler = total - 22 - 8;
        std::string rmcup = "\\E[?1049l";
        for (int i = 0; i < filler / 4 - 1; ++i) rmcup += "\\E[0m";
        rmcup += "\\E[" + std::string(static_cast<std::size_t>(1 + filler % 4), '0') + "m";
        src << "marvon-restore-" << total << "|xterm-256color giving the screen back in " << total << " bytes,\n"
            << "\tsgr0=\\E[m, clear=\\E[H\\E[2J, cnorm=\\E[?25h, Ss=\\E[%p1%d q, Se=\\E[2 q,\n"
            << "\trmcup=" << rmcup << ", use=xterm-256color,\n";
    }
    src.close();
    const std::string command = "tic -x -o " + dir + " " + source + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(source);
    return dir;
}

// A terminal the game cannot drive is refused before anything is drawn; an
// xterm-like name without an entry plays with the built-in strings.  The
// signal handlers' 1,024 bytes to give the screen back hold a terminal's
// whole: a signal then gives it back with the user's cursor style, which
// comes last.
TEST(StartUp, TerminalsThatCannotBeDriven) {
    struct Case {
        const char* term;
        const char* line;  // empty: the game plays
        int signal;        // while it plays; 0: it quits
    };
    const Case cases[] = {
        {"dumb", "marvon: this terminal (TERM=dumb) cannot place the cursor\n", 0},
        {"no-such-terminal", "marvon: this terminal (TERM=no-such-terminal) has no terminfo entry\n", 0},
        {"", "marvon: this terminal (TERM=) has no terminfo entry\n", 0},
        {"xterm-no-such-variant", "", 0},
        {"marvon-restore-1023", "", SIGTERM},
        {"marvon-restore-1024", "", SIGTERM},
        {"marvon-restore-1025",
         "marvon: this terminal (TERM=marvon-restore-1025) needs more than 1024 bytes to give the screen back\n", 0},
    };
    const std::string err_file = testing::TempDir() + "marvon_startup_stderr";
    const std::string terminfo = "TERMINFO=" + restore_terminfo({1023, 1024, 1025});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TERM=") + c.term);
        Game g({.term = c.term,
                .env = {terminfo},
                .stderr_file = err_file,
                .screen_before = user_screen});
        if (*c.line == '\0') {
            ASSERT_TRUE(g.to_board());
            if (c.signal != 0) {
                g.s.send_signal(c.signal);
                EXPECT_TRUE(g.s.wait_exit().is_signal(c.signal));
                expect_given_back(g.s, "xterm-256color");
            } else {
                g.s.type("-1\r");
                EXPECT_TRUE(g.s.wait_exit().is_exit(0));
            }
            EXPECT_EQ(file_text(err_file), "");
            continue;
        }
        ExitStatus st = g.s.wait_exit();
        EXPECT_TRUE(st.is_exit(1)) << st.describe();
        EXPECT_EQ(file_text(err_file), c.line);
        EXPECT_EQ(g.s.output_bytes(), "");
        EXPECT_EQ(g.s.dump(), g.s.dump_before());
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
    }
    std::filesystem::remove_all(terminfo.substr(terminfo.find('=') + 1));
}

// ---- Too small for the board.

// At each size the notice is whole; a space typed at the title then only
// rings, and the title is still there when the terminal grows again.
TEST(TooSmall, NoticeFitsAndKeysOnlyRing) {
    struct Size {
        int rows, cols;
        const char* notice;
    };
    const Size sizes[] = {
        {20, 36, "Please make the window at least 40 x 24"},
        {10, 20, "Please make the window at least 40 x 24"},
        {5, 12, "40 x 24 needed"},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
        Game g;
        ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
        g.s.resize(size.rows, size.cols);
        ASSERT_TRUE(g.s.wait_until([&] { return notice_read_back(g.s) == size.notice; }, "the notice"));
        const int bells = g.s.bells();
        g.s.type(" ");
        ASSERT_TRUE(g.s.wait_until([&] { return g.s.bells() > bells; }, "the bell"));
        g.s.resize(25, 40);
        ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
        g.s.settle();
        EXPECT_EQ(g.s.text_at(17, 10, 16), std::string(16, ' ')) << "the board was drawn\n" << g.s.dump();
        g.s.type(" ");
        ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45), 10));
    }
}

// The spin goes on while the notice is shown, and the board comes back
// whole with its result when the terminal is big enough again.
TEST(TooSmall, TheSpinGoesOnMeanwhile) {
    const std::string clock = "45296.25";
    Game g({.clock = clock, .pause_us = "100"});
    ASSERT_TRUE(g.to_board());
    for (int label : labels) ASSERT_TRUE(g.stake(label, label == 2 ? "5" : ""));
    // The spin has begun (the window moves) before the terminal shrinks: a
    // key that arrives while the notice is shown only rings.
    const std::string window = g.s.row_text(3);
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.row_text(3) != window; }, "the spin to begin"));
    g.s.resize(20, 36);
    ASSERT_TRUE(g.s.wait_until([&] { return notice_read_back(g.s) == "Please make the window at least 40 x 24"; },
                               "the notice"));
    // The spin ends under the notice: the game then waits for the space bar
    // (its pauses sleep; only a wait for a key polls), and takes a key
    // typed meanwhile, which only rings.  A spin that waited for the board
    // would read no key.
    ASSERT_TRUE(g.s.wait_until([&] { return process_waits_in_poll(g.s.program_pid()); },
                               "the spin to end under the notice"));
    const int bells = g.s.bells();
    g.s.type("x");
    ASSERT_TRUE(g.s.wait_until([&] { return g.s.bells() > bells; }, "the bell"));
    g.s.resize(25, 40);
    ASSERT_TRUE(g.s.wait_for_text(24, "[Press Space Bar]", 10));
    g.s.settle();
    Spins spins(clock);
    const int winner = spins.next_winner();
    CellCheck k(g.s, true);
    check_board(k, true, false);
    check_window(k, spins.steps);
    k.text(17, 10, "Winning Number:" + label_text(winner), 12, 1);
    EXPECT_CELLS(k);
}

}  // namespace
