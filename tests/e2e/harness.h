/* End-to-end harness: runs a program in a pseudo-terminal and reads what it
 * draws through a libvterm screen.
 *
 * Coordinates: rows and columns from 1, relative to the game's 40 x 25
 * grid, which the program centres in a wider or taller terminal
 * (board_first_column and board_first_row say where).  Colours come back as exact RGB and
 * as the nearest of the 16 PC text colours, so one check reads the same
 * whether the program drew in 24-bit, 256 or 16 colours.
 *
 * Every wait has a timeout and every read of the pty is a poll(); on a
 * timeout the session reports a failure with a dump of the screen.
 */
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game_state.h"
#include "tests/support/terminfo_support.h"

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// SIGHUP as the program finds it at start: nohup ignores it, and a
// parent's signal mask can leave it blocked.
enum class HangUp { default_action, ignored, blocked };

// A relay between the emulator and the program for the terminal's answers,
// as a slow link is: every answer reaches the program `delay` after the
// emulator gave it, in pieces of `piece` bytes (0: whole) with `pause`
// between them, the answers one after the other in the order given.
struct AnswerRelay {
    Millis delay{0};
    std::size_t piece = 0;
    Millis pause{0};
};

// How a session is started.  Empty strings leave the variable unset.
struct SessionOptions {
    std::string term = "xterm-256color";
    std::string colorterm = "truecolor";
    int rows = 25;
    int cols = 40;
    std::string clock = "45296.25";    // MARVON_CLOCK
    std::string pause_us = "0";        // MARVON_PAUSE_US
    std::string locale = "C.UTF-8";    // LANG and LC_ALL
    std::string program = MARVON_TEST_BINARY;
    std::vector<std::string> args{};   // argv[1..]
    std::vector<std::string> env{};    // further NAME=value entries
    std::string stdout_file{};         // non-empty: the child's stdout goes here
    // The child's stdout is a pipe whose bytes the emulator shows as well,
    // as if written to the terminal: a program whose frames cannot pass
    // through its terminal's own layer (wine's console) sends them there.
    bool stdout_on_screen = false;
    std::vector<int> closed{};         // descriptors 0..2 the child starts with closed
    bool keys_from_terminfo = false;   // key(): terminfo strings, not the emulator's
    std::string stderr_file{};         // non-empty: the child's stderr goes here
    // Bytes the emulator shows before the program starts: the user's screen,
    // cursor position and cursor style as the program finds them.
    std::string screen_before{};
    bool answer_cursor_style = true;   // false: DECRQSS questions get no answer
    bool answer_cursor_position = true;  // false: cursor position requests get no answer
    bool answer_rendition = true;      // false: DECRQSS questions for SGR get no answer
    // Applied to every answer of the emulator before it goes to the program.
    std::function<std::string(const std::string&)> rewrite_answer{};
    // Unset: every answer goes to the program at once.
    std::optional<AnswerRelay> relay{};
    // The program runs as a shell's foreground job: in a process group of
    // its own under a session leader that waits for it, so that a stop
    // signal really stops it (the session leader's own group is orphaned,
    // and the kernel drops stops sent to it).  Signals go to the program.
    bool as_job = false;
    HangUp sighup = HangUp::default_action;
    // Standard input from a second pty, not the controlling terminal (the
    // program draws on the first); close_input() hangs it up.
    bool input_pty = false;
    // Where failures go; unset: a GoogleTest failure.
    std::function<void(const std::string&)> on_failure{};
};

// The cursor's look: a VTERM_PROP_CURSORSHAPE_* (1 block, 2 underline,
// 3 bar) and whether it blinks.
struct CursorLook {
    int shape = 1;
    bool blink = true;
};

// One cell of the screen as the terminal shows it.
struct Cell {
    char32_t ch = U' ';          // the first code point; a blank for an empty cell
    std::uint32_t fg = 0;        // 0xRRGGBB after reverse video is applied
    std::uint32_t bg = 0;
    int fg_pc = 0;               // nearest PC text colour 0..15
    int bg_pc = 0;
    bool blink = false;
    bool bold = false;
    bool reverse = false;
};

