/* Figures for the game as it really runs: the test build in a pseudo-terminal
 * read through the end-to-end harness, one table per terminal type.  Prints
 * figures; checks nothing.
 *
 *   measure [terminal]
 *
 * With an argument only that line of the matrix is run (its label as printed,
 * e.g. "linux").  MEASURE_KEEP=1 keeps the strace logs in /tmp.  Needs
 * /usr/bin/strace for the write() figures; the whole run takes about 85 s.
 *
 * For each terminal of the matrix:
 *
 *   bytes     the title screen (from the start until its text stands and the
 *             output has settled) and the first board (from the space bar
 *             until the first stake prompt has settled), as read from the pty;
 *             beside them the sizes of their write() calls from the trace.
 *
 *   spin      a 60-step spin, run under strace (pause unit 1 us: the same
 *             bytes, sooner).  The trace gives every write() to the terminal
 *             with its bytes, and the spin's sleeps: the writes between the
 *             pause of step k - 1 and that of step k are step k.  The writes
 *             are replayed into a libvterm screen set up as the harness sets
 *             up its own, and the screen is read at every pause.  Step 1
 *             draws the window the turn already shows (its writes, if any,
 *             cannot be told from the end of the stake entry before it), so
 *             the steps counted are 2 to 60.
 *
 *   least     what the changed cells of a step need at the least, from the
 *             screens before and after the step: a cell has changed when its
 *             glyph differs, or its colours where they show (a blank shows
 *             only its background).  The changed cells are taken in screen
 *             order; each costs its glyph's UTF-8 bytes, a colour change when
 *             it is not in the colours of the cell written before it (at the
 *             start of a step: the colours the replayed terminal writes in),
 *             and the shortest way from where the cursor stands to it:
 *             nothing when it is next, else the cheapest of CUP, CHA, CUF,
 *             CR + CUF, backspaces, line feeds, or rewriting the unchanged cells in between when they
 *             already stand in the current colours.  Lengths are the expanded
 *             terminfo strings of that terminal, colours as the renderer
 *             encodes them (24-bit, 256 colours, 16, or 8 plus bold).  The
 *             cursor is placed at the end only when it is shown.  The order
 *             is fixed, so this is the least for screen order, not a proof
 *             that no shorter bytes exist.
 *
 *   CPU       user + system time of the child over a 60-step spin at the
 *             shipped pause unit, 400 us (from the last Enter to the winning
 *             number, in a run without strace) and over a wait on the title
 *             screen, as a share of the wall time.  The intervals are read
 *             from /proc/<pid>/task/<tid>/schedstat (nanoseconds on the CPU);
 *             the child's whole run is also given from getrusage of the
 *             reaped children.  The wait is 10 s for xterm-256color and 3 s for
 *             the other terminals, to keep the run short.
 *
 *   start     time from the fork to the title text standing on the screen,
 *             the median of 5 runs; peak memory is the child's VmHWM just
 *             before it ends (what wait4 reports as ru_maxrss).
 */
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <vterm.h>

#include "console/platform/renderer.h"
#include "tests/e2e/harness.h"

// From the terminfo library; its header's capability macros clash with the
// harness's names.
extern "C" char* tiparm(const char*, ...);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rows = 25, cols = 40;
constexpr int spin_steps = 60;
const char* const title_text = "[ Press Space Bar ]";
const char* const end_of_turn_text = "[Press Space Bar]";
const char* const stake_labels[6] = {"45", "20", "10", "5", "2", "1"};

struct Setup {
    const char* label;
    const char* term;
    const char* colorterm;
    int wait_seconds;
};

const Setup all_terminals[] = {
    {"xterm-256color, COLORTERM=truecolor", "xterm-256color", "truecolor", 3},
    {"xterm-256color", "xterm-256color", "", 10},
    {"xterm", "xterm", "", 3},
    {"screen-256color", "screen-256color", "", 3},
    {"tmux-256color", "tmux-256color", "", 3},
    {"linux", "linux", "", 3},
    {"vt220", "vt220", "", 3},
};

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- The clock value of a 60-step spin.

