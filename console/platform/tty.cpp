// The real terminal: the only code that writes to the terminal.  It opens
// the controlling terminal, loads its strings from terminfo (or the built-in
// xterm table), enters raw mode, draws each frame of the renderer with one
// write(), reads and decodes keys, follows resizes and job control, and
// gives the terminal back on every way out, signals and crashes included.
//
// Raw mode: ICANON, ECHO, ISIG and IEXTEN off (Ctrl+C and Ctrl+Z arrive as
// bytes 3 and 26), IXON off (Ctrl+S and Ctrl+Q are keys), ICRNL off (Enter
// arrives as 13), OPOST off (the renderer's LF moves down only and every
// byte reaches the terminal as built).  The main screen is used, not the
// alternate one, so that the game's last screen can stay when it ends.
#include "console/platform/tty.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
// term.h names every capability as a macro; these collide with ours.
#undef bell
#undef clear_screen
#undef columns
#undef lines
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/platform/headless.h"
#include "console/platform/key_decoder.h"
#include "console/platform/renderer.h"

namespace {

// How long a lone Esc waits for the rest of a sequence.
constexpr int esc_timeout_ms = 35;

// ---- What the signal handlers need, set once at open time.

int signal_tty_fd = -1;
termios saved_modes{};
termios raw_modes{};
volatile sig_atomic_t terminal_active = 0;
char restore_bytes[256];
std::size_t restore_length = 0;
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGABRT, SIGILL};
struct sigaction previous_fatal[sizeof fatal_signals / sizeof fatal_signals[0]];
bool handled_fatal[sizeof fatal_signals / sizeof fatal_signals[0]];
struct sigaction previous_winch, previous_cont, previous_tstp, previous_pipe;
bool handled_tstp = false;
alignas(16) char alternate_stack[64 * 1024];