enum class Key {
    up, down, left, right, home, end, ins, del, page_up, page_down,
    enter, tab, backspace, escape,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// Every wait's guard against a hang: generous, since each wait ends as soon
// as what it waits for is there.
inline constexpr Millis hang_guard = 30s;

// How the child ended.
struct ExitStatus {
    bool ended = false;     // false: it was still running at the timeout
    bool exited = false;    // exit() or return from main
    int code = -1;          // exit status when exited
    int signal = 0;         // terminating signal when not exited

    bool is_exit(int c) const { return ended && exited && code == c; }
    bool is_signal(int s) const { return ended && !exited && signal == s; }
    std::string describe() const;
};

// Whether a process is stopped by a signal.
bool process_stopped(pid_t pid);
// The process's state letter (R, S, T, Z...), or 0 when it is gone.
char process_state(pid_t pid);
// What a sleeping process waits in: poll() or select() (or their p- forms),
// a wait for a child, or anything else (also when it is not sleeping).
// Read from /proc/PID/wchan, or where the kernel shows nothing there (a
// "0", as restricted kernels and many containers do) from the call it is
// blocked in, /proc/PID/syscall.
enum class Wait { poll, child, other };
Wait process_wait(pid_t pid);
// false: the harness reads as where wchan shows nothing (for its own test;
// MARVON_E2E_NO_WCHAN set in the environment does the same for a whole
// run).  Returns the setting before.
bool show_wchan(bool shown);
// Whether a process sleeps in poll(): for the game, waiting for a key or a
// signal with nothing left to do (its pauses sleep, they do not poll).
bool process_waits_in_poll(pid_t pid);
// Whether a process has ended (gone, or a zombie not yet reaped).
bool process_gone(pid_t pid);
// Whether a process has nothing to do now: it waits in poll() or select(),
// is stopped, or is gone.
bool process_idle(pid_t pid);
// A child of `parent` (the first one listed), or -1.
pid_t child_process(pid_t parent);

// The 16 PC text colours as 0xRRGGBB.
std::uint32_t pc_rgb(int colour);
// The ANSI colour number 0..15 the emulator shows as PC colour `colour`.
int ansi_of_pc(int colour);
// The PC colour nearest to an RGB value.
int nearest_pc(std::uint32_t rgb);

// ---- Where the board stands in a wider terminal: the margin is split in
// ---- two and an odd margin's extra column is on the right.  At 8220
// ---- columns the board straddles column 4096.
struct BoardStart {
    int columns;       // the terminal's width
    int first_column;  // the terminal column of the board's column 1
};
inline constexpr BoardStart board_starts[] = {
    {40, 1},  {41, 1},   {50, 6},    {60, 11},     {70, 16},     {79, 20},
    {80, 21}, {81, 21},  {100, 31},  {120, 41},    {5000, 2481}, {8220, 4091},
    {8300, 4131},
};
// ---- And in a taller one: the same, an odd margin's extra row below.  At
// ---- 24 rows the board's row 25 is not shown.
struct BoardTop {
    int rows;       // the terminal's height
    int first_row;  // the terminal row of the board's row 1
};
inline constexpr BoardTop board_tops[] = {
    {24, 1}, {25, 1}, {26, 1}, {27, 2}, {30, 3}, {40, 8}, {50, 13}, {51, 14},
};
// The table's column for its widths, and 1 for a terminal too narrow for
// the board (the notice stands at the top left); any other width is a
// failure of the test that asks, until the table has it.
int board_first_column(int columns);
// The same for rows: the table's row, 1 below 24 rows.
int board_first_row(int rows);

// The C0 control bytes (and DEL) of a terminal byte stream that are outside
// every escape sequence, other than CR, LF and BEL.
std::string stray_control_bytes(const std::string& bytes);
// The same, also letting through the bytes of `allowed` (a terminal's own
// one-byte controls, such as BS for cub1 or SO and SI for smacs and rmacs).
std::string stray_control_bytes(const std::string& bytes, const std::string& allowed);

// A libvterm screen set up as a PC-coloured terminal (see harness.cpp) and
// fed bytes.  Rows and columns of the whole terminal, from 1.
class Emulator {
public:
    Emulator(int rows, int cols);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Where the emulator's answers (cursor reports, device attributes) go;
    // unset, they are dropped.
    void on_answer(std::function<void(const char*, std::size_t)> sink) { answer_ = std::move(sink); }
    void feed(const char* bytes, std::size_t n);
    void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
    // The bytes of a named key in the emulator's current modes, to the answer sink.
    void key(Key k);
    void resize(int rows, int cols);

