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
// on whichever thread it comes: true when it was taken as a key, false when
// the console has been given back and the process is to end.
bool windows_control_event(unsigned long event);

// Sends a control event as the system does: the handler runs on a thread
// of its own, and when it leaves the event to the system the process ends
// as the system's own handler ends it (status STATUS_CONTROL_C_EXIT).  For
// the test build, where no console window can be closed.
void windows_send_control_event(unsigned long event);

// Called on the game's thread each time a key read is about to wait, with
// the count of key presses read so far (for the test build, which sends
// control events from another thread at a chosen point).
void windows_on_key_wait(void (*hook)(long keys_read));
