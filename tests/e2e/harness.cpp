/* End-to-end harness: the child in a pseudo-terminal, its output fed into a
 * libvterm screen, keys written to the pty master, every wait bounded.
 *
 * The emulator is set up as a PC-coloured terminal: palette entries 0..15
 * hold the 16 PC text colours in ANSI order, the default colours are light
 * grey on black, bold brightens the eight low colours (as the Linux console
 * does), and the alternate screen is available.  Whatever the emulator must
 * answer (device attributes, cursor reports, DECRQSS) goes back into the pty.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <vterm.h>

#include "console/platform/vt/utf8.h"
#include "console/platform/vt/terminfo.h"
#include "tests/support/terminfo_support.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t pc_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// ANSI colour index 0..7 (black, red, green, yellow, blue, magenta, cyan,
// white) to the PC colour number with the same hue.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

VTermColor rgb_colour(std::uint32_t rgb) {
    VTermColor c;
    vterm_color_rgb(&c, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return c;
}

// In the forked session leader: start the program as the terminal's
// foreground job, report its pid on `report`, wait for it, and end as it
// ends.  Async-signal-safe calls only.
[[noreturn]] void run_as_job(char** argv, char** envp, int report) {
    const pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        close(report);
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // a background group may not take the terminal otherwise
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    setpgid(job, job);
    ssize_t ignored = write(report, &job, sizeof job);
    (void)ignored;
    close(report);
    // The leader outlives a hang-up, so that it ends as the program does.
    signal(SIGHUP, SIG_IGN);
    for (;;) {
        int st = 0;
        if (waitpid(job, &st, 0) < 0) {
            if (errno == EINTR) continue;
            _exit(126);
        }
        if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
        if (WIFSIGNALED(st)) {
            signal(WTERMSIG(st), SIG_DFL);
            raise(WTERMSIG(st));
            _exit(128 + WTERMSIG(st));
        }
    }
}

std::string env_entry(const char* name, const std::string& value) {
    return std::string(name) + "=" + value;
}

}  // namespace

struct Emulator::Vt {
    VTerm* term = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
};

// The emulator's callbacks, routed back to their emulator.
struct VtCallbacks {
    static void output(const char* s, std::size_t len, void* user) {
        auto* e = static_cast<Emulator*>(user);
        if (e->answer_) e->answer_(s, len);
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        Emulator& e = *static_cast<Emulator*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE: e.cursor_visible_ = val->boolean; break;
            case VTERM_PROP_CURSORSHAPE: e.cursor_shape_ = val->number; break;
            case VTERM_PROP_CURSORBLINK: e.cursor_blink_ = val->boolean; break;
            case VTERM_PROP_ALTSCREEN:
                // On ?1049l this comes before the saved cursor is brought back.
                if (e.alternate_screen_ && !val->boolean) e.look_on_leaving_ = {e.cursor_shape_, e.cursor_blink_};
                e.alternate_screen_ = val->boolean;
                break;
            default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<Emulator*>(user)->bells_;
        return 1;
    }
};

Emulator::Emulator(int rows, int cols) : vt_(new Vt) {
    vt_->term = vterm_new(rows, cols);
    vterm_set_utf8(vt_->term, 1);
    vt_->state = vterm_obtain_state(vt_->term);
    vt_->screen = vterm_obtain_screen(vt_->term);
    vterm_output_set_callback(vt_->term, &VtCallbacks::output, this);
    // Set by name: libvterm releases add callbacks to this struct.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = &VtCallbacks::settermprop;
        c.bell = &VtCallbacks::bell;
        return c;
    }();
    vterm_screen_set_callbacks(vt_->screen, &callbacks, this);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vterm_screen_reset(vt_->screen, 1);
    VTermColor fg = rgb_colour(pc_palette[7]), bg = rgb_colour(pc_palette[0]);
    vterm_state_set_default_colors(vt_->state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        VTermColor c = rgb_colour(pc_palette[ansi_to_pc[i & 7] + (i & 8)]);
        vterm_state_set_palette_color(vt_->state, i, &c);
    }
    vterm_state_set_bold_highbright(vt_->state, 1);
}

Emulator::~Emulator() {
    vterm_free(vt_->term);
    delete vt_;
}

void Emulator::feed(const char* bytes, std::size_t n) { vterm_input_write(vt_->term, bytes, n); }

void Emulator::key(Key k) {
    static const VTermKey keys[] = {
        VTERM_KEY_UP, VTERM_KEY_DOWN, VTERM_KEY_LEFT, VTERM_KEY_RIGHT, VTERM_KEY_HOME, VTERM_KEY_END,
        VTERM_KEY_INS, VTERM_KEY_DEL, VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
        VTERM_KEY_ENTER, VTERM_KEY_TAB, VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE,
    };
    int i = static_cast<int>(k);
    VTermKey vk = i <= static_cast<int>(Key::escape)
                      ? keys[i]
                      : static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + i - static_cast<int>(Key::f1)));
    vterm_keyboard_key(vt_->term, vk, VTERM_MOD_NONE);
}

void Emulator::resize(int rows, int cols) { vterm_set_size(vt_->term, rows, cols); }

Cell Emulator::cell(int row, int col) const {
    Cell out;
    int rows = 0, cols = 0;
    vterm_get_size(vt_->term, &rows, &cols);
    VTermPos pos{row - 1, col - 1};
    if (pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= cols) return out;
    VTermScreenCell c;
    if (!vterm_screen_get_cell(vt_->screen, pos, &c)) return out;
    out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
    vterm_screen_convert_color_to_rgb(vt_->screen, &c.fg);
    vterm_screen_convert_color_to_rgb(vt_->screen, &c.bg);
    auto rgb = [](const VTermColor& v) {
        return std::uint32_t{v.rgb.red} << 16 | std::uint32_t{v.rgb.green} << 8 | v.rgb.blue;
    };
    std::uint32_t fg = rgb(c.fg), bg = rgb(c.bg);
    out.reverse = c.attrs.reverse;
    if (out.reverse) std::swap(fg, bg);
    out.fg = fg;
    out.bg = bg;
    out.fg_pc = nearest_pc(fg);
    out.bg_pc = nearest_pc(bg);
    out.blink = c.attrs.blink;
    out.bold = c.attrs.bold;
    return out;
}

int Emulator::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vt_->state, &pos);
    return pos.row + 1;
}

int Emulator::cursor_col() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vt_->state, &pos);
    return pos.col + 1;
}

std::uint32_t pc_rgb(int colour) { return pc_palette[colour & 15]; }

int ansi_of_pc(int colour) {
    for (int i = 0; i < 16; ++i)
        if (ansi_to_pc[i & 7] + (i & 8) == (colour & 15)) return i;
    return 0;
}

int nearest_pc(std::uint32_t rgb) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 16; ++i) {
        long d = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            long a = (rgb >> shift) & 0xFF, b = (pc_palette[i] >> shift) & 0xFF;
            d += (a - b) * (a - b);
        }
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

int board_first_column(int columns) {
    for (const BoardStart& b : board_starts)
        if (b.columns == columns) return b.first_column;
    if (columns < 40) return 1;
    ADD_FAILURE() << "board_starts has no board position for " << columns << " columns";
    return 1;
}

int board_first_row(int rows) {
    for (const BoardTop& b : board_tops)
        if (b.rows == rows) return b.first_row;
    if (rows < 24) return 1;
    ADD_FAILURE() << "board_tops has no board position for " << rows << " rows";
    return 1;
}

std::string stray_control_bytes(const std::string& bytes) { return stray_control_bytes(bytes, ""); }

std::string stray_control_bytes(const std::string& bytes, const std::string& allowed) {
    std::string stray;
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto is_final = [](unsigned char c) { return c >= 0x40 && c <= 0x7E; };
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            if (i + 1 >= n) break;
            const auto k = static_cast<unsigned char>(bytes[i + 1]);
            if (k == '[') {  // CSI: parameters and intermediates up to a final byte
                i += 2;
                while (i < n && !is_final(static_cast<unsigned char>(bytes[i]))) ++i;
                ++i;
            } else if (k == ']' || k == 'P' || k == '_' || k == '^') {  // strings end at BEL or ST
                i += 2;
                while (i < n && bytes[i] != '\a' && !(bytes[i] == 0x1B && i + 1 < n && bytes[i + 1] == '\\'))
                    ++i;
                i += (i < n && bytes[i] == '\a') ? 1u : 2u;
            } else if (k >= 0x20 && k <= 0x2F) {  // intermediates, then one final (charset choice)
                i += 2;
                while (i < n && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
                       static_cast<unsigned char>(bytes[i]) <= 0x2F)
                    ++i;
                ++i;
            } else {
                i += 2;
            }
            continue;
        }
        const bool control = (c < 0x20 && c != '\r' && c != '\n' && c != '\a') || c == 0x7F;
        if (control && allowed.find(static_cast<char>(c)) == std::string::npos) stray += static_cast<char>(c);
        ++i;
    }
    return stray;
}

std::string ExitStatus::describe() const {
    if (!ended) return "still running";
    if (exited) return "exit status " + std::to_string(code);
    return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

Session::Session(SessionOptions options)
    : opt_(std::move(options)), rows_(opt_.rows), cols_(opt_.cols), emu_(rows_, cols_) {
    // A cooked pty as a login shell would leave it: the kernel's defaults,
    // taken from a scratch pair so that the child cannot race the reading.
    {
        int m = -1, s = -1;
        if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
            tcgetattr(s, &before_);
            close(s);
            close(m);
        }
    }
    emu_.on_answer([this](const char* bytes, std::size_t n) {
        const std::string answer = opt_.rewrite_answer ? opt_.rewrite_answer(std::string(bytes, n))
                                                       : std::string(bytes, n);
        if (opt_.relay) return relay_answer(answer);
        write_master(answer.data(), answer.size());
    });
    if (!opt_.screen_before.empty()) emu_.feed(opt_.screen_before);
    dump_before_ = dump();

    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=/tmp",
    };
    if (!opt_.term.empty()) env.push_back(env_entry("TERM", opt_.term));
    if (!opt_.colorterm.empty()) env.push_back(env_entry("COLORTERM", opt_.colorterm));
    if (!opt_.locale.empty()) {
        env.push_back(env_entry("LANG", opt_.locale));
        env.push_back(env_entry("LC_ALL", opt_.locale));
    }
    if (!opt_.clock.empty()) env.push_back(env_entry("MARVON_CLOCK", opt_.clock));
    if (!opt_.pause_us.empty()) env.push_back(env_entry("MARVON_PAUSE_US", opt_.pause_us));
    env.insert(env.end(), opt_.env.begin(), opt_.env.end());
    std::vector<std::string> argv_s = {opt_.program};
    argv_s.insert(argv_s.end(), opt_.args.begin(), opt_.args.end());

    // Everything the child needs is built before the fork: between fork and
    // exec it only calls async-signal-safe functions.
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* out_path = opt_.stdout_file.empty() ? nullptr : opt_.stdout_file.c_str();
    const char* err_path = opt_.stderr_file.empty() ? nullptr : opt_.stderr_file.c_str();
    bool close_fd[3] = {false, false, false};
    for (const int fd : opt_.closed)
        if (fd >= 0 && fd <= 2) close_fd[fd] = true;

    const bool as_job = opt_.as_job;
    int job_report[2] = {-1, -1};  // the job's pid, from the session leader
    if (as_job && pipe(job_report) != 0) {
        fail(std::string("pipe failed: ") + strerror(errno));
        return;
    }

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    int input_slave = -1;
    if (opt_.input_pty && openpty(&input_master_, &input_slave, nullptr, &before_, &ws) != 0) {
        fail(std::string("openpty failed: ") + strerror(errno));
        return;
    }
    int screen_pipe[2] = {-1, -1};
    if (opt_.stdout_on_screen && pipe(screen_pipe) != 0) {
        fail(std::string("pipe failed: ") + strerror(errno));
        return;
    }
    const HangUp sighup = opt_.sighup;
    pid_ = forkpty(&master_, nullptr, &before_, &ws);
    if (pid_ < 0) {
        fail(std::string("forkpty failed: ") + strerror(errno));
        if (input_slave >= 0) close(input_slave);
        for (int fd : job_report)
            if (fd >= 0) close(fd);
        return;
    }
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH, SIGTSTP})
            signal(sig, SIG_DFL);
        if (sighup == HangUp::ignored) signal(SIGHUP, SIG_IGN);
        if (sighup == HangUp::blocked) {
            sigset_t hup;
            sigemptyset(&hup);
            sigaddset(&hup, SIGHUP);
            sigprocmask(SIG_BLOCK, &hup, nullptr);
        }
        if (input_slave >= 0 && dup2(input_slave, 0) < 0) _exit(126);
        // Signals sent to end the program leave no core file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (screen_pipe[1] >= 0 && dup2(screen_pipe[1], 1) < 0) _exit(126);
        if (out_path) {
            int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
            close(fd);
        }
        if (err_path) {
            int fd = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            close(fd);
        }
        for (int fd = 0; fd <= 2; ++fd)
            if (close_fd[fd]) close(fd);
        if (as_job) {
            if (dup2(job_report[1], 3) < 0) _exit(126);
            closefrom(4);
            run_as_job(argv.data(), envp.data(), 3);
        }
        closefrom(3);
        execve(argv[0], argv.data(), envp.data());
        const char msg[] = "e2e harness: exec failed\r\n";
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    if (input_slave >= 0) close(input_slave);
    if (screen_pipe[1] >= 0) {
        close(screen_pipe[1]);
        screen_pipe_ = screen_pipe[0];
        fcntl(screen_pipe_, F_SETFL, fcntl(screen_pipe_, F_GETFL) | O_NONBLOCK);
        fcntl(screen_pipe_, F_SETFD, FD_CLOEXEC);
    }
    program_pid_ = pid_;
    if (as_job) {
        close(job_report[1]);
        pid_t job = -1;
        if (read(job_report[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) program_pid_ = job;
        else fail("the session leader did not start the job");
        close(job_report[0]);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    last_output_ = Clock::now();
}

Session::~Session() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (input_master_ >= 0) close(input_master_);
    if (screen_pipe_ >= 0) close(screen_pipe_);
}

void Session::fail(const std::string& message) const {
    if (opt_.on_failure)
        opt_.on_failure(message);
    else
        ADD_FAILURE() << message;
}

void Session::write_master(const char* bytes, std::size_t n) {
    const auto deadline = Clock::now() + hang_guard;
    while (n > 0 && master_ >= 0) {
        ssize_t w = write(master_, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return;
        if (Clock::now() > deadline) {
            fail("the program does not read its input: a key write timed out");
            return;
        }
        // The child is not reading: drain its output so that it can go on,
        // unless this is the emulator answering from inside a feed, which
        // must not be re-entered.
        if (feeding_) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            pump(10ms);
        }
    }
}

// Queues an answer's pieces: the first `delay` from now, and never before
// the pause after the last piece already queued.
void Session::relay_answer(const std::string& answer) {
    const AnswerRelay& r = *opt_.relay;
    auto due = Clock::now() + r.delay;
    if (!relayed_.empty()) due = std::max(due, relayed_.back().first + r.pause);
    const std::size_t piece = r.piece > 0 ? r.piece : answer.size();
    for (std::size_t at = 0; at < answer.size(); at += piece, due += r.pause)
        relayed_.emplace_back(due, answer.substr(at, piece));
}

void Session::pass_on_due_answers() {
    while (!relayed_.empty() && relayed_.front().first <= Clock::now()) {
        const std::string piece = std::move(relayed_.front().second);
        relayed_.pop_front();
        write_master(piece.data(), piece.size());
    }
}

void Session::feed(const char* bytes, std::size_t n) {
    output_.append(bytes, n);
    feeding_ = true;
    if (!opt_.answer_cursor_style || !opt_.answer_cursor_position || !opt_.answer_rendition) {
        // A terminal that does not know a question does not see it.
        std::string seen(bytes, n);
        auto drop = [&](const std::string& question) {
            for (std::size_t at; (at = seen.find(question)) != std::string::npos;) seen.erase(at, question.size());
        };
        if (!opt_.answer_cursor_style) drop("\x1bP$q q\x1b\\");
        if (!opt_.answer_cursor_position) drop("\x1b[6n");
        if (!opt_.answer_rendition) drop("\x1bP$qm\x1b\\");
        emu_.feed(seen);
    } else {
        emu_.feed(bytes, n);
    }
    feeding_ = false;
    last_output_ = Clock::now();
}

// What the child wrote to its stdout pipe (stdout_on_screen), to the
// screen; true when bytes came.  The pipe is closed at its end.
bool Session::read_screen_pipe() {
    bool got_any = false;
    char buf[65536];
    while (screen_pipe_ >= 0) {
        const ssize_t got = read(screen_pipe_, buf, sizeof buf);
        if (got > 0) {
            feed(buf, static_cast<std::size_t>(got));
            got_any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        close(screen_pipe_);
        screen_pipe_ = -1;
    }
    return got_any;
}

void Session::pump(Millis for_at_most) {
    if (reading_stopped_) {
        std::this_thread::sleep_for(for_at_most);
        return;
    }
    read_screen_pipe();
    if (master_ < 0 || hung_up_) {
        if (screen_pipe_ >= 0) {
            pollfd p{screen_pipe_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(for_at_most.count()));
            read_screen_pipe();
            return;
        }
        std::this_thread::sleep_for(for_at_most);
        return;
    }
    const auto until = Clock::now() + for_at_most;
    int wait_ms = static_cast<int>(for_at_most.count());
    char buf[65536];
    for (;;) {
        pass_on_due_answers();
        int poll_ms = wait_ms;
        if (!relayed_.empty() && poll_ms > 0) {
            // Wake for the next piece that falls due within the wait.
            const auto next = std::chrono::ceil<Millis>(relayed_.front().first - Clock::now()).count();
            poll_ms = static_cast<int>(std::clamp<long long>(next, 0, poll_ms));
        }
        pollfd p[2] = {{master_, POLLIN, 0}, {screen_pipe_, POLLIN, 0}};
        int r = poll(p, screen_pipe_ >= 0 ? 2 : 1, poll_ms);
        if (r == 0 && poll_ms < wait_ms) {
            wait_ms = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<Millis>(until - Clock::now()).count()));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        if (read_screen_pipe()) wait_ms = 0;
        // poll() sees only what has reached the master's line discipline; a
        // read first moves along what the program has written and the
        // kernel not yet passed on, so that once the program is stopped or
        // gone, one pump has all of its bytes.
        ssize_t got = read(master_, buf, sizeof buf);
        if (r == 0 && got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got > 0) {
            feed(buf, static_cast<std::size_t>(got));
            wait_ms = 0;  // drain what is there, then return
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // EIO: every slave descriptor is closed and poll() would report the
        // hangup at once from now on; waits then just sleep.
        hung_up_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        return;
    }
}

void Session::type(const std::string& bytes) {
    write_master(bytes.data(), bytes.size());
    pump();
}

void Session::key(Key k) {
    if (opt_.keys_from_terminfo) {
        static const char* const caps[] = {
            "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kich1", "kdch1", "kpp", "knp",
            nullptr, nullptr, "kbs", nullptr,
            "kf1", "kf2", "kf3", "kf4", "kf5", "kf6", "kf7", "kf8", "kf9", "kf10", "kf11", "kf12",
        };
        const char* cap = caps[static_cast<int>(k)];
        std::string bytes;
        switch (k) {
            case Key::enter: bytes = "\r"; break;
            case Key::tab: bytes = "\t"; break;
            case Key::escape: bytes = "\x1b"; break;
            default: bytes = cap ? terminfo_string_of(opt_.term.c_str(), cap) : ""; break;
        }
        if (bytes.empty()) fail(std::string("terminal ") + opt_.term + " has no string for " + (cap ? cap : "?"));
        type(bytes);
        return;
    }
    emu_.key(k);
    pump();
}

bool Session::wait_until(const std::function<bool()>& done, const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pump();
        if (done()) return true;
        if (Clock::now() >= deadline) break;
        pump(10ms);
    }
    fail("timed out after " + std::to_string(timeout.count()) + " ms waiting for " + what +
         "\nthe screen:\n" + dump());
    return false;
}

bool Session::wait_for_text(int row, const std::string& text, int col, Millis timeout) {
    int len = 0;
    for (char c : text) len += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    std::string what = "\"" + text + "\" on row " + std::to_string(row) +
                       (col > 0 ? " at column " + std::to_string(col) : std::string());
    return wait_until(
        [&] {
            if (col > 0) return text_at(row, col, len) == text;
            return row_text(row).find(text) != std::string::npos;
        },
        what, timeout);
}

void Session::settle(Millis quiet) {
    // Quiet is counted from the call at the earliest, so that a settle right
    // after typing gives the program time to answer; and the program must
    // then be idle (waiting for a key, stopped or gone), so that a frame
    // still being built is waited for however long the machine takes.
    const auto start = Clock::now(), deadline = start + hang_guard;
    pump();
    for (;;) {
        const bool quiet_enough = Clock::now() - std::max(last_output_, start) >= quiet;
        if (quiet_enough && relayed_.empty() && process_idle(program_pid_)) break;
        if (Clock::now() >= deadline) {
            fail("the program was never idle within " + std::to_string(hang_guard.count()) +
                 " ms\nthe screen:\n" + dump());
            break;
        }
        pump(10ms);
    }
    pump();
}

Cell Session::cell(int row, int col) const { return emu_.cell(row + grid_row_offset(), col + grid_col_offset()); }

std::string Session::text_at(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len; ++i) unicode_append_utf8(out, cell(row, col + i).ch);
    return out;
}

std::string Session::row_text(int row) const { return text_at(row, 1, 40); }

std::string Session::dump() const {
    std::ostringstream out;
    const int off = grid_col_offset(), row_off = grid_row_offset();
    out << "     " << std::string(static_cast<std::size_t>(off), ' ') << "1234567890123456789012345678901234567890\n";
    for (int r = 1 - row_off; r <= rows_ - row_off; ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%3d |", r);
        out << num;
        std::string line;
        for (int c = 1 - off; c <= cols_ - off; ++c) unicode_append_utf8(line, cell(r, c).ch);
        out << line;
        out << "|\n";
    }
    out << "cursor at row " << cursor_row() << ", column " << cursor_col()
        << (cursor_visible() ? " (shown)" : " (hidden)") << "\n";
    return out.str();
}

CursorLook Session::cursor_look_kept() const {
    const std::string leave = "\x1b[?1049l";
    const std::size_t left = output_.rfind(leave);
    if (left == std::string::npos) return {emu_.cursor_shape(), emu_.cursor_blink()};
    // DECSCUSR of the look on leaving: 1 or 2 a block, 3 or 4 an underline,
    // 5 or 6 a bar, the odd ones blinking.
    const CursorLook on_leaving = emu_.look_on_leaving();
    const int style = 2 * on_leaving.shape - (on_leaving.blink ? 1 : 0);
    Emulator after(rows_, cols_);
    after.feed("\x1b[" + std::to_string(style) + " q");
    after.feed(output_.substr(left + leave.size()));
    return {after.cursor_shape(), after.cursor_blink()};
}

int Session::cursor_row() const { return emu_.cursor_row() - grid_row_offset(); }

int Session::cursor_col() const { return emu_.cursor_col() - grid_col_offset(); }

bool Session::reap(int options) {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, options);
    if (r != pid_) return false;
    reaped_ = true;
    status_.ended = true;
    status_.exited = WIFEXITED(st);
    status_.code = status_.exited ? WEXITSTATUS(st) : -1;
    status_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return true;
}

bool Session::running() {
    pump();
    return !reap(WNOHANG);
}

// What the child wrote just before it ended may still be on its way through
// the pty: read until the last descriptor of its side is closed.
void Session::drain() {
    const auto deadline = Clock::now() + hang_guard;
    pump();
    while (((master_ >= 0 && !hung_up_) || screen_pipe_ >= 0) && Clock::now() < deadline) pump(10ms);
}

ExitStatus Session::wait_exit(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(WNOHANG)) {
        if (Clock::now() >= deadline) {
            fail("the program did not end within " + std::to_string(timeout.count()) +
                 " ms\nthe screen:\n" + dump());
            return status_;
        }
        pump(10ms);
    }
    drain();
    return status_;
}

ExitStatus Session::type_until_exit(const std::string& bytes, Millis every, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(WNOHANG)) {
        if (Clock::now() >= deadline) {
            fail("the program did not end on typed keys within " + std::to_string(timeout.count()) +
                 " ms\nthe screen:\n" + dump());
            return status_;
        }
        type(bytes);
        const auto next = Clock::now() + every;
        while (Clock::now() < next && !reap(WNOHANG)) pump(10ms);
    }
    drain();
    return status_;
}

void Session::send_signal(int sig) {
    pump();
    if (program_pid_ > 0 && !reaped_) kill(program_pid_, sig);
}


namespace {

// Whether a state letter is that of a process that has ended.
bool state_ended(char state) { return state == '\0' || state == 'Z' || state == 'X'; }

bool wchan_shown = std::getenv("MARVON_E2E_NO_WCHAN") == nullptr;

// Where the process sleeps in the kernel (do_sys_poll, do_select, do_wait...),
// or empty; also empty where the kernel shows "0" for every process.
std::string process_wchan(pid_t pid) {
    if (!wchan_shown) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    in >> where;
    return where == "0" ? std::string() : where;
}

// The system call a sleeping process is blocked in, from
// /proc/PID/syscall: its number first, or "running", or -1 outside one.
long blocked_syscall(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return -1;
    return number;
}

bool one_of(long number, std::initializer_list<long> calls) {
    return std::find(calls.begin(), calls.end(), number) != calls.end();
}

}  // namespace

char process_state(pid_t pid) {
    // The state is the first field after the command's name in parentheses.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    try {
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return '\0';  // the process went while its file was read (ESRCH)
    }
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '\0';
}

Wait process_wait(pid_t pid) {
    const char state = process_state(pid);
    if (state != 'S') return Wait::other;
    const std::string where = process_wchan(pid);
    if (!where.empty()) {
        // poll_schedule_timeout for both poll() and select(); do_select before.
        if (where.find("poll") != std::string::npos || where.find("select") != std::string::npos)
            return Wait::poll;
        if (where == "do_wait") return Wait::child;
        return Wait::other;
    }
    const long call = blocked_syscall(pid);
    if (one_of(call, {
#ifdef SYS_poll
                         SYS_poll,
#endif
#ifdef SYS_select
                         SYS_select,
#endif
                         SYS_ppoll, SYS_pselect6}))
        return Wait::poll;
    if (one_of(call, {SYS_wait4, SYS_waitid})) return Wait::child;
    return Wait::other;
}

bool show_wchan(bool shown) {
    const bool before = wchan_shown;
    wchan_shown = shown;
    return before;
}

bool process_waits_in_poll(pid_t pid) { return process_wait(pid) == Wait::poll; }

bool process_stopped(pid_t pid) { return process_state(pid) == 'T'; }

bool process_gone(pid_t pid) { return state_ended(process_state(pid)); }

bool process_idle(pid_t pid) {
    const char state = process_state(pid);
    if (state_ended(state) || state == 'T' || state == 't') return true;
    switch (process_wait(pid)) {
        case Wait::poll: return true;  // select() too: an interactive shell at its prompt
        case Wait::child: {
            // A shell or a tracer waiting for its child is as idle as the child.
            const pid_t child = child_process(pid);
            return child > 0 && process_idle(child);
        }
        case Wait::other: return false;
    }
    return false;
}

pid_t child_process(pid_t parent) {
    const std::string id = std::to_string(parent);
    std::ifstream in("/proc/" + id + "/task/" + id + "/children");
    long child = -1;
    if (!(in >> child)) return -1;
    return static_cast<pid_t>(child);
}

void Session::end_leader() {
    pump();
    if (pid_ > 0 && !reaped_ && program_pid_ != pid_) {
        kill(pid_, SIGKILL);
        reap(0);
    }
}

bool Session::stopped() const { return process_stopped(program_pid_); }

void Session::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    emu_.resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
    pump();
}

void Session::close_master() {
    pump();
    if (master_ >= 0) close(master_);
    master_ = -1;
}

std::string Session::pty_name() const {
    const char* name = master_ >= 0 ? ptsname(master_) : nullptr;
    return name ? name : "";
}

std::size_t Session::fill_output() {
    const int slave = open(pty_name().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        fail(std::string("cannot open the pty's slave side: ") + strerror(errno));
        return 0;
    }
    // The kernel moves what the pty holds on to the reading side's own
    // buffer in the background, making room again: full is when five
    // rounds of writes in a row, 20 ms apart, take nothing.
    const std::string nul(4096, '\0');
    std::size_t total = 0;
    for (int empty_rounds = 0; empty_rounds < 5;) {
        std::size_t round = 0;
        // Smaller writes after larger ones: the room left can be too
        // little for a large one and still take a small one.
        for (const std::size_t size : {std::size_t{4096}, std::size_t{256}, std::size_t{16}, std::size_t{1}}) {
            for (;;) {
                const ssize_t n = write(slave, nul.data(), size);
                if (n > 0) {
                    round += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                break;  // EAGAIN: full for now
            }
        }
        total += round;
        empty_rounds = round == 0 ? empty_rounds + 1 : 0;
        std::this_thread::sleep_for(20ms);
    }
    close(slave);
    return total;
}

void Session::close_input() {
    if (input_master_ >= 0) close(input_master_);
    input_master_ = -1;
}

std::string Session::stdout_contents() const {
    std::ifstream in(opt_.stdout_file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::optional<termios> Session::modes_now() const {
    termios t{};
    // On Linux the termios calls on a pty master act on its slave.
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return std::nullopt;
    return t;
}

bool Session::modes_restored(std::string* why) const {
    auto now = modes_now();
    std::ostringstream diff;
    if (!now) {
        diff << "the pty's modes cannot be read";
    } else {
        auto flag = [&](const char* name, unsigned long a, unsigned long b) {
            if (a != b) diff << name << " 0" << std::oct << a << " before, 0" << b << " now" << std::dec << "; ";
        };
        flag("c_iflag", before_.c_iflag, now->c_iflag);
        flag("c_oflag", before_.c_oflag, now->c_oflag);
        flag("c_cflag", before_.c_cflag, now->c_cflag);
        flag("c_lflag", before_.c_lflag, now->c_lflag);
        for (int i = 0; i < NCCS; ++i)
            if (before_.c_cc[i] != now->c_cc[i])
                diff << "c_cc[" << i << "] " << int(before_.c_cc[i]) << " before, " << int(now->c_cc[i]) << " now; ";
    }
    if (why) *why = diff.str();
    return diff.str().empty();
}

}  // namespace e2e