    // A cell of the terminal; a blank default cell outside it.  The colours
    // are the PC colours: a cell written with ANSI number n (bold and n < 8
    // counting as n + 8) shows PC colour pc_of_ansi(n).
    Cell cell(int row, int col) const;
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return cursor_visible_; }
    // The cursor's look (VTERM_PROP_CURSORSHAPE_*, blinking) and whether the
    // alternate screen is shown.
    int cursor_shape() const { return cursor_shape_; }
    bool cursor_blink() const { return cursor_blink_; }
    bool alternate_screen() const { return alternate_screen_; }
    // The look as the alternate screen was last left, before this emulator
    // brought back the look it had saved on entering it.
    CursorLook look_on_leaving() const { return look_on_leaving_; }
    int bells() const { return bells_; }

private:
    struct Vt;
    Vt* vt_ = nullptr;
    std::function<void(const char*, std::size_t)> answer_{};
    bool cursor_visible_ = true;
    int cursor_shape_ = 1;
    bool cursor_blink_ = true;
    bool alternate_screen_ = false;
    CursorLook look_on_leaving_{};
    int bells_ = 0;

    friend struct VtCallbacks;
};

class Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Type bytes as the keyboard would send them.
    void type(const std::string& bytes);
    // Press a named key: the emulator's sequence for its current modes
    // (cursor-key mode included), or the terminfo string when asked for.
    void key(Key k);

    // Read whatever output is waiting, for at most `for_at_most`; relayed
    // answers that are due meanwhile go to the program.
    void pump(Millis for_at_most = 0ms);
    // Relayed answers not yet all passed on to the program.
    bool answers_in_flight() const { return !relayed_.empty(); }

    // Wait until `text` stands on `row` (anywhere, or at `col` when given).
    // On timeout: a failure with a screen dump, and false.
    bool wait_for_text(int row, const std::string& text, int col = 0, Millis timeout = hang_guard);
    // Wait until `done` holds; `what` names it in the failure.
    bool wait_until(const std::function<bool()>& done, const std::string& what,
                    Millis timeout = hang_guard);
    // Wait until no output has arrived for `quiet`, counted from this call
    // at the earliest, and the program is idle (process_idle).
    void settle(Millis quiet = 100ms);

    // The grid row as UTF-8, all 40 columns (trailing blanks kept).
    std::string row_text(int row) const;
    // Columns col .. col+len-1 of a row as UTF-8.
    std::string text_at(int row, int col, int len) const;
    Cell cell(int row, int col) const;
    // The whole terminal, one line per row, for failure messages.
    std::string dump() const;

    // Cursor on the grid (rows and columns from 1) and whether it is shown.
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return emu_.cursor_visible(); }
    // The cursor's look (VTERM_PROP_CURSORSHAPE_*, blinking) and whether the
    // alternate screen is shown.
    int cursor_shape() const { return emu_.cursor_shape(); }
    bool cursor_blink() const { return emu_.cursor_blink(); }
    bool alternate_screen() const { return emu_.alternate_screen(); }
    // The cursor's look at the end as a terminal shows it that keeps the
    // look across ?1049l: the look when the alternate screen was last left,
    // then what the program sent after.  libvterm (like some terminals)
    // brings back the look it saved with the cursor on ?1049h, which would
    // hide a give-back that leaves the style out.
    CursorLook cursor_look_kept() const;
    // dump() as it was before the program started.
    const std::string& dump_before() const { return dump_before_; }
    int bells() const { return emu_.bells(); }

    // Wait for the child to end, reading its output meanwhile.
    ExitStatus wait_exit(Millis timeout = hang_guard);
    // Type `bytes` every `every` until the child ends (for a key wait that
    // drops keys typed during its pause).
    ExitStatus type_until_exit(const std::string& bytes, Millis every = 150ms,
                               Millis timeout = hang_guard);
    bool running();
    void send_signal(int sig);
    // The session leader goes (as_job sessions): the shell that ran the
    // program is gone, and the kernel hangs up the program's group.
    void end_leader();
    // The program is stopped by a signal (as_job sessions only).
    bool stopped() const;
    // The program's process: the child, or the job under the session leader.
    pid_t program_pid() const { return program_pid_; }
    void resize(int rows, int cols);
    // Hang up: close our side of the pty.
    void close_master();
    // Hang up the input pty (input_pty sessions).
    void close_input();
    // The pty's slave side, by name (for a test that opens it itself).
    std::string pty_name() const;
    // The terminal stops reading (XOFF, a pane in copy mode, a frozen
    // link): from now nothing is read from the pty until resume_reading(),
    // and waits only sleep.  fill_output() then fills what the pty buffers
    // with NUL bytes (which the emulator ignores), written from a
    // descriptor of the test's own, so that the program's next write
    // blocks; it returns how many went in.
    void stop_reading() { reading_stopped_ = true; }
    void resume_reading() { reading_stopped_ = false; }
    std::size_t fill_output();

    // Everything the program wrote to the terminal.
    const std::string& output_bytes() const { return output_; }
    // The redirected stdout file's contents.
    std::string stdout_contents() const;

    // The pty's modes before the program started, and now.
    const termios& modes_before() const { return before_; }
    std::optional<termios> modes_now() const;
    // Whether the local, input and output modes and the control characters
    // are as they were before the start; `why` gets the differences.
    bool modes_restored(std::string* why = nullptr) const;

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int grid_col_offset() const { return board_first_column(cols_) - 1; }
    int grid_row_offset() const { return board_first_row(rows_) - 1; }