// The steps of the first spin for a clock value, as the test build takes it:
// the float's double, bits 32..47 XOR 48..63 into the generator's state
// bits 8..23 (the low byte starts at 0), one step of the generator, then the
// target and the step count.
int steps_for_clock(const std::string& clock) {
    const double value = std::strtof(clock.c_str(), nullptr);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto w = static_cast<std::uint32_t>(((bits >> 32) & 0xFFFF) ^ ((bits >> 48) & 0xFFFF));
    std::uint32_t state = w << 8;
    state = (state * 16598013u + 12820163u) & 0xFFFFFFu;
    const long target = static_cast<long>((std::uint64_t(state) * 400) >> 24) + 200;
    return static_cast<int>(target / 10 + 1);
}

std::string clock_for_steps(int steps) {
    for (long n = 0; n < 24L * 3600 * 100; ++n) {
        char text[32];
        std::snprintf(text, sizeof text, "%ld.%02ld", n / 100, n % 100);
        if (steps_for_clock(text) == steps) return text;
    }
    return {};
}

// ---- The child, seen from /proc.

// The one child of this process (a session runs at a time).
pid_t child_pid() {
    const pid_t self = getpid();
    pid_t found = -1;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string st;
        long ppid = 0;
        rest >> st >> ppid;
        if (ppid == self) found = pid;
    }
    closedir(d);
    return found;
}

// Nanoseconds the process has been on a CPU, all its threads.
long long cpu_ns(pid_t pid) {
    long long total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns) total += ns;
    }
    closedir(d);
    return total;
}

long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct ChildTimes {
    double cpu_s = 0;
    long maxrss_kb = 0;
};

ChildTimes reaped_children() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {s(ru.ru_utime) + s(ru.ru_stime), ru.ru_maxrss};
}

// ---- Screens and the least bytes of a step.

struct Screen {
    e2e::Cell cell[rows][cols];
    int cursor_row = 0, cursor_col = 0;
    bool cursor_shown = false;
};

struct Pen {
    bool known = false;
    int fg = 7, bg = 0;
    bool blink = false;
};

// A second emulator for the traced bytes, set up as the harness's: the PC
// colours in palette entries 0..15, light grey on black, bold brightening.
class Replay {
public:
    Replay() {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        state_ = vterm_obtain_state(vt_);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &Replay::settermprop, nullptr, nullptr, nullptr, nullptr,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
        VTermColor fg = rgb(e2e::pc_rgb(7)), bg = rgb(e2e::pc_rgb(0));
        vterm_state_set_default_colors(state_, &fg, &bg);
        static constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 16; ++i) {
            VTermColor c = rgb(e2e::pc_rgb(ansi_to_pc[i & 7] + (i & 8)));
            vterm_state_set_palette_color(state_, i, &c);
        }
        vterm_state_set_bold_highbright(state_, 1);
    }
    ~Replay() { vterm_free(vt_); }
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // The colours the terminal writes in now.
    Pen pen() const {
        Pen p;
        VTermValue fg, bg, blink;
        vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &fg);
        vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &bg);
        vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &blink);
        // An indexed colour is taken through the palette, bold brightening
        // the eight low ones as it does for the cells.
        VTermValue bold;
        vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &bold);
        if (VTERM_COLOR_IS_INDEXED(&fg.color) && bold.boolean && fg.color.indexed.idx < 8) fg.color.indexed.idx += 8;
        vterm_screen_convert_color_to_rgb(screen_, &fg.color);
        vterm_screen_convert_color_to_rgb(screen_, &bg.color);
        p.known = true;
        p.fg = e2e::nearest_pc(rgb_of(fg.color));
        p.bg = e2e::nearest_pc(rgb_of(bg.color));
        p.blink = blink.boolean;
        return p;
    }

    Screen snapshot() const {
        Screen out;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                VTermScreenCell v;
                e2e::Cell& cell = out.cell[r][c];
                if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &v)) continue;
                cell.ch = v.chars[0] ? static_cast<char32_t>(v.chars[0]) : U' ';
                vterm_screen_convert_color_to_rgb(screen_, &v.fg);
                vterm_screen_convert_color_to_rgb(screen_, &v.bg);
                std::uint32_t fg = rgb_of(v.fg);
                std::uint32_t bg = rgb_of(v.bg);
                if (v.attrs.reverse) std::swap(fg, bg);
                cell.fg = fg;
                cell.bg = bg;
                cell.fg_pc = e2e::nearest_pc(fg);
                cell.bg_pc = e2e::nearest_pc(bg);
                cell.blink = v.attrs.blink;
                cell.bold = v.attrs.bold;
            }
        }
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        out.cursor_row = pos.row + 1;
        out.cursor_col = pos.col + 1;
        out.cursor_shown = cursor_shown_;
        return out;
    }

