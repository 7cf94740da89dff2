// The Windows console as the console's port: frames from the renderer with
// the console's own VT sequences, keys from its key events, and the console
// given back as it was found on every way out (see windows.cpp).
#pragma once

#include <string>

#include "console/terminal.h"

// The console the game runs on, or the headless form when neither input
// nor output is a console and none can be opened.  nullptr with `failure`
// set when the console is there but cannot be driven (it takes no VT
// sequences): the game must end before drawing.
Terminal* windows_open(std::string& failure);

// What the console's control handler does with one event (CTRL_C_EVENT,
// CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT),
// on whichever thread it comes: true when it was taken as a key (Ctrl+C and
// Ctrl+Break while keys come from the console), false when the console has
// been given back and the process is to end.
bool windows_control_event(unsigned long event);

// The console's buffer and window made `columns` x `rows`, as a user's
// resize does (the console then reports it as an input event).  For the
// test build: a pseudo-terminal's resize does not reach wine's console.
void windows_resize_console(int columns, int rows);

// Sends a control event as the system does: the handler runs on a thread
// of its own, and when it leaves the event to the system the process ends
// as the system's own handler ends it (status STATUS_CONTROL_C_EXIT), after
// `before_exit` when one is given; returns once the handler has.  For the
// test build, where no console window can be closed.
void windows_send_control_event(unsigned long event, void (*before_exit)() = nullptr);

// The console's input and output modes, code pages and cursor as they
// stand, as one line of text (for the test build's report).
std::string windows_console_state();

// For the test build under an emulation of the console that takes no VT
// sequences (wine's): the frames go to standard output, a pipe, as bytes,
// while keys, size, modes and cursor are the console's (CONOUT$).  Before
// windows_open.
void windows_send_frames_to_stdout();

// For the test build: the console is taken as one that refuses VT
// sequences (as before Windows 10 1511), to show the refusal.  Before
// windows_open.
void windows_act_as_legacy_console();

// Called on the game's thread each time a key read is about to wait, with
// the count of key presses read so far (for the test build, which sends
// control events from another thread at a chosen point).
void windows_on_key_wait(void (*hook)(long keys_read));