private:
    void fail(const std::string& message) const;
    void feed(const char* bytes, std::size_t n);
    void write_master(const char* bytes, std::size_t n);
    void relay_answer(const std::string& answer);
    void pass_on_due_answers();
    bool reap(int options);
    void drain();
    bool read_screen_pipe();

    SessionOptions opt_;
    int rows_, cols_;
    int master_ = -1;
    int input_master_ = -1;
    int screen_pipe_ = -1;   // stdout_on_screen: our end of the child's stdout
    pid_t pid_ = -1;
    pid_t program_pid_ = -1;  // the program itself: pid_, or the job under it
    bool reaped_ = false;
    bool hung_up_ = false;   // the slave side is closed: nothing more to read
    bool feeding_ = false;   // inside vterm_input_write
    bool reading_stopped_ = false;  // stop_reading(): the pty is not read
    ExitStatus status_;
    termios before_{};
    Emulator emu_;
    std::string output_;
    // Relayed answers' pieces, each with when it is due, in order.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> relayed_;
    std::string dump_before_;
    std::chrono::steady_clock::time_point last_output_;
};

// ======== The game's board, shared by the scenarios ========
//
// Rows and columns are those of the 40 x 25 board, from 1.  Colours are
// PC colour numbers (0 black, 1 blue, 2 green, 4 red, 6 brown, 9 light blue,
// 10 light green, 11 light cyan, 12 light red, 13 light magenta, 14 yellow,
// 15 bright white).

// ---- The oracle: the winner of a spin, from the clock that seeds it.