private:
    static std::uint32_t rgb_of(const VTermColor& v) {
        return std::uint32_t{v.rgb.red} << 16 | std::uint32_t{v.rgb.green} << 8 | v.rgb.blue;
    }
    static VTermColor rgb(std::uint32_t v) {
        VTermColor c;
        vterm_color_rgb(&c, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        return c;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Replay*>(user)->cursor_shown_ = val->boolean;
        return 1;
    }

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_shown_ = true;
};

bool blank(const e2e::Cell& c) { return c.ch == U' ' || c.ch == 0xA0; }

bool looks_same(const e2e::Cell& a, const e2e::Cell& b) {
    if (blank(a) && blank(b)) return a.bg_pc == b.bg_pc;
    return a.ch == b.ch && a.fg_pc == b.fg_pc && a.bg_pc == b.bg_pc && a.blink == b.blink;
}

std::string expand(const std::string& cap, int a) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a);
    return s ? s : "";
}

std::string expand(const std::string& cap, int a, int b) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a, b);
    return s ? s : "";
}

class LeastCost {
public:
    LeastCost(const TermCaps& caps) : caps_(caps), mode_(colour_mode(caps)) {}

    // The least bytes that take the terminal from `before` to `after`; `pen`
    // is the colours the terminal writes in, and is left as the step leaves it.
    long step(const Screen& before, const Screen& after, Pen& pen) const {
        long total = 0;
        int row = before.cursor_row, col = before.cursor_col;  // 0: not known
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const e2e::Cell& want = after.cell[r][c];
                if (looks_same(before.cell[r][c], want)) continue;
                total += move(after, pen, row, col, r + 1, c + 1);
                Pen next = pen;
                next.bg = want.bg_pc;
                if (!blank(want) || !pen.known) {
                    next.fg = want.fg_pc;
                    next.blink = want.blink;
                }
                next.known = true;
                total += colours(pen, next);
                pen = next;
                total += static_cast<long>(e2e::utf8(want.ch).size());
                row = r + 1;
                col = c + 2 <= cols ? c + 2 : 0;  // the last column leaves a pending wrap
            }
        }
        if (after.cursor_shown) total += move(after, pen, row, col, after.cursor_row, after.cursor_col);
        if (after.cursor_shown != before.cursor_shown)
            total += static_cast<long>((after.cursor_shown ? caps_.cnorm : caps_.civis).size());
        return total;
    }

