// The hand-over of the real terminal between the game and the user: one
// record of whose the terminal is, changed only by the transitions below
// (each takes its own hold on the signals) and by the signal handlers.
// The endings from outside and the crashes give the terminal back before
// the process goes, a stop from outside gives it back until the process is
// continued, and a resize is noted for the next frame.  Only tty.cpp uses
// this.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

// Whose the terminal is (the drawing at the top of tty_signals.cpp shows
// the transitions between them).
enum class HandOverState : int {
    down,         // raw mode, the user's screen: nothing to write back
    up,           // the game's screen: the lowering bytes to write back
    stopping,     // a stop handler is giving the terminal back
    stopped,      // given back until the process is continued
    continued,    // back from a stop: the terminal to be taken again
    giving_back,  // the game's own give-back: no handler writes or takes raw mode
    gone,         // given back for good, or never taken
};
HandOverState handover_state();

// What a write to the terminal came to.
enum class Written { all, dropped, lost };  // dropped: not the game's now; lost: it hung up

// gone -> down.  Wait, as a background job does, until the game's process
// group has terminal fd (stopped by SIGTTOU, whatever the user's shell made
// of that signal); then handle the signals and enter raw mode (raw; saved
// are the modes to put back).  False, with nothing changed and errno set,
// when raw mode cannot be entered, or when the game is in the background of
// a process group that nobody can bring to the foreground (EIO, as the
// kernel answers there).
bool handover_enter(int fd, const termios& saved, const termios& raw);

// down -> up: the bytes that put the game's screen up, then the state, with
// the endings and the stop held so that none falls between the two
// (`between`, for the test build, is called there).  Dropped in any other
// state.
Written handover_raise(std::string_view bytes, void (*between)());

// Bytes for the game's screen, only while it is up, the stop held so that
// a stop cannot cut them in two.
Written handover_write(std::string_view bytes);

// continued -> down, or up -> up after a continue with no stop of the
// game's own (SIGSTOP, or a stray SIGCONT): wait for the foreground, as
// handover_enter does, and take raw mode again.  False when the game is in
// the background for good (as for handover_enter).
bool handover_retake();

// down, up or continued -> giving_back: the state first, then, only where
// the screen was up, the bytes that lower it, with the endings and the stop
// held until they are out (`between`, for the test build, is called between
// the two).  A handler then writes nothing more and takes raw mode no more.
void handover_lower(std::string_view bytes, void (*between)());

// giving_back -> gone: the modes as they were found, then the signals as
// they were.
void handover_leave();

// Any state -> giving_back, as a handler does it: the lowering bytes if the
// screen is up, and the modes as found.  For a terminal that hung up.
void handover_give_back_now();

// The bytes a handler writes to lower the game's screen (empty: only the
// modes go back).  Bytes longer than handover_lower_capacity are refused
// (false), and the ones set before stay.
inline constexpr std::size_t handover_lower_capacity = 1024;
bool handover_set_lower_bytes(std::string_view bytes);

// The terminal hung up: end as a hang-up does where SIGHUP had its default
// action at the start, else (ignored or blocked, as nohup or a parent left
// it) with exit status 1.  After handover_leave.
[[noreturn]] void handover_end_by_hang_up();

// A descriptor that becomes readable when a signal wants attention (a
// resize or a continue), so that a wait for keys can include it; -1 when
// there is none.
int handover_wake_fd();

// What happened since the last call: the terminal was resized, and the
// process was continued (after a stop or not; the terminal must then be
// taken again).
struct SignalNews {
    bool resized = false;
    bool continued = false;
};
SignalNews handover_drain_news();
