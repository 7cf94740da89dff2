// The signal side of the real terminal: the endings from outside, crashes,
// stop and continue, and resize.  Everything a handler needs is set before
// the handlers go in: the descriptor, the modes, and the bytes that give the
// terminal back, held in a fixed buffer.  So a handler calls only
// async-signal-safe functions: write() and tcsetattr() to give the terminal
// back or take it again, tcgetpgrp(), getpgrp() and sigprocmask() to do so
// only while the game's process group has the terminal and with SIGTTOU
// held (so that no handler ever stops the game), signal() and raise() to
// let the signal's default action follow, sigaction() to handle the next
// stop, and write() on a pipe to wake the key wait for a resize or a return
// from the background.
#include "console/platform/posix/tty_signals.h"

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
volatile sig_atomic_t modes_taken = 0;  // the run's modes are in force, the saved ones to go back
volatile sig_atomic_t screen_up = 0;    // the game's screen is shown: the restore bytes to go out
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
bool hangup_ends_us = true;  // SIGHUP had its default action, unblocked, at the start
alignas(16) char alternate_stack[64 * 1024];

// The endings from outside and the stop, held by SignalsHeld::endings.
constexpr int ending_signals[] = {SIGTSTP, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Whether the game's process group has the terminal (or no group has it, or
// it is not our controlling terminal): only then may the terminal be
// touched, since it is the shell's while the game is in the background.
bool in_foreground() {
    const pid_t group = tcgetpgrp(tty_fd);
    return group <= 0 || group == getpgrp();
}

// The restore bytes, if the game's screen is up, and the saved modes, if
// the run's are in force; nothing while another process group has the
// terminal.  SIGTTOU is held meanwhile, so that a race with a change of the
// foreground cannot stop a handler.  The screen is down before the first
// byte, so a second signal writes nothing.  Async-signal-safe.
void give_back() {
    if (tty_fd < 0) return;
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    if (in_foreground()) {
        if (screen_up) {
            screen_up = 0;
            const auto length = static_cast<std::size_t>(restore_length);
            std::size_t done = 0;
            while (done < length) {
                const ssize_t n = write(tty_fd, restore_bytes + done, length - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        }
        if (modes_taken) set_terminal_modes(tty_fd, saved_modes);
    }
    screen_up = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void wake_up() {
    if (wake_pipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &b, 1);
    }
}

// A signal that ends the process: give the terminal back, then let the
// signal's default action end us so the exit status is the usual one.  The
// other endings and the stop from outside are held while it runs: a second
// one waits, and never comes, rather than cut the give-back short.
void on_fatal_signal(int sig) {
    give_back();
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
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
    give_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // delivered, and stops us, when this handler returns
    errno = e;
}

// The endings and the stop from outside are held while a handler that
// gives the terminal back or takes it again runs.
void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    if (handler != SIG_IGN && handler != on_resize)
        for (const int held : ending_signals) sigaddset(&sa.sa_mask, held);
    sigaction(sig, &sa, previous);
}

// Back from the background: raw mode again at once where the game has the
// terminal (brought to the foreground), else nothing: the game's own code
// takes raw mode (signals_resume) and stops there while it is in the
// background.  The tty takes the screen again and repaints, since the shell
// may have written over it.
void on_continue(int) {
    const int e = errno;
    if (handled_tstp) install(SIGTSTP, on_stop, 0, nullptr);
    if (modes_taken) {
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        if (in_foreground()) set_terminal_modes(tty_fd, raw_modes);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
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

void close_wake_pipe() {
    for (int& fd : wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// The wake pipe, both ends non-blocking, closed across exec and above the
// standard descriptors (one of them may be closed, with no /dev/null to
// fill it).
bool open_wake_pipe() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        wake_pipe[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(ends[i]);
        const int status = wake_pipe[i] < 0 ? -1 : fcntl(wake_pipe[i], F_GETFL);
        ok = ok && status >= 0 && fcntl(wake_pipe[i], F_SETFL, status | O_NONBLOCK) == 0;
    }
    if (!ok) close_wake_pipe();
    return ok;
}

bool is_blocked(int sig) {
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

}  // namespace

bool set_terminal_modes(int fd, const termios& modes) {
    for (;;) {
        if (tcsetattr(fd, TCSADRAIN, &modes) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void signals_install(int fd, const termios& saved, const termios& raw) {
    tty_fd = fd;
    saved_modes = saved;
    raw_modes = raw;
    screen_up = 0;
    if (wake_pipe[0] < 0) open_wake_pipe();
    hangup_ends_us = is_default(SIGHUP) && !is_blocked(SIGHUP);
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i) {
        handled_fatal[i] = is_default(fatal_signals[i]);
        if (handled_fatal[i])
            install(fatal_signals[i], on_fatal_signal,
                    static_cast<int>(SA_ONSTACK | SA_RESETHAND), &previous_fatal[i]);
    }
    handled_tstp = is_default(SIGTSTP);
    if (handled_tstp) install(SIGTSTP, on_stop, 0, &previous_tstp);
    install(SIGWINCH, on_resize, 0, &previous_winch);
    install(SIGCONT, on_continue, 0, &previous_cont);
    // A closed standard output must show as EPIPE, not end us before restore.
    install(SIGPIPE, SIG_IGN, 0, &previous_pipe);
    modes_taken = 1;
}

void signals_release() {
    modes_taken = 0;
    screen_up = 0;
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    sigaction(SIGCONT, &previous_cont, nullptr);
    sigaction(SIGWINCH, &previous_winch, nullptr);
    if (handled_tstp) sigaction(SIGTSTP, &previous_tstp, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i)
        if (handled_fatal[i]) sigaction(fatal_signals[i], &previous_fatal[i], nullptr);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    close_wake_pipe();
    resized = 0;
    continued = 0;
    stopped = 0;
}

bool signals_set_restore_bytes(std::string_view bytes) {
    if (bytes.size() > sizeof restore_bytes) return false;
    SignalsHeld held(SignalsHeld::all);
    if (!bytes.empty()) std::memcpy(restore_bytes, bytes.data(), bytes.size());
    restore_length = static_cast<sig_atomic_t>(bytes.size());
    return true;
}

void signals_screen_up() { screen_up = 1; }

void signals_screen_down() { screen_up = 0; }

void signals_disarm() {
    SignalsHeld held(SignalsHeld::all);
    screen_up = 0;
    restore_length = 0;
    raw_modes = saved_modes;  // a return from the background keeps the user's modes
}

void signals_resume() {
    if (modes_taken) set_terminal_modes(tty_fd, raw_modes);
}

void signals_end_by_hang_up() {
    if (hangup_ends_us) {
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        sigprocmask(SIG_UNBLOCK, &hup, nullptr);
        signal(SIGHUP, SIG_DFL);
        raise(SIGHUP);
    }
    _exit(1);
}

void signals_give_back() {
    SignalsHeld held(SignalsHeld::all);
    give_back();
}

int signals_wake_fd() { return wake_pipe[0]; }

SignalNews signals_drain_news() {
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

SignalsHeld::SignalsHeld(Which which) {
    sigset_t held;
    sigemptyset(&held);
    if (which == all) sigfillset(&held);
    if (which == stop) sigaddset(&held, SIGTSTP);
    if (which == endings)
        for (const int sig : ending_signals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