private:
    // A cell that can be written again as it stands in the current colours.
    static bool rewritable(const e2e::Cell& c, const Pen& pen) {
        if (!pen.known) return false;
        if (blank(c)) return c.bg_pc == pen.bg;
        return c.fg_pc == pen.fg && c.bg_pc == pen.bg && c.blink == pen.blink;
    }

    static long rewrite_bytes(const Screen& s, const Pen& pen, int row, int from, int to) {
        long n = 0;
        for (int c = from; c < to; ++c) {
            const e2e::Cell& cell = s.cell[row - 1][c - 1];
            if (!rewritable(cell, pen)) return -1;
            n += static_cast<long>(e2e::utf8(cell.ch).size());
        }
        return n;
    }

    long cuf_bytes(int n) const {
        if (n == 1 && !caps_.cuf1.empty()) return static_cast<long>(caps_.cuf1.size());
        const std::string s = expand(caps_.cuf, n);
        return s.empty() ? -1 : static_cast<long>(s.size());
    }

    // Along one row from a known column.
    long horizontal(const Screen& s, const Pen& pen, int row, int from, int to) const {
        if (from == to) return 0;
        long best = static_cast<long>(expand(caps_.cup, row - 1, to - 1).size());
        auto keep = [&](long v) {
            if (v >= 0 && v < best) best = v;
        };
        if (!caps_.hpa.empty()) keep(static_cast<long>(expand(caps_.hpa, to - 1).size()));
        if (to > from) {
            keep(cuf_bytes(to - from));
            keep(rewrite_bytes(s, pen, row, from, to));
        } else if (!caps_.cub1.empty()) {
            keep(static_cast<long>(caps_.cub1.size()) * (from - to));
        }
        if (!caps_.cr.empty() && to < from) {
            const long cr = static_cast<long>(caps_.cr.size());
            if (to == 1) keep(cr);
            const long f = cuf_bytes(to - 1), w = rewrite_bytes(s, pen, row, 1, to);
            if (f >= 0) keep(cr + f);
            if (w >= 0) keep(cr + w);
        }
        return best;
    }

    long move(const Screen& s, const Pen& pen, int row, int col, int to_row, int to_col) const {
        const long cup = static_cast<long>(expand(caps_.cup, to_row - 1, to_col - 1).size());
        if (row == 0) return cup;
        long best = cup;
        if (col == 0) {
            // A pending wrap: only a carriage return is sure to clear it.
            if (!caps_.cr.empty() && row == to_row)
                best = std::min(best, static_cast<long>(caps_.cr.size()) + horizontal(s, pen, row, 1, to_col));
            return best;
        }
        if (row == to_row) return std::min(best, horizontal(s, pen, row, col, to_col));
        if (to_row > row) {
            // Line feeds move straight down: output post-processing is off.
            const long down = to_row - row;
            best = std::min(best, down + horizontal(s, pen, to_row, col, to_col));
        }
        return best;
    }

    std::string sgr_rgb(int code, int pc) const {
        const std::uint32_t v = pc_colour_rgb(pc);
        return std::to_string(code) + ";2;" + std::to_string(v >> 16) + ";" + std::to_string((v >> 8) & 0xFF) +
               ";" + std::to_string(v & 0xFF);
    }

    long set_colours(int fg, int bg, bool set_fg, bool set_bg) const {
        if (!set_fg && !set_bg) return 0;
        switch (mode_) {
            case ColourMode::truecolor: {
                std::string s = "\x1b[";
                if (set_fg) s += sgr_rgb(38, fg);
                if (set_fg && set_bg) s += ';';
                if (set_bg) s += sgr_rgb(48, bg);
                return static_cast<long>(s.size()) + 1;
            }
            case ColourMode::indexed256:
                return static_cast<long>((set_fg ? expand(caps_.setaf, nearest_cube_index(fg)) : "").size() +
                                         (set_bg ? expand(caps_.setab, nearest_cube_index(bg)) : "").size());
            case ColourMode::ansi16:
                return static_cast<long>((set_fg ? expand(caps_.setaf, pc_to_ansi(fg)) : "").size() +
                                         (set_bg ? expand(caps_.setab, pc_to_ansi(bg)) : "").size());
            case ColourMode::ansi8:
                return static_cast<long>((set_fg ? expand(caps_.setaf, pc_to_ansi(fg) & 7) : "").size() +
                                         (set_bg ? expand(caps_.setab, pc_to_ansi(bg) & 7) : "").size());
        }
        return 0;
    }

    long colours(const Pen& from, const Pen& to) const {
        if (caps_.colours <= 0 || caps_.setaf.empty()) return 0;  // a monochrome terminal
        const bool eight = mode_ == ColourMode::ansi8;
        const bool reset = !from.known || (from.blink && !to.blink) || (eight && from.fg >= 8 && to.fg < 8);
        long n = 0;
        if (reset) {
            if (from.known) n += static_cast<long>(caps_.sgr0.size());
            n += set_colours(to.fg, to.bg, true, true);
            if (eight && to.fg >= 8) n += static_cast<long>(caps_.bold.size());
            if (to.blink) n += static_cast<long>(caps_.blink.size());
            return n;
        }
        const bool fg = eight ? (pc_to_ansi(from.fg) & 7) != (pc_to_ansi(to.fg) & 7) : from.fg != to.fg;
        n += set_colours(to.fg, to.bg, fg, from.bg != to.bg);
        if (eight && from.fg < 8 && to.fg >= 8) n += static_cast<long>(caps_.bold.size());
        if (!from.blink && to.blink) n += static_cast<long>(caps_.blink.size());
        return n;
    }

    const TermCaps& caps_;
    ColourMode mode_;
};