// Strip entry 1..76 (the wheel, then its first 23 slots again), read from
// the game's own strip data.
inline int strip_entry(int e) {
    static const std::vector<int> entries = [] {
        std::vector<int> all;
        for (const std::string_view line : strip_data) {
            for (std::size_t at = 0; at <= line.size();) {
                std::size_t comma = line.find(',', at);
                if (comma == std::string_view::npos) comma = line.size();
                all.push_back(std::stoi(std::string(line.substr(at, comma - at))));
                at = comma + 1;
            }
        }
        return all;
    }();
    return e >= 1 && static_cast<std::size_t>(e) <= entries.size() ? entries[static_cast<std::size_t>(e) - 1] : 0;
}

// The label as the board writes it: right-aligned in two characters.
inline std::string label_text(int label) { return label < 10 ? " " + std::to_string(label) : std::to_string(label); }

// The generator's state after seeding with the clock (taken as a single,
// widened to a double): bits 32..47 XOR bits 48..63, in bits 8..23.
inline std::uint32_t seeded_state(const std::string& clock) {
    double d = static_cast<double>(std::strtof(clock.c_str(), nullptr));
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    std::uint32_t w = ((bits >> 32) ^ (bits >> 48)) & 0xFFFF;
    return w << 8;
}

inline std::uint32_t next_state(std::uint32_t s) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * 16598013u + 12820163u) & 0xFFFFFFu);
}

inline int spin_target(std::uint32_t state) { return static_cast<int>((static_cast<std::uint64_t>(state) * 400) >> 24) + 200; }

// The spins of a run: the label that wins each turn in order.
struct Spins {
    std::uint32_t state;
    int steps = 0;  // of the last spin: the window then shows the strip from entry `steps`
    explicit Spins(const std::string& clock) : state(seeded_state(clock)) {}
    int next_winner() {
        state = next_state(state);
        steps = spin_target(state) / 10 + 1;
        return strip_entry(steps + 5);
    }
};

// A whole number as an item: a blank or the minus sign, the digits, a blank.
inline std::string number_item(long v) { return (v < 0 ? "-" : " ") + std::to_string(std::labs(v)) + " "; }

// ---- Checking cells.

inline constexpr int labels[6] = {45, 20, 10, 5, 2, 1};
struct Place {
    int row, col;
};
inline constexpr Place box_corner[6] = {{5, 4}, {9, 4}, {13, 4}, {5, 22}, {9, 22}, {13, 22}};
inline constexpr Place stake_place[6] = {{6, 8}, {10, 8}, {14, 8}, {6, 25}, {10, 25}, {14, 25}};

inline std::string prompt_for(int label) { return "[How much on " + std::to_string(label) + "] "; }

// Collects cell mismatches so that one failure lists them all, with the
// screen, instead of one failure per cell.
class CellCheck {
public:
    CellCheck(const Session& s, bool exact_rgb) : s_(s), exact_(exact_rgb) {}
    // For a terminal without colour: glyphs and text only.
    void ignore_colours() { colours_ = false; }

    void glyph(int row, int col, char32_t ch, int fg, int bg) {
        Cell c = s_.cell(row, col);
        if (c.ch != ch) note(row, col) << "glyph U+" << std::hex << unsigned(c.ch) << " instead of U+" << unsigned(ch) << std::dec;
        colours(row, col, fg, bg);
    }
    void colours(int row, int col, int fg, int bg) {
        if (!colours_) return;
        Cell c = s_.cell(row, col);
        if (fg >= 0 && c.fg_pc != fg) note(row, col) << "foreground " << c.fg_pc << " instead of " << fg;
        if (bg >= 0 && c.bg_pc != bg) note(row, col) << "background " << c.bg_pc << " instead of " << bg;
        if (exact_ && fg >= 0 && c.fg != pc_rgb(fg)) note(row, col) << "foreground RGB " << std::hex << c.fg << std::dec;
        if (exact_ && bg >= 0 && c.bg != pc_rgb(bg)) note(row, col) << "background RGB " << std::hex << c.bg << std::dec;
    }
    void text(int row, int col, const std::string& t, int fg, int bg) {
        std::string got = s_.text_at(row, col, static_cast<int>(t.size()));
        if (got != t) note(row, col) << "text \"" << got << "\" instead of \"" << t << "\"";
        // A blank shows no foreground, so only its background is the terminal's to show.
        for (std::size_t i = 0; i < t.size(); ++i)
            colours(row, col + static_cast<int>(i), t[i] == ' ' ? -1 : fg, bg);
    }
    void run(int row, int col, int n, char32_t ch, int fg, int bg) {
        for (int i = 0; i < n; ++i) glyph(row, col + i, ch, fg, bg);
    }
    std::string report() const {
        return problems_ ? out_.str() + "\nthe screen:\n" + s_.dump() : std::string();
    }

private:
    std::ostringstream& note(int row, int col) {
        if (++problems_ > 25) {
            static std::ostringstream sink;
            sink.str("");
            return sink;
        }
        out_ << "\n  (" << row << "," << col << "): ";
        return out_;
    }
    const Session& s_;
    bool exact_;
    bool colours_ = true;
    int problems_ = 0;
    std::ostringstream out_;
};

