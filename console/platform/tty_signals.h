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
// saved those to put back.  Signals that some other code already handles
// (or ignores) are left to it.
void signals_take(int fd, const termios& saved, const termios& raw);
// Put every signal action back as it was.
void signals_release();

// The bytes written to the terminal whenever it is given back from a signal
// handler (empty: only the modes are put back).  Signals are held off while
// they change.  Bytes longer than signals_restore_capacity are refused
// (false), and the ones set before stay.
inline constexpr std::size_t signals_restore_capacity = 1024;
bool signals_set_restore_bytes(std::string_view bytes);

// The game is giving the terminal back itself: from now a handler writes no
// bytes, and a return from the background leaves the modes as they were
// found.
void signals_leaving();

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
SignalNews signals_take_news();

// Whether the game has the terminal now: false from a stop until the
// return from it has been taken (signals_take_news), as the screen is then
// the user's.
bool signals_terminal_ours();

// Holds a stop from outside off for the life of the object, so that bytes
// checked with signals_terminal_ours() and written meanwhile all reach the
// game's screen; the stop comes when the object goes.
class StopHeld {
public:
    StopHeld();
    ~StopHeld();
    StopHeld(const StopHeld&) = delete;
    StopHeld& operator=(const StopHeld&) = delete;

private:
    sigset_t before_;
};