// ---- Runs.

struct Stats {
    long min = 0, max = 0, total = 0, count = 0;
    void add(long v) {
        if (count == 0 || v < min) min = v;
        if (count == 0 || v > max) max = v;
        total += v;
        ++count;
    }
    double mean() const { return count ? static_cast<double>(total) / static_cast<double>(count) : 0; }
};

struct Figures {
    bool ok = true;
    long title_bytes = 0, board_bytes = 0;
    Stats step_bytes, step_least, step_writes;
    long spin_bytes = 0, spin_least = 0;
    long pre_spin_writes = -1;    // writes from the last Enter to the first pause
    double spin_wall = 0, spin_cpu = 0;
    double wait_wall = 0, wait_cpu = 0;
    double run_wall = 0, run_cpu = 0;  // the whole timed run, from getrusage
    std::vector<double> start_times;
    long peak_kb = -1;
    std::string title_writes, board_writes;  // the sizes of their write() calls
    std::string notes;
};

e2e::SessionOptions options(const Setup& setup, bool& failed, const std::string& clock, const std::string& pause) {
    e2e::SessionOptions o;
    o.term = setup.term;
    o.colorterm = setup.colorterm;
    o.rows = rows;
    o.cols = cols;
    o.clock = clock;
    o.pause_us = pause;
    o.on_failure = [&failed, label = std::string(setup.label)](const std::string& m) {
        std::cerr << "measure (" << label << "): " << m << "\n";
        failed = true;
    };
    return o;
}

// From the first stake prompt: every stake 0, up to the Enter of the last one
// (not typed).
bool stakes_but_the_last(e2e::Session& s) {
    for (int i = 0; i < 6; ++i) {
        if (!s.wait_for_text(17, std::string("[How much on ") + stake_labels[i] + "] ", 10)) return false;
        if (i < 5) s.type("\r");
    }
    return true;
}

// After the turn: the next board, and a negative stake ends the game.
void quit_game(e2e::Session& s) {
    s.type(" ");
    if (s.wait_for_text(17, "[How much on 45] ", 10)) s.type("-1\r");
    s.wait_exit(10s);
}

void time_to_title(const Setup& setup, Figures& f) {
    for (int i = 0; i < 5; ++i) {
        bool failed = false;
        const auto start = Clock::now();
        e2e::Session s(options(setup, failed, "45296.25", "0"));
        if (!s.wait_for_text(24, title_text, 0, 10s)) return void(f.ok = false);
        f.start_times.push_back(seconds_since(start));
        s.send_signal(SIGTERM);
        s.wait_exit(5s);
    }
}