void write_restore_bytes() {
    if (signal_tty_fd < 0) return;
    std::size_t done = 0;
    while (done < restore_length) {
        const ssize_t n = write(signal_tty_fd, restore_bytes + done, restore_length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void wake_up() {
    if (wake_pipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &b, 1);
    }
}

// A signal that ends the process: give the terminal back, then let the
// signal's default action end us so the exit status is the usual one.
void on_fatal_signal(int sig) {
    if (terminal_active) {
        write_restore_bytes();
        tcsetattr(signal_tty_fd, TCSADRAIN, &saved_modes);
        terminal_active = 0;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_resize(int) {
    const int e = errno;
    resized = 1;
    wake_up();
    errno = e;
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous);

// Stopped from outside (Ctrl+Z is a key here): the terminal goes back to the
// shell while we are stopped.
void on_stop(int) {
    const int e = errno;
    if (terminal_active) {
        write_restore_bytes();
        tcsetattr(signal_tty_fd, TCSADRAIN, &saved_modes);
    }
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // delivered, and stops us, when this handler returns
    errno = e;
}

// Back from the background: raw mode again, and the next show repaints,
// since the shell may have written over the board.
void on_continue(int) {
    const int e = errno;
    if (handled_tstp) {
        struct sigaction sa{};
        sa.sa_handler = on_stop;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTSTP, &sa, nullptr);
    }
    if (terminal_active) tcsetattr(signal_tty_fd, TCSADRAIN, &raw_modes);
    continued = 1;
    wake_up();
    errno = e;
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, previous);
}

// Whether a signal still has its default action (nohup, a test harness or
// other code may have chosen otherwise, and that choice stands).
bool is_default(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_DFL;
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool locale_is_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

bool colorterm_is_truecolor() {
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

class Tty final : public Terminal {
public:
    int fd = -1;              // the terminal we draw on
    bool own_fd = false;      // opened /dev/tty ourselves
    bool stdin_tty = false;
    bool stdout_tty = false;
    bool active = false;
    TermCaps caps;
    RenderState state;
    TextScreen last{};        // the model as last shown, for repaints on resize
    bool have_last = false;
    KeyDecoder* decoder = nullptr;  // keys from the terminal
    ByteKeys bytes;                 // keys from a redirected standard input
    long long pending_since = -1;   // when an unfinished sequence began
    bool probed = false;            // the glyph-width probe has run

    bool open_terminal();
    void enter();
    void leave();
    void read_size();
    void take_signals(bool repaint_now);
    void send(const std::string& out);
    void probe_glyph_width();
    [[noreturn]] void terminal_gone();

    void show(TextScreen& screen) override;
    KeyRead read_key(KeyPress& out, int timeout_ms) override;
    bool output_is_terminal() const override { return stdout_tty; }
    bool input_is_terminal() const override { return stdin_tty; }
    void write_stdout(std::string_view text) override;
    void restore(bool clear) override;
};

Tty the_tty;

bool Tty::open_terminal() {
    stdin_tty = isatty(STDIN_FILENO) == 1;
    stdout_tty = isatty(STDOUT_FILENO) == 1;
    if (stdout_tty) {
        fd = STDOUT_FILENO;
        return true;
    }
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // A closed standard stream left this number free; keep the terminal
        // off it, so that writes meant for standard output never reach it.
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = high;
    }
    if (fd >= 0) {
        own_fd = true;
        return true;
    }
    if (stdin_tty) {  // no controlling terminal to open: draw on standard input's
        fd = STDIN_FILENO;
        return true;
    }
    return false;
}

void Tty::read_size() {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        state.rows = ws.ws_row;
        state.columns = ws.ws_col;
    }
}

// Enter the run's terminal state; leave() undoes it step by step in the
// opposite order.
void Tty::enter() {
    // 1. The modes as found, saved once.
    tcgetattr(fd, &saved_modes);
    raw_modes = saved_modes;
    raw_modes.c_lflag &= ~tcflag_t{ICANON | ECHO | ISIG | IEXTEN};
    raw_modes.c_iflag &= ~tcflag_t{IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT};
    raw_modes.c_oflag &= ~tcflag_t{OPOST};
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    signal_tty_fd = fd;

    // 2. The bytes that give the terminal back, ready for a signal handler.
    RenderState fresh;
    fresh.shape_changed = !caps.cursor_style.empty();
    fresh.line_drawing = !caps.utf8;
    std::string bytes_back = render_restore(fresh, nullptr, caps, false) + "\r\n";
    restore_length = std::min(bytes_back.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, bytes_back.data(), restore_length);

    // 3. Signals.
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        handled_fatal[i] = is_default(fatal_signals[i]);
        if (handled_fatal[i])
            install(fatal_signals[i], on_fatal_signal, static_cast<int>(SA_ONSTACK | SA_RESETHAND | SA_NODEFER),
                    &previous_fatal[i]);
    }
    handled_tstp = is_default(SIGTSTP);
    if (handled_tstp) install(SIGTSTP, on_stop, 0, &previous_tstp);
    install(SIGWINCH, on_resize, 0, &previous_winch);
    install(SIGCONT, on_continue, 0, &previous_cont);
    // A closed standard output must show as EPIPE, not end us before restore.
    install(SIGPIPE, SIG_IGN, 0, &previous_pipe);

    // 4. Raw mode.
    tcsetattr(fd, TCSADRAIN, &raw_modes);
    terminal_active = 1;
    active = true;
}

void Tty::leave() {
    // 4. Raw mode off.
    terminal_active = 0;
    tcsetattr(fd, TCSADRAIN, &saved_modes);
    // 3. Signals back as they were.
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    sigaction(SIGCONT, &previous_cont, nullptr);
    sigaction(SIGWINCH, &previous_winch, nullptr);
    if (handled_tstp) sigaction(SIGTSTP, &previous_tstp, nullptr);
    for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
        if (handled_fatal[i]) sigaction(fatal_signals[i], &previous_fatal[i], nullptr);
    // 2. and 1. need no undoing; the saved modes were just put back.
    active = false;
}

// The terminal went away (hung up or closed): put back what can be put
// back and end as a hang-up does.
void Tty::terminal_gone() {
    if (active) {
        write_restore_bytes();
        leave();
    }
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(0);  // SIGHUP was blocked: end anyway
}

void Tty::send(const std::string& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        terminal_gone();
    }
}

