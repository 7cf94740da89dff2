/* End-to-end harness: runs a program in a pseudo-terminal and reads what it
 * draws through a libvterm screen.
 *
 * Coordinates: rows and columns from 1, relative to the game's 40-column
 * grid, which the program centres in a wider terminal (column offset
 * (cols - 40) / 2, no row offset).  Colours come back as exact RGB and as the
 * nearest of the 16 PC text colours, so one check reads the same whether
 * the program drew in 24-bit, 256 or 16 colours.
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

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
    std::string stdout_file{};         // non-empty: the child's stdout goes here
    bool keys_from_terminfo = false;   // key(): terminfo strings, not the emulator's
    // Where failures go; unset: a GoogleTest failure.
    std::function<void(const std::string&)> on_failure{};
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

// The 16 PC text colours as 0xRRGGBB.
std::uint32_t pc_rgb(int colour);
// The PC colour nearest to an RGB value.
int nearest_pc(std::uint32_t rgb);
// Code point to UTF-8.
std::string utf8(char32_t c);
// The C0 control bytes (and DEL) of a terminal byte stream that are outside
// every escape sequence, other than CR, LF and BEL.
std::string stray_control_bytes(const std::string& bytes);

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

    // Read whatever output is waiting, for at most `for_at_most`.
    void pump(Millis for_at_most = 0ms);

    // Wait until `text` stands on `row` (anywhere, or at `col` when given).
    // On timeout: a failure with a screen dump, and false.
    bool wait_for_text(int row, const std::string& text, int col = 0, Millis timeout = 10s);
    // Wait until `done` holds; `what` names it in the failure.
    bool wait_until(const std::function<bool()>& done, const std::string& what,
                    Millis timeout = 10s);
    // Wait until no output has arrived for `quiet`, counted from this call
    // at the earliest.
    void settle(Millis quiet = 100ms, Millis timeout = 3s);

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
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }

    // Wait for the child to end, reading its output meanwhile.
    ExitStatus wait_exit(Millis timeout = 10s);
    // Type `bytes` every `every` until the child ends (for a key wait that
    // drops keys typed during its pause).
    ExitStatus type_until_exit(const std::string& bytes, Millis every = 150ms,
                               Millis timeout = 10s);
    bool running();
    void send_signal(int sig);
    void resize(int rows, int cols);
    // Hang up: close our side of the pty.
    void close_master();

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
    int grid_col_offset() const { return (cols_ > 40) ? (cols_ - 40) / 2 : 0; }

private:
    void fail(const std::string& message) const;
    void feed(const char* bytes, std::size_t n);
    void write_master(const char* bytes, std::size_t n);
    bool reap(int options);

    SessionOptions opt_;
    int rows_, cols_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool hung_up_ = false;   // the slave side is closed: nothing more to read
    bool feeding_ = false;   // inside vterm_input_write
    ExitStatus status_;
    termios before_{};
    struct Vt;
    Vt* vt_ = nullptr;
    std::string output_;
    bool cursor_visible_ = true;
    int bells_ = 0;
    std::chrono::steady_clock::time_point last_output_;

    friend struct VtCallbacks;
};

}  // namespace e2e
