// Signals while the game has the terminal: the endings from outside and the
// crashes give it back before the process goes, a stop from outside gives it
// back until the process is continued, and a resize is noted for the next
// frame.  Only tty.cpp uses this.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

// Handle the signals for a run on terminal fd: raw are the run's modes,
// saved those to put back.  The endings from outside, the crashes and the
// stop are left to other code where it already handles or ignores them
// (nohup's SIGHUP, for instance); a resize, a return from the background
// and a broken pipe are always taken here, as the run needs them.
void signals_install(int fd, const termios& saved, const termios& raw);
// Put every signal action back as it was, and free the wake pipe and the
// handlers' own stack.
void signals_release();

// The bytes written to the terminal whenever it is given back from a signal
// handler (empty: only the modes are put back).  Signals are held off while
// they change.  Bytes longer than signals_restore_capacity are refused
// (false), and the ones set before stay.
inline constexpr std::size_t signals_restore_capacity = 1024;
bool signals_set_restore_bytes(std::string_view bytes);

// Whether the game's screen is up (the alternate screen, or the cleared
// one).  Only while it is up does a handler write the restore bytes; a
// stop, the game's own give-back and signals_disarm take it down.  Change
// it with the endings held (SignalsHeld::endings) together with the bytes that
// change the screen, so that no signal falls between the two.
void signals_screen_up();
void signals_screen_down();

// The game is giving the terminal back itself: from now a handler writes no
// bytes, and a return from the background leaves the modes as they were
// found.
void signals_disarm();

// The return from the background, from the game's own code: raw mode again.
// In the background this stops the game (SIGTTOU) until it is brought to
// the foreground; a handler never does.
void signals_resume();

// The terminal is gone: end as a hang-up does where SIGHUP had its default
// action at the start, else (ignored or blocked, as nohup or a parent left
// it) with exit status 1.  After signals_release.
[[noreturn]] void signals_end_by_hang_up();

// tcsetattr(TCSADRAIN), again when a signal cuts the drain short; false on
// any other failure.  Async-signal-safe.
bool set_terminal_modes(int fd, const termios& modes);

// The modes and the bytes given back now, as a signal handler would.
void signals_give_back();

// A descriptor that becomes readable when a signal wants attention (a
// resize or a return from the background), so that a wait for keys can
// include it; -1 when there is none.
int signals_wake_fd();

// What happened since the last call: the terminal was resized, and the
// process was continued after a stop (the terminal must be taken again).
struct SignalNews {
    bool resized = false;
    bool continued = false;
};
SignalNews signals_drain_news();

// Whether the game has the terminal now: false from a stop until the
// return from it has been taken (signals_drain_news), as the screen is then
// the user's.
bool signals_terminal_ours();

// Holds signals off for the life of the object; they come when it goes.
//   stop:    a stop from outside, so that bytes checked with
//            signals_terminal_ours() and written meanwhile all reach the
//            game's screen;
//   endings: the stop and the endings from outside (SIGTSTP, SIGTERM,
//            SIGHUP, SIGINT, SIGQUIT), so that a screen handed over and the
//            flag that says so change together;
//   all:     every signal, while what the handlers read changes.
class SignalsHeld {
public:
    enum Which { stop, endings, all };
    explicit SignalsHeld(Which which);
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};