// Pick up resizes and returns from the background; repaint from the last
// shown model at once when asked (a wait for a key is going on).
void Tty::take_signals(bool repaint_now) {
    if (wake_pipe[0] >= 0) {
        char drain[64];
        while (read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    bool changed = false;
    if (resized) {
        resized = 0;
        read_size();
        changed = true;
    }
    if (continued) {
        continued = 0;
        changed = true;
    }
    if (!changed) return;
    render_invalidate(state);
    if (repaint_now && have_last) send(render_frame(state, last, caps));
}

// Ask the terminal how wide it shows a box glyph: write one at the start of
// row 2 and request the cursor position (DSR 6, answered by CPR).  Row 2, so
// that a reply arriving too late (ESC [ 2 ; 2 R) cannot be mistaken for a
// modified F3 key (ESC [ 1 ; m R) and is dropped as an unknown sequence.
// Column 2 means
// one cell, and the renderer may then write glyph runs without placing each
// next cell absolutely.  Runs once, just before the first frame, which
// clears the screen anyway.  Key bytes that arrive meanwhile are kept.
void Tty::probe_glyph_width() {
    probed = true;
    send("\x1b[2;1H\xe2\x94\x80\x1b[6n");
    std::string got;
    const long long deadline = now_ms() + 200;
    std::size_t reply_at = std::string::npos, reply_end = 0;
    int column = 0;
    while (reply_at == std::string::npos) {
        const long long left = deadline - now_ms();
        if (left <= 0) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buffer[256];
        const ssize_t r = read(STDIN_FILENO, buffer, sizeof buffer);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
        // The reply: ESC [ row ; column R
        for (std::size_t i = got.find("\x1b["); i != std::string::npos; i = got.find("\x1b[", i + 1)) {
            std::size_t j = i + 2;
            int numbers[2] = {0, 0};
            int which = 0;
            bool digits = false;
            for (; j < got.size(); ++j) {
                const char ch = got[j];
                if (ch >= '0' && ch <= '9') {
                    numbers[which] = numbers[which] * 10 + (ch - '0');
                    digits = true;
                } else if (ch == ';' && which == 0 && digits) {
                    which = 1;
                    digits = false;
                } else {
                    break;
                }
            }
            if (j < got.size() && got[j] == 'R' && which == 1 && digits) {
                reply_at = i;
                reply_end = j + 1;
                column = numbers[1];
                break;
            }
        }
    }
    if (reply_at != std::string::npos) {
        caps.narrow_glyphs = column == 2;
        got.erase(reply_at, reply_end - reply_at);
    }
    state.row = state.column = 0;  // the probe moved the cursor
    if (!got.empty() && decoder != nullptr) keys_feed(decoder, got.data(), got.size());
}

void Tty::show(TextScreen& screen) {
    if (active) {
        take_signals(false);
        if (!probed && screen.used && stdin_tty && decoder != nullptr && caps.utf8)
            probe_glyph_width();
        const std::string out = render_frame(state, screen, caps);
        if (!out.empty()) send(out);
        last = screen;
        last.pending_bells = 0;
        have_last = screen.used;
    }
    screen.pending_bells = 0;
}

KeyRead Tty::read_key(KeyPress& out, int timeout_ms) {
    const long long deadline = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
    const int in_fd = STDIN_FILENO;
    for (;;) {
        if (active) take_signals(true);
        int wait_ms = timeout_ms < 0 ? -1 : 0;
        if (timeout_ms > 0) wait_ms = static_cast<int>(std::max(0LL, deadline - now_ms()));

        if (decoder != nullptr) {
            switch (keys_decode_next(decoder, out, false)) {
                case DecodeResult::key:
                    pending_since = -1;
                    return KeyRead::key;
                case DecodeResult::need_more: {
                    const long long now = now_ms();
                    if (pending_since < 0) pending_since = now;
                    const long long left = pending_since + esc_timeout_ms - now;
                    if (left <= 0) {
                        pending_since = -1;
                        if (keys_decode_next(decoder, out, true) == DecodeResult::key)
                            return KeyRead::key;
                        continue;
                    }
                    if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
                    break;
                }
                case DecodeResult::empty:
                    pending_since = -1;
                    break;
            }
        } else {
            if (byte_keys_take(bytes, out)) return KeyRead::key;
            if (bytes.ended) return KeyRead::ended;
        }

        pollfd p[2] = {{in_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int n = poll(p, wake_pipe[0] >= 0 ? 2 : 1, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return KeyRead::none;
        }
        if (n == 0) {
            // Out of time, unless only the Esc wait ran out.
            if (decoder != nullptr && pending_since >= 0 &&
                now_ms() - pending_since >= esc_timeout_ms)
                continue;
            if (timeout_ms >= 0 && (timeout_ms == 0 || now_ms() >= deadline)) return KeyRead::none;
            continue;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (decoder != nullptr) {
            char buffer[256];
            const ssize_t got = read(in_fd, buffer, sizeof buffer);
            if (got > 0) {
                keys_feed(decoder, buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                terminal_gone();  // end of file or EIO on the terminal: it was closed
            }
        } else {
            byte_keys_fill(bytes);
        }
    }
}

void Tty::write_stdout(std::string_view text) { stdout_write_all(text); }

void Tty::restore(bool clear) {
    if (!active) return;
    send(render_restore(state, have_last ? &last : nullptr, caps, clear));
    leave();
}

}  // namespace

Terminal* tty_open() {
    Tty& t = the_tty;
    if (t.active) return &t;
    if (!t.open_terminal()) return nullptr;

    int err = 0;
    const bool from_terminfo = setupterm(nullptr, t.fd, &err) == OK && err == 1;
    t.caps = from_terminfo ? term_caps_from_terminfo() : term_caps_builtin();
    t.caps.truecolor = colorterm_is_truecolor();
    t.caps.utf8 = locale_is_utf8();

    t.state = RenderState{};
    if (from_terminfo && tigetnum("lines") > 0 && tigetnum("cols") > 0) {
        t.state.rows = tigetnum("lines");
        t.state.columns = tigetnum("cols");
    }
    t.read_size();
    if (t.stdin_tty) {
        t.decoder = keys_decoder_new(from_terminfo);
    } else {
        t.bytes = ByteKeys{};
        t.bytes.fd = STDIN_FILENO;
    }
    t.enter();
    return &t;
}