void timed_run(const Setup& setup, const std::string& clock, Figures& f) {
    bool failed = false;
    const ChildTimes reaped_before = reaped_children();
    const auto run_start = Clock::now();
    e2e::Session s(options(setup, failed, clock, "400"));
    const pid_t pid = child_pid();
    const std::string& out = s.output_bytes();

    if (!s.wait_for_text(24, title_text, 0, 10s)) return void(f.ok = false);
    s.settle(100ms);
    f.title_bytes = static_cast<long>(out.size());

    // The wait for the space bar.
    {
        const long long c0 = cpu_ns(pid);
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::seconds(setup.wait_seconds);
        while (Clock::now() < end)
            s.pump(std::chrono::duration_cast<e2e::Millis>(end - Clock::now()) + 1ms);
        f.wait_wall = seconds_since(t0);
        f.wait_cpu = static_cast<double>(cpu_ns(pid) - c0) / 1e9;
    }

    std::size_t mark = out.size();
    s.type(" ");
    if (!s.wait_for_text(17, "[How much on 45] ", 0, 10s)) return void(f.ok = false);
    s.settle(100ms);
    f.board_bytes = static_cast<long>(out.size() - mark);

    if (!stakes_but_the_last(s)) return void(f.ok = false);
    s.settle(50ms);

    // The spin, from its Enter to the winning number.
    const long long c0 = cpu_ns(pid);
    const auto t0 = Clock::now();
    s.type("\r");
    if (!s.wait_for_text(17, "Winning Number:", 0, 30s)) return void(f.ok = false);
    f.spin_wall = seconds_since(t0);
    f.spin_cpu = static_cast<double>(cpu_ns(pid) - c0) / 1e9;
    if (!s.wait_for_text(24, end_of_turn_text, 0, 10s)) return void(f.ok = false);

    f.peak_kb = peak_kb(pid);
    quit_game(s);
    const ChildTimes reaped_after = reaped_children();
    f.run_wall = seconds_since(run_start);
    f.run_cpu = reaped_after.cpu_s - reaped_before.cpu_s;
    if (failed) f.ok = false;
}

// The bytes of a -xx string in a strace line: "\x1b\x5b...".
std::string unhex(const std::string& line) {
    std::string out;
    const auto open = line.find('"');
    if (open == std::string::npos) return out;
    for (std::size_t i = open + 1; i + 3 < line.size() && line[i] == '\\' && line[i + 1] == 'x'; i += 4)
        out += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    return out;
}

