// The hand-over of the real terminal: one record of whose the terminal is,
// its transitions, and the signal handlers that give the terminal back.
//
//                 enter               raise
//       gone ───────────▶ down ───────────────▶ up
//        ▲                 ▲ │                   │
//        │          retake │ │ stop         stop │         (stop: a handler)
//        │                 │ ▼                   ▼
//        │            continued ◀── stopped ◀── stopping
//        │                 │      continue
//        │          leave  │ lower (from down, up and continued)
//        └──── giving_back ◀┘
//
//   ending (a handler, in any state): the lowering bytes if up, the modes
//   as found, then the signal's default action ends the process.
//   continue with no stop of the game's own (SIGSTOP, a stray SIGCONT):
//   down and up stay as they are; the game takes raw mode again (retake).
//   stop where the kernel would discard it (an orphaned process group, as a
//   session leader's is): nothing changes; the game keeps its screen.
//
// Each transition of the game's own code holds the signals that read the
// state while it changes it, so that a handler sees one state or the other,
// never a screen half put up or half taken down.  A handler calls only
// async-signal-safe functions: write(), poll() and tcsetattr() to give the
// terminal back or take it again, tcgetpgrp(), getpgrp() and sigprocmask()
// to do so only while the game's process group has the terminal and with
// SIGTTOU held (so that no handler ever stops the game), clock_gettime(),
// timer_settime() and sigpending() to bound its writes, signal(), raise()
// and sigaction() for the signal's default action and the next stop, and
// write() on a pipe to wake the key wait.
//
// A terminal that reads nothing (XOFF, a paused pane, a frozen link) holds
// every write up.  A write made while signals are held, and every write of
// a handler, is therefore bounded: a tick (SIGALRM, every 50 ms while such
// a write lasts) interrupts it, and after give_back_ms it gives up, in a
// handler always, elsewhere only when a held signal waits.  What the
// terminal took is written; an ending then ends the game at once.
#include "console/platform/posix/tty_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace {

// How long a bounded write waits for a terminal that reads nothing.  An
// ending from outside then ends the game within about this long, and twice
// this where a second write (the handler's) follows one that gave up.
constexpr long give_back_ms = 1500;
constexpr long tick_ms = 50;

constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGABRT, SIGILL};
constexpr std::size_t fatal_count = std::size(fatal_signals);
// The endings from outside and the stop.
constexpr int ending_signals[] = {SIGTSTP, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The record.  Everything a handler reads is set before the handlers go in,
// or changed with them held.
struct HandOverRecord {
    int fd = -1;
    termios saved{};  // the modes as found, to put back
    termios raw{};    // the run's modes
    volatile sig_atomic_t state = static_cast<int>(HandOverState::gone);
    char lower_bytes[handover_lower_capacity];
    volatile sig_atomic_t lower_length = 0;
    // A bounded write gave up: the terminal reads nothing, and the next
    // one is not waited for again (a success clears it).
    volatile sig_atomic_t stalled = 0;
    // The game's process group is its session leader's: orphaned, so the
    // kernel discards every stop sent to it, and no shell could continue it.
    bool orphaned = false;
    bool hangup_ends_us = true;  // SIGHUP had its default action, unblocked, at the start
    bool handled_tstp = false;
    bool have_tick = false;
    timer_t tick{};
    int wake_pipe[2] = {-1, -1};
    // News for the game's code, taken by handover_drain_news.
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    struct sigaction previous_fatal[fatal_count];
    bool handled_fatal[fatal_count];
    struct sigaction previous_winch, previous_cont, previous_tstp, previous_pipe, previous_alarm;
};

HandOverRecord hand;
alignas(16) char alternate_stack[64 * 1024];

HandOverState state_now() { return static_cast<HandOverState>(static_cast<int>(hand.state)); }
void set_state(HandOverState s) { hand.state = static_cast<int>(s); }

// Holds signals off for the life of the object; they come when it goes.
//   stop:    a stop from outside;
//   endings: the stop and the endings from outside;
//   all:     every signal but the write's tick.
class Held {
public:
    enum Which { stop, endings, all };
    explicit Held(Which which) {
        sigset_t held;
        sigemptyset(&held);
        if (which == all) {
            sigfillset(&held);
            sigdelset(&held, SIGALRM);
        }
        if (which == stop) sigaddset(&held, SIGTSTP);
        if (which == endings)
            for (const int sig : ending_signals) sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~Held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    sigset_t before_;
};

sigset_t one_signal(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    return set;
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Whether the game's process group has the terminal (or no group has it, or
// it is not our controlling terminal): only then may the terminal be
// touched, since it is the shell's while the game is in the background.
bool in_foreground() {
    const pid_t group = tcgetpgrp(hand.fd);
    return group <= 0 || group == getpgrp();
}

// tcsetattr, again when a signal cuts it short; TCSADRAIN unless the
// terminal reads nothing (its output would never drain).  False on any
// other failure.  Async-signal-safe.
bool set_terminal_modes(const termios& modes) {
    const int when = hand.stalled ? TCSANOW : TCSADRAIN;
    for (;;) {
        if (tcsetattr(hand.fd, when, &modes) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Whether an ending or the stop waits, held.
bool held_signal_waits() {
    sigset_t pending;
    sigpending(&pending);
    for (const int sig : ending_signals)
        if (sigismember(&pending, sig) == 1) return true;
    return false;
}

enum class GiveUp { at_deadline, when_a_signal_waits };

// Bytes to the terminal, bounded as the file's top tells: all of them,
// dropped (the rest given up on a terminal that reads nothing), or lost
// (the terminal hung up).  Async-signal-safe.
Written write_bounded(const char* bytes, std::size_t n, GiveUp give_up) {
    const long long deadline = now_ms() + (hand.stalled ? 0 : give_back_ms);
    const sigset_t alarm = one_signal(SIGALRM);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &alarm, &before);
    constexpr long tick_ns = tick_ms * 1000000L;
    const itimerspec ticking{{0, tick_ns}, {0, tick_ns}};
    itimerspec kept{};
    if (hand.have_tick) timer_settime(hand.tick, 0, &ticking, &kept);
    std::size_t done = 0;
    Written result = Written::all;
    while (done < n) {
        const ssize_t w = write(hand.fd, bytes + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{hand.fd, POLLOUT, 0};
            poll(&p, 1, static_cast<int>(tick_ms));
        } else if (!(w < 0 && errno == EINTR)) {
            result = Written::lost;
            break;
        }
        if (done < n && now_ms() >= deadline &&
            (give_up == GiveUp::at_deadline || held_signal_waits())) {
            result = Written::dropped;
            break;
        }
    }
    hand.stalled = result == Written::dropped ? 1 : 0;
    if (hand.have_tick) timer_settime(hand.tick, 0, &kept, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// The terminal given back as a handler gives it: the lowering bytes if
// `lower`, and the modes as found; nothing while another process group has
// the terminal.  SIGTTOU is held meanwhile, so that a race with a change of
// the foreground cannot stop a handler.  Async-signal-safe.
void give_back(bool lower) {
    if (hand.fd < 0) return;
    const sigset_t ttou = one_signal(SIGTTOU);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ttou, &before);
    if (in_foreground()) {
        if (lower) write_bounded(hand.lower_bytes, static_cast<std::size_t>(hand.lower_length), GiveUp::at_deadline);
        set_terminal_modes(hand.saved);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Raw mode again from a handler, where the game has the terminal.
void take_raw_mode() {
    const sigset_t ttou = one_signal(SIGTTOU);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ttou, &before);
    if (in_foreground()) set_terminal_modes(hand.raw);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void wake_up() {
    if (hand.wake_pipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(hand.wake_pipe[1], &b, 1);
    }
}

// A signal that ends the process: give the terminal back, then let the
// signal's default action end us so the exit status is the usual one.  The
// other endings and the stop from outside are held while it runs: a second
// one waits, and never comes, rather than cut the give-back short.
void on_fatal_signal(int sig) {
    const HandOverState s = state_now();
    set_state(HandOverState::giving_back);
    if (s != HandOverState::gone) give_back(s == HandOverState::up);
    signal(sig, SIG_DFL);
    const sigset_t own = one_signal(sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

void on_resize(int) {
    const int e = errno;
    hand.resized = 1;
    wake_up();
    errno = e;
}

// The write's tick: it only cuts a blocked write short.
void on_tick(int) {}

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous);

// Stopped from outside (Ctrl+Z is a key here): the terminal goes back to the
// shell while we are stopped.  The stop is taken here, in the handler, with
// SIGCONT held, so that a pending SIGCONT afterwards tells a real stop from
// one the kernel discarded (the process group became orphaned: its shell is
// gone); after a discarded one the game takes the terminal back at once.
// Where the kernel is sure to discard it (orphaned from the start: a
// session leader, as a terminal's -e, ssh -t or a desktop entry start the
// game) nothing is given back: going on with the screen kept is all the
// kernel lets us do, and giving it back would leave a game running unseen
// on a terminal in the user's modes.
void on_stop(int) {
    const int e = errno;
    if (hand.orphaned) {
        errno = e;
        return;
    }
    const HandOverState s = state_now();
    const bool ours = s == HandOverState::down || s == HandOverState::up || s == HandOverState::continued;
    if (ours) set_state(HandOverState::stopping);
    if (s != HandOverState::gone) give_back(s == HandOverState::up);
    if (ours) set_state(HandOverState::stopped);

    const sigset_t cont = one_signal(SIGCONT), tstp = one_signal(SIGTSTP);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &cont, &before);
    signal(SIGTSTP, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops us here, until a SIGCONT
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    install(SIGTSTP, on_stop, 0, nullptr);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGCONT) != 1 && state_now() == HandOverState::stopped) {
        take_raw_mode();
        set_state(HandOverState::continued);
        hand.continued = 1;
        wake_up();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);  // the SIGCONT, if any, is taken now
    errno = e;
}

// Continued: from a stop of ours, raw mode again at once where the game has
// the terminal (brought to the foreground), and the game's code takes the
// screen again (handover_retake).  In the background it takes nothing: the
// game's own code waits there for the foreground.  A continue with no stop
// of ours takes raw mode again too (the shell may have set its own modes
// while a SIGSTOP held us) and changes no state.
void on_continue(int) {
    const int e = errno;
    const HandOverState s = state_now();
    if (s == HandOverState::stopped || s == HandOverState::down || s == HandOverState::up) take_raw_mode();
    if (s == HandOverState::stopped) set_state(HandOverState::continued);
    hand.continued = 1;
    wake_up();
    errno = e;
}

// The endings and the stop from outside are held while a handler that
// gives the terminal back or takes it again runs.
void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    if (handler != SIG_IGN && handler != on_resize && handler != on_tick)
        for (const int held : ending_signals) sigaddset(&sa.sa_mask, held);
    sigaction(sig, &sa, previous);
}

// Stop as a background job is stopped until the game's process group has
// the terminal: the kernel's own answer to a background job that sets the
// modes, SIGTTOU, by its default action whatever the game was left with (a
// shell's `trap '' TTOU` must not let it draw over the shell).  The modes
// set are the ones in force, so nothing changes.  False, with errno EIO as
// the kernel answers, for an orphaned process group, which no shell can
// bring to the foreground (a stop raised by the game itself could not tell
// that apart, and qemu-user would take it as SIGSTOP); or with the error
// of a terminal that cannot be set at all.
bool wait_for_foreground() {
    while (!in_foreground()) {
        termios now{};
        if (tcgetattr(hand.fd, &now) != 0) return false;
        struct sigaction by_default{}, kept_action{};
        by_default.sa_handler = SIG_DFL;
        sigemptyset(&by_default.sa_mask);
        sigaction(SIGTTOU, &by_default, &kept_action);
        const sigset_t ttou = one_signal(SIGTTOU);
        sigset_t kept_mask;
        sigprocmask(SIG_UNBLOCK, &ttou, &kept_mask);
        int result;
        do {
            result = tcsetattr(hand.fd, TCSANOW, &now);  // stops us here while in the background
        } while (result != 0 && errno == EINTR);
        const int e = errno;
        sigprocmask(SIG_SETMASK, &kept_mask, nullptr);
        sigaction(SIGTTOU, &kept_action, nullptr);
        if (result != 0) {
            errno = e;
            return false;
        }
    }
    return true;
}

// Whether a signal still has its default action (nohup, a test harness or
// other code may have chosen otherwise, and that choice stands).
bool is_default(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_DFL;
}

bool is_blocked(int sig) {
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

void close_wake_pipe() {
    for (int& fd : hand.wake_pipe) {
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
        hand.wake_pipe[i] = fcntl(ends[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(ends[i]);
        const int status = hand.wake_pipe[i] < 0 ? -1 : fcntl(hand.wake_pipe[i], F_GETFL);
        ok = ok && status >= 0 && fcntl(hand.wake_pipe[i], F_SETFL, status | O_NONBLOCK) == 0;
    }
    if (!ok) close_wake_pipe();
    return ok;
}

void install_handlers() {
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i) {
        hand.handled_fatal[i] = is_default(fatal_signals[i]);
        if (hand.handled_fatal[i])
            install(fatal_signals[i], on_fatal_signal, static_cast<int>(SA_ONSTACK | SA_RESETHAND),
                    &hand.previous_fatal[i]);
    }
    hand.handled_tstp = is_default(SIGTSTP);
    if (hand.handled_tstp) install(SIGTSTP, on_stop, 0, &hand.previous_tstp);
    install(SIGWINCH, on_resize, 0, &hand.previous_winch);
    install(SIGCONT, on_continue, 0, &hand.previous_cont);
    // Without SA_RESTART: the tick must cut a blocked write short.
    install(SIGALRM, on_tick, 0, &hand.previous_alarm);
    // A closed standard output must show as EPIPE, not end us before the give-back.
    install(SIGPIPE, SIG_IGN, 0, &hand.previous_pipe);
}

void remove_handlers() {
    sigaction(SIGPIPE, &hand.previous_pipe, nullptr);
    sigaction(SIGALRM, &hand.previous_alarm, nullptr);
    sigaction(SIGCONT, &hand.previous_cont, nullptr);
    sigaction(SIGWINCH, &hand.previous_winch, nullptr);
    if (hand.handled_tstp) sigaction(SIGTSTP, &hand.previous_tstp, nullptr);
    for (std::size_t i = 0; i < fatal_count; ++i)
        if (hand.handled_fatal[i]) sigaction(fatal_signals[i], &hand.previous_fatal[i], nullptr);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    if (hand.have_tick) timer_delete(hand.tick);
    hand.have_tick = false;
    close_wake_pipe();
    hand.resized = 0;
    hand.continued = 0;
    hand.stalled = 0;
}

}  // namespace

HandOverState handover_state() { return state_now(); }

bool handover_enter(int fd, const termios& saved, const termios& raw) {
    hand.fd = fd;
    if (!wait_for_foreground()) {
        hand.fd = -1;
        return false;
    }
    const bool hangup_ends_us = is_default(SIGHUP) && !is_blocked(SIGHUP);
    {
        Held held(Held::all);
        hand.saved = saved;
        hand.raw = raw;
        hand.lower_length = 0;
        hand.orphaned = getpgrp() == getsid(0);
        hand.hangup_ends_us = hangup_ends_us;
        if (hand.wake_pipe[0] < 0) open_wake_pipe();
        sigevent tick_event{};
        tick_event.sigev_notify = SIGEV_SIGNAL;
        tick_event.sigev_signo = SIGALRM;
        hand.have_tick = timer_create(CLOCK_MONOTONIC, &tick_event, &hand.tick) == 0;
        install_handlers();
        set_state(HandOverState::down);
    }
    if (!set_terminal_modes(raw)) {
        const int e = errno;
        Held held(Held::all);
        remove_handlers();
        set_state(HandOverState::gone);
        hand.fd = -1;
        errno = e;
        return false;
    }
    return true;
}

Written handover_raise(std::string_view bytes, void (*between)()) {
    Held held(Held::endings);
    if (state_now() != HandOverState::down) return Written::dropped;
    const Written w = write_bounded(bytes.data(), bytes.size(), GiveUp::when_a_signal_waits);
    between();
    // Dropped bytes may have put part of it up: it is lowered all the same.
    if (w != Written::lost) set_state(HandOverState::up);
    return w;
}

Written handover_write(std::string_view bytes) {
    Held held(Held::stop);
    if (state_now() != HandOverState::up) return Written::dropped;
    return write_bounded(bytes.data(), bytes.size(), GiveUp::when_a_signal_waits);
}

bool handover_retake() {
    for (;;) {
        if (!wait_for_foreground()) return false;
        Held held(Held::endings);
        const HandOverState s = state_now();
        if (s != HandOverState::continued && s != HandOverState::up && s != HandOverState::down) return true;
        if (!in_foreground()) continue;  // sent to the background meanwhile
        set_terminal_modes(hand.raw);
        if (s == HandOverState::continued) set_state(HandOverState::down);
        return true;
    }
}

void handover_lower(std::string_view bytes, void (*between)()) {
    Held held(Held::endings);
    const HandOverState s = state_now();
    if (s != HandOverState::down && s != HandOverState::up && s != HandOverState::continued) return;
    set_state(HandOverState::giving_back);
    between();
    if (s == HandOverState::up) write_bounded(bytes.data(), bytes.size(), GiveUp::when_a_signal_waits);
}

void handover_leave() {
    Held held(Held::all);
    if (state_now() == HandOverState::gone) return;
    // Only where the game has the terminal: in the background it is the
    // shell's, in the shell's modes.  SIGTTOU is held with the rest.
    if (in_foreground()) set_terminal_modes(hand.saved);
    remove_handlers();
    set_state(HandOverState::gone);
    hand.fd = -1;
}

void handover_give_back_now() {
    Held held(Held::all);
    const HandOverState s = state_now();
    if (s == HandOverState::gone) return;
    set_state(HandOverState::giving_back);
    give_back(s == HandOverState::up);
}

bool handover_set_lower_bytes(std::string_view bytes) {
    if (bytes.size() > sizeof hand.lower_bytes) return false;
    Held held(Held::all);
    if (!bytes.empty()) std::memcpy(hand.lower_bytes, bytes.data(), bytes.size());
    hand.lower_length = static_cast<sig_atomic_t>(bytes.size());
    return true;
}

void handover_end_by_hang_up() {
    if (hand.hangup_ends_us) {
        const sigset_t hup = one_signal(SIGHUP);
        sigprocmask(SIG_UNBLOCK, &hup, nullptr);
        signal(SIGHUP, SIG_DFL);
        raise(SIGHUP);
    }
    _exit(1);
}

int handover_wake_fd() { return hand.wake_pipe[0]; }

SignalNews handover_drain_news() {
    if (hand.wake_pipe[0] >= 0) {
        char drain[64];
        while (read(hand.wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    SignalNews news;
    if (hand.resized) {
        hand.resized = 0;
        news.resized = true;
    }
    if (hand.continued) {
        hand.continued = 0;
        news.continued = true;
    }
    return news;
}
