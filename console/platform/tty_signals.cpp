// The signal side of the real terminal: the endings from outside, crashes,
// stop and continue, and resize.  Everything a handler needs is set before
// the handlers go in: the descriptor, the modes, and the bytes that give the
// terminal back, held in a fixed buffer.  So a handler calls only
// async-signal-safe functions: write() and tcsetattr() to give the terminal
// back or take it again, signal() and raise() to let the signal's default
// action follow, sigaction() to handle the next stop, and write() on a pipe
// to wake the key wait for a resize or a return from the background.
#include "console/platform/tty_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace {

int tty_fd = -1;
termios saved_modes{};
termios raw_modes{};
volatile sig_atomic_t taken = 0;
char restore_bytes[signals_restore_capacity];
volatile sig_atomic_t restore_length = 0;
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stopped = 0;

constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGABRT, SIGILL};
constexpr std::size_t fatal_count = std::size(fatal_signals);
struct sigaction previous_fatal[fatal_count];
bool handled_fatal[fatal_count];
struct sigaction previous_winch, previous_cont, previous_tstp, previous_pipe;
bool handled_tstp = false;
alignas(16) char alternate_stack[64 * 1024];

// Async-signal-safe: write() and tcsetattr() only.
void give_back() {
    if (tty_fd < 0) return;
    const auto length = static_cast<std::size_t>(restore_length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = write(tty_fd, restore_bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    set_terminal_modes(tty_fd, saved_modes);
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
    if (taken) {
        give_back();
        taken = 0;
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

// Stopped from outside (Ctrl+Z is a key here): the terminal goes back to the
// shell while we are stopped.
void on_stop(int) {
    const int e = errno;
    stopped = 1;
    if (taken) give_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // delivered, and stops us, when this handler returns
    errno = e;
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, previous);
}

// Back from the background: raw mode again; the tty takes the screen again
// and repaints, since the shell may have written over it.
void on_continue(int) {
    const int e = errno;
    if (handled_tstp) install(SIGTSTP, on_stop, 0, nullptr);
    if (taken) set_terminal_modes(tty_fd, raw_modes);
    stopped = 0;
    continued = 1;
    wake_up();
    errno = e;
}

// Whether a signal still has its default action (nohup, a test harness or
// other code may have chosen otherwise, and that choice stands).
bool is_default(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_DFL;
}

// Holds off every signal handled here for the life of the object.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// The wake pipe, both ends non-blocking and closed across exec.
bool open_wake_pipe() {
    if (pipe(wake_pipe) != 0) return false;
    for (const int fd : wake_pipe) {
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0 ||
            fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            close(wake_pipe[0]);
            close(wake_pipe[1]);
            return false;
        }
    }
    return true;
}

}  // namespace

bool set_terminal_modes(int fd, const termios& modes) {
    for (;;) {
        if (tcsetattr(fd, TCSADRAIN, &modes) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void signals_take(int fd, const termios& saved, const termios& raw) {
    tty_fd = fd;
    saved_modes = saved;
    raw_modes = raw;
    if (wake_pipe[0] < 0 && !open_wake_pipe())
        wake_pipe[0] = wake_pipe[1] = -1;
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i) {
        handled_fatal[i] = is_default(fatal_signals[i]);
        if (handled_fatal[i])
            install(fatal_signals[i], on_fatal_signal,
                    static_cast<int>(SA_ONSTACK | SA_RESETHAND | SA_NODEFER), &previous_fatal[i]);
    }
    handled_tstp = is_default(SIGTSTP);
    if (handled_tstp) install(SIGTSTP, on_stop, 0, &previous_tstp);
    install(SIGWINCH, on_resize, 0, &previous_winch);
    install(SIGCONT, on_continue, 0, &previous_cont);
    // A closed standard output must show as EPIPE, not end us before restore.
    install(SIGPIPE, SIG_IGN, 0, &previous_pipe);
    taken = 1;
}

void signals_release() {
    taken = 0;
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    sigaction(SIGCONT, &previous_cont, nullptr);
    sigaction(SIGWINCH, &previous_winch, nullptr);
    if (handled_tstp) sigaction(SIGTSTP, &previous_tstp, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i)
        if (handled_fatal[i]) sigaction(fatal_signals[i], &previous_fatal[i], nullptr);
}

bool signals_set_restore_bytes(std::string_view bytes) {
    if (bytes.size() > sizeof restore_bytes) return false;
    SignalsHeld held;
    if (!bytes.empty()) std::memcpy(restore_bytes, bytes.data(), bytes.size());
    restore_length = static_cast<sig_atomic_t>(bytes.size());
    return true;
}

void signals_leaving() {
    SignalsHeld held;
    restore_length = 0;
    raw_modes = saved_modes;
}

void signals_give_back() {
    SignalsHeld held;
    give_back();
}

int signals_wake_fd() { return wake_pipe[0]; }

SignalNews signals_take_news() {
    if (wake_pipe[0] >= 0) {
        char drain[64];
        while (read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    SignalNews news;
    if (resized) {
        resized = 0;
        news.resized = true;
    }
    if (continued) {
        continued = 0;
        news.continued = true;
    }
    return news;
}

bool signals_terminal_ours() { return !stopped && !continued; }

StopHeld::StopHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &before_);
}

StopHeld::~StopHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