// The same game under strace: the write() calls and bytes of every step,
// and the least bytes from the replayed screens.
void traced_run(const Setup& setup, const std::string& clock, const TermCaps& caps, Figures& f) {
    const std::string trace = "/tmp/marvon-measure-" + std::to_string(getpid()) + "-" + setup.term +
                              (*setup.colorterm ? std::string("-") + setup.colorterm : "") + ".trace";
    bool failed = false;
    e2e::SessionOptions o = options(setup, failed, clock, "1");
    o.program = "/usr/bin/strace";
    o.args = {"-f", "-qq", "-e", "trace=write,read,nanosleep,clock_nanosleep", "-e", "signal=none",
              "-xx", "-s", "1000000", "-o", trace, MARVON_TEST_BINARY};
    {
        e2e::Session s(o);
        if (!s.wait_for_text(24, title_text, 0, 10s)) return void(f.ok = false);
        s.type(" ");
        if (!s.wait_for_text(17, "[How much on 45] ", 0, 10s) || !stakes_but_the_last(s)) return void(f.ok = false);
        s.settle(50ms);
        s.type("\r");
        if (!s.wait_for_text(24, end_of_turn_text, 0, 10s)) return void(f.ok = false);
        quit_game(s);
    }

    // Events in order: 'w' a write to the terminal with its bytes, 's' a
    // sleep, 'k' a read of keys.
    struct Event {
        char kind;
        std::string bytes;
    };
    std::vector<Event> events;
    {
        std::ifstream in(trace);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            long pid;
            std::string call;
            l >> pid >> call;
            const auto eq = line.rfind("= ");
            const long result = eq == std::string::npos ? -1 : std::atol(line.c_str() + eq + 2);
            if (call.rfind("write(1,", 0) == 0 && result > 0) {
                events.push_back({'w', unhex(line).substr(0, static_cast<std::size_t>(result))});
            } else if (call.rfind("read(0,", 0) == 0 && result > 0) {
                events.push_back({'k', unhex(line).substr(0, static_cast<std::size_t>(result))});
            } else if (call.find("nanosleep(") != std::string::npos) {
                events.push_back({'s', {}});
            }
        }
    }
    if (!std::getenv("MEASURE_KEEP")) std::remove(trace.c_str());

    // The title's writes: up to the space bar; the first board's: from it to
    // the first Enter.
    {
        int stage = 0;
        std::string* list = &f.title_writes;
        for (const Event& e : events) {
            if (e.kind == 'k' && stage == 0 && e.bytes == " ") {
                stage = 1;
                list = &f.board_writes;
            } else if (e.kind == 'k' && stage == 1 && e.bytes.find('\r') != std::string::npos) {
                break;
            } else if (e.kind == 'w') {
                *list += (list->empty() ? "" : " + ") + std::to_string(e.bytes.size());
            }
        }
    }

    // The spin: 60 sleeps with no key read between them.
    std::size_t first = 0;
    int run = 0;
    std::optional<std::size_t> spin_first;
    for (std::size_t i = 0; i < events.size() && !spin_first; ++i) {
        if (events[i].kind == 'k') run = 0;
        if (events[i].kind != 's') continue;
        if (run++ == 0) first = i;
        if (run == spin_steps) spin_first = first;
    }
    if (!spin_first) {
        f.notes += "  (strace: no run of 60 pauses found)\n";
        f.ok = false;
        return;
    }

    Replay replay;
    for (std::size_t i = 0; i < *spin_first; ++i)
        if (events[i].kind == 'w') replay.feed(events[i].bytes);
    std::size_t last_key = *spin_first;
    while (last_key > 0 && events[last_key].kind != 'k') --last_key;
    f.pre_spin_writes = 0;
    for (std::size_t i = last_key; i < *spin_first; ++i) f.pre_spin_writes += events[i].kind == 'w';

    LeastCost least(caps);
    Screen before = replay.snapshot();
    Pen pen = replay.pen();
    long writes = 0, bytes = 0;
    int sleeps = 0;
    for (std::size_t i = *spin_first; i < events.size() && sleeps < spin_steps; ++i) {
        if (events[i].kind == 'w') {
            ++writes;
            bytes += static_cast<long>(events[i].bytes.size());
            replay.feed(events[i].bytes);
        } else if (events[i].kind == 's') {
            if (sleeps > 0) {  // the end of step sleeps + 1
                const Screen after = replay.snapshot();
                f.step_writes.add(writes);
                f.step_bytes.add(bytes);
                const long least_bytes = least.step(before, after, pen);
                f.step_least.add(least_bytes);
                before = after;
                pen = replay.pen();
            }
            writes = bytes = 0;
            ++sleeps;
        }
    }
    f.spin_bytes = f.step_bytes.total;
    f.spin_least = f.step_least.total;
    if (failed) f.ok = false;
}

std::string thousands(long v) {
    std::string s = std::to_string(v < 0 ? -v : v);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return (v < 0 ? "-" : "") + s;
}