// Fails the test with the mismatches, if any, and the screen.
#define EXPECT_CELLS(check)                                                   \
    do {                                                                      \
        if (std::string r = (check).report(); !r.empty()) ADD_FAILURE() << r; \
    } while (0)

// The static board and the bet boxes as they stand at a turn's first prompt.
// With `boxes_blank` false the boxes' insides are left alone (stakes stand there).
// Check is a CellCheck, or anything with its glyph, colours, text and run
// (the browser tests' fixture records the same expectations).
template <class Check>
void check_board(Check& k, bool exact_glyphs, bool boxes_blank = true) {
    if (exact_glyphs) k.glyph(1, 18, U'↓', 14, 1);
    k.glyph(2, 1, U'┌', 10, 1);
    k.run(2, 2, 35, U'─', 10, 1);
    k.glyph(2, 37, U'┐', 10, 1);
    for (int col = 1; col <= 37; col += 3) k.glyph(3, col, U'│', 10, 1);
    k.colours(3, 38, -1, 1);
    k.colours(3, 39, -1, 1);
    k.glyph(4, 1, U'├', 10, 1);
    k.glyph(4, 37, U'┤', 10, 1);
    for (int row = 5; row <= 22; ++row) {
        k.glyph(row, 1, U'│', 10, 1);
        k.glyph(row, 37, U'│', 10, 1);
    }
    k.glyph(23, 1, U'└', 10, 1);
    k.run(23, 2, 35, U'─', 10, 1);
    k.glyph(23, 37, U'┘', 10, 1);

    for (int i = 0; i < 6; ++i) {
        auto [r, c] = box_corner[i];
        k.glyph(r, c, U'┌', 12, 6);
        k.run(r, c + 1, 9, U'─', 12, 6);
        k.glyph(r, c + 10, U'┐', 12, 6);
        k.glyph(r + 1, c, U'│', 12, 6);
        k.glyph(r + 1, c + 10, U'│', 12, 6);
        k.glyph(r + 2, c, U'└', 12, 6);
        k.glyph(r + 2, c + 10, U'┘', 12, 6);
        std::string label = std::to_string(labels[i]);
        k.text(r + 1, c + 1, label, 11, 6);
        if (boxes_blank)
            k.text(r + 1, c + 1 + static_cast<int>(label.size()), std::string(9 - label.size(), ' '), -1, 6);
    }

    k.glyph(18, 9, U'┌', 9, 1);
    k.glyph(18, 26, U'┐', 9, 1);
    k.glyph(19, 9, U'│', 9, 1);
    k.glyph(21, 26, U'│', 9, 1);
    k.glyph(22, 9, U'└', 9, 1);
    k.glyph(22, 26, U'┘', 9, 1);
    k.text(19, 12, "Player Status", 9, 1);
    k.run(20, 10, 16, U'─', 9, 1);
}

// The wheel row showing strip entries from `position`, white on green.
template <class Check>
void check_window(Check& k, int position) {
    for (int i = 0; i < 12; ++i) k.text(3, 2 + 3 * i, label_text(strip_entry(position + i)), 15, 2);
}

