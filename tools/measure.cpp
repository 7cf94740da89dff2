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
 *             are replayed into the harness's emulator, and the screen is
 *             read at every pause.  Step 1 draws the window the turn already
 *             shows (its writes, if any, cannot be told from the end of the
 *             stake entry before it), so the steps counted are 2 to 60.
 *
 *   cells     the cells a step changes, from the replayed screens before and
 *             after it: a cell has changed when its glyph differs, or its
 *             colours where they show (a blank shows only its background).
 *             Bytes per changed cell is the figure to compare across
 *             terminals and versions; it is read off the screens alone, not
 *             from any model of what the bytes should cost.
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

#include "tests/e2e/harness.h"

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

// The steps of the first spin for a clock value, from the harness's oracle.
int steps_for_clock(const std::string& clock) {
    e2e::Spins spins(clock);
    spins.next_winner();
    return spins.steps;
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

// ---- Screens and the cells a step changes.

struct Screen {
    e2e::Cell cell[rows][cols];
};

Screen snapshot(const e2e::Emulator& emu) {
    Screen out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) out.cell[r][c] = emu.cell(r + 1, c + 1);
    return out;
}

bool blank(const e2e::Cell& c) { return c.ch == U' ' || c.ch == 0xA0; }

bool looks_same(const e2e::Cell& a, const e2e::Cell& b) {
    if (blank(a) && blank(b)) return a.bg_pc == b.bg_pc;
    return a.ch == b.ch && a.fg_pc == b.fg_pc && a.bg_pc == b.bg_pc && a.blink == b.blink;
}

long changed_cells(const Screen& before, const Screen& after) {
    long n = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) n += !looks_same(before.cell[r][c], after.cell[r][c]);
    return n;
}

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
    Stats step_bytes, step_cells, step_writes;
    long spin_bytes = 0, spin_cells = 0;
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
// and the cells each changes on the replayed screens.
void traced_run(const Setup& setup, const std::string& clock, Figures& f) {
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

    e2e::Emulator replay(rows, cols);
    for (std::size_t i = 0; i < *spin_first; ++i)
        if (events[i].kind == 'w') replay.feed(events[i].bytes);
    std::size_t last_key = *spin_first;
    while (last_key > 0 && events[last_key].kind != 'k') --last_key;
    f.pre_spin_writes = 0;
    for (std::size_t i = last_key; i < *spin_first; ++i) f.pre_spin_writes += events[i].kind == 'w';

    Screen before = snapshot(replay);
    long writes = 0, bytes = 0;
    int sleeps = 0;
    for (std::size_t i = *spin_first; i < events.size() && sleeps < spin_steps; ++i) {
        if (events[i].kind == 'w') {
            ++writes;
            bytes += static_cast<long>(events[i].bytes.size());
            replay.feed(events[i].bytes);
        } else if (events[i].kind == 's') {
            if (sleeps > 0) {  // the end of step sleeps + 1
                const Screen after = snapshot(replay);
                f.step_writes.add(writes);
                f.step_bytes.add(bytes);
                f.step_cells.add(changed_cells(before, after));
                before = after;
            }
            writes = bytes = 0;
            ++sleeps;
        }
    }
    f.spin_bytes = f.step_bytes.total;
    f.spin_cells = f.step_cells.total;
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
    const Stats& l = f.step_cells;
    std::printf("  %-34s %10s %10s %10s %10s\n", "spin, steps 2..60", "min", "mean", "max", "spin");
    std::printf("  %-34s %10ld %10.1f %10ld %10s\n", "  bytes per step", b.min, b.mean(), b.max,
                thousands(f.spin_bytes).c_str());
    std::printf("  %-34s %10ld %10.1f %10ld %10s\n", "  changed cells per step", l.min, l.mean(), l.max,
                thousands(f.spin_cells).c_str());
    const double per_cell = l.total ? static_cast<double>(b.total) / static_cast<double>(l.total) : 0;
    std::printf("  %-34s %10s %10.2f %10s %10.2f\n", "  bytes / changed cell", "", per_cell, "", per_cell);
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
        time_to_title(setup, f);
        timed_run(setup, clock, f);
        traced_run(setup, clock, f);
        print(setup, f);
        all_ok = all_ok && f.ok;
    }
    std::printf("\nlargest child (getrusage ru_maxrss, strace included): %ld kB; tool ran %.1f s\n",
                reaped_children().maxrss_kb, seconds_since(start));
    return all_ok ? 0 : 1;
}