void print(const Setup& setup, const Figures& f) {
    std::printf("\n== %s%s\n", setup.label, f.ok ? "" : "   (a run failed: figures incomplete)");
    std::printf("  %-34s %10s   writes: %s\n", "title screen", (thousands(f.title_bytes) + " B").c_str(),
                f.title_writes.c_str());
    std::printf("  %-34s %10s   writes: %s\n", "first board", (thousands(f.board_bytes) + " B").c_str(),
                f.board_writes.c_str());
    const Stats& b = f.step_bytes;
    const Stats& l = f.step_least;
    std::printf("  %-34s %10s %10s %10s %10s\n", "spin, steps 2..60", "min", "mean", "max", "spin");
    std::printf("  %-34s %10ld %10.1f %10ld %10s\n", "  bytes per step", b.min, b.mean(), b.max,
                thousands(f.spin_bytes).c_str());
    std::printf("  %-34s %10ld %10.1f %10ld %10s\n", "  least bytes per step", l.min, l.mean(), l.max,
                thousands(f.spin_least).c_str());
    std::printf("  %-34s %10s %10.2f %10s %10.2f\n", "  bytes / least", "", l.total ? static_cast<double>(b.total) / static_cast<double>(l.total) : 0,
                "", l.total ? static_cast<double>(b.total) / static_cast<double>(l.total) : 0);
    const Stats& w = f.step_writes;
    std::printf("  %-34s %10ld %10.2f %10ld %10ld\n", "  write() calls per step (strace)", w.min, w.mean(), w.max,
                w.total);
    if (b.count != spin_steps - 1) std::printf("  %-34s %10ld\n", "  steps found", b.count);
    std::printf("  %-34s %10ld\n", "  writes before the first pause", f.pre_spin_writes);
    auto pct = [](double cpu, double wall) { return wall > 0 ? 100 * cpu / wall : 0; };
    std::printf("  %-34s %7.3f s CPU / %6.2f s wall = %7.3f %%\n", "CPU, 60-step spin at 400 us", f.spin_cpu,
                f.spin_wall, pct(f.spin_cpu, f.spin_wall));
    char wait_label[64];
    std::snprintf(wait_label, sizeof wait_label, "CPU, %d s waiting for the space bar", setup.wait_seconds);
    std::printf("  %-34s %7.4f s CPU / %6.2f s wall = %7.4f %%\n", wait_label, f.wait_cpu, f.wait_wall,
                pct(f.wait_cpu, f.wait_wall));
    std::printf("  %-34s %7.3f s CPU / %6.2f s wall = %7.3f %%\n", "CPU, whole run (getrusage)", f.run_cpu,
                f.run_wall, pct(f.run_cpu, f.run_wall));
    std::vector<double> t = f.start_times;
    std::sort(t.begin(), t.end());
    if (!t.empty())
        std::printf("  %-34s %7.1f ms (median of %zu, %.1f .. %.1f)\n", "start to title shown", 1000 * t[t.size() / 2],
                    t.size(), 1000 * t.front(), 1000 * t.back());
    std::printf("  %-34s %7ld kB\n", "peak memory (VmHWM)", f.peak_kb);
    std::fputs(f.notes.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string clock = clock_for_steps(spin_steps);
    if (steps_for_clock("45296.25") != 55 || clock.empty()) {
        std::fprintf(stderr, "measure: the step count of a clock value does not come out as the game's\n");
        return 1;
    }
    std::printf("the real test build in a 40 x 25 pseudo-terminal; MARVON_CLOCK=%s gives a %d-step spin\n",
                clock.c_str(), spin_steps);
    std::printf("spin bytes and writes traced at MARVON_PAUSE_US=1, CPU at 400; step 1 redraws the window\n"
                "already shown, so steps 2..60 are counted; CPU waits: 10 s for xterm-256color, 3 s elsewhere\n");
    const auto start = Clock::now();
    bool all_ok = true;
    for (const Setup& setup : all_terminals) {
        if (!only.empty() && only != setup.label) continue;
        Figures f;
        TermCaps caps;
        term_caps_load(setup.term, caps);
        caps.truecolor = std::strcmp(setup.colorterm, "truecolor") == 0;
        time_to_title(setup, f);
        timed_run(setup, clock, f);
        traced_run(setup, clock, caps, f);
        print(setup, f);
        all_ok = all_ok && f.ok;
    }
    std::printf("\nlargest child (getrusage ru_maxrss, strace included): %ld kB; tool ran %.1f s\n",
                reaped_children().maxrss_kb, seconds_since(start));
    return all_ok ? 0 : 1;
}