// A session played up to the first prompt of the first turn.
struct Game {
    Session s;
    explicit Game(SessionOptions o = {}) : s(std::move(o)) {}

    bool to_board() {
        if (!s.wait_for_text(24, "[ Press Space Bar ]", 10)) return false;
        s.type(" ");
        return s.wait_for_text(17, prompt_for(45), 10);
    }
    // Answer the prompt of `label` with `reply` and Enter.
    bool stake(int label, const std::string& reply) {
        if (!s.wait_for_text(17, prompt_for(label), 10)) return false;
        s.type(reply + "\r");
        return true;
    }
    // A whole turn: the six replies in asking order, then the spin.
    bool play_turn(const std::vector<std::string>& replies) {
        for (int i = 0; i < 6; ++i)
            if (!stake(labels[i], replies[static_cast<std::size_t>(i)])) return false;
        return s.wait_for_text(24, "[Press Space Bar]", 10);
    }
};

// At a turn's first prompt: 123, Home, Del gives 23; Left, End, 4
// gives 234; Enter puts it in the box of 45, and the prompt for 20 follows.
inline bool edit_first_stake(Game& g) {
    g.s.type("123");
    g.s.key(Key::home);
    g.s.key(Key::del);
    g.s.key(Key::left);
    g.s.key(Key::end);
    g.s.type("4");
    if (!g.s.wait_for_text(17, prompt_for(45) + "234 ", 10)) return false;
    g.s.key(Key::enter);
    return g.s.wait_for_text(6, " 234 ", 8) && g.s.wait_for_text(17, prompt_for(20), 10);
}

// ---- Where the game is when something comes from outside.

enum class Phase { title, typing, spinning, key_wait };

inline const char* phase_name(Phase p) {
    switch (p) {
        case Phase::title: return "title";
        case Phase::typing: return "typing";
        case Phase::spinning: return "spinning";
        case Phase::key_wait: return "key_wait";
    }
    return "?";
}

inline void PrintTo(Phase p, std::ostream* os) { *os << phase_name(p); }

// The spin has begun: the window no longer shows the strip from entry 1.
inline bool spin_started(const Session& s) {
    return s.text_at(17, 10, 8) != "[How muc" && s.text_at(3, 2, 2) != label_text(strip_entry(1));
}

// Play up to `phase`.  The spin's pause is long enough (2 ms a unit: a
// 55-step spin takes half a minute) for the fault to land in it.
inline bool reach(Game& g, Phase phase) {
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

// The status line's text for a running total, from column 12 of row 21, and
// its colour.
inline std::string status_text(long total) {
    return (total == 0 ? "Even   " : total < 0 ? "Losing " : "Winning") + number_item(total);
}
inline int status_colour(long total) { return total == 0 ? 14 : total < 0 ? 12 : 10; }

inline std::string modes_why(const Session& s) {
    std::string why;
    s.modes_restored(&why);
    return why;
}

// The screen holds nothing but blanks.
inline bool screen_blank(const Session& s) {
    for (int r = 1 - s.grid_row_offset(); r <= s.rows() - s.grid_row_offset(); ++r)
        for (int c = 1 - s.grid_col_offset(); c <= s.cols() - s.grid_col_offset(); ++c)
            if (s.cell(r, c).ch != U' ') return false;
    return true;
}

// The too-small notice's words, read back from the terminal's rows.
inline std::string notice_read_back(const Session& s) {
    std::string words;
    for (int row = 1 - s.grid_row_offset(); row <= s.rows() - s.grid_row_offset(); ++row) {
        std::string line = s.text_at(row, 1, s.cols());
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) continue;
        words += (words.empty() ? "" : " ") + line;
    }
    return words;
}

// The fatal-error report as it lands on the board: 40 characters on row 19
// and the rest on row 20.
inline std::string report_on_screen(const Session& s) { return s.row_text(19) + s.text_at(20, 1, 8); }

inline const std::regex overflow_report("Overflow in module MARVON   at address [0-9A-F]{4}:[0-9A-F]{4}");

}  // namespace e2e
