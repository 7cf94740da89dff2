// The Windows console as a terminal.  Since Windows 10 (1511) the console
// takes the VT sequences the renderer makes; they are described by the
// built-in terminfo entry "windows-console" (builtin_terminfo), and each
// frame goes out as one WriteConsoleW of its UTF-16 form, so the console's
// code pages are never changed and need no giving back.
//
// Modes while the game runs (each handle's own modes, as found, are put back):
//   output  ENABLE_PROCESSED_OUTPUT and ENABLE_VIRTUAL_TERMINAL_PROCESSING
//           (the sequences are taken), DISABLE_NEWLINE_AUTO_RETURN (LF moves
//           down only, as the renderer expects of a terminal in raw mode);
//           ENABLE_WRAP_AT_EOL_OUTPUT off: the renderer never relies on a
//           wrap, and takes the cursor as unknown after the last column
//   input   ENABLE_WINDOW_INPUT (size changes come as events) and
//           ENABLE_EXTENDED_FLAGS with quick edit off (a click does not
//           freeze the game); ENABLE_PROCESSED_INPUT off, so that Ctrl+C
//           comes as a key, and line input and echo off.  Not
//           ENABLE_VIRTUAL_TERMINAL_INPUT: keys come as key events, with
//           their virtual key, scan code, modifiers and character
//           (console_keys.h), never as sequences to decode.
// The cursor's size and visibility (GetConsoleCursorInfo) are put back at
// the end after the renderer's own give-back (cursor shown, DECSCUSR 0).
//
// Nothing is written before the game's first frame.  Then the game takes
// the alternate screen (?1049h) and every way out leaves it, so the user's
// screen and its scrollback come back as they were.
//
// The control handler runs on a thread of its own.  Ctrl+Break and Ctrl+C
// are the game's keys, (0, 0) and (3, 0), whether typed or sent from
// outside: the handler queues them and wakes the key wait (a Ctrl+C event
// comes with processed input off only from outside, or from a console that
// raises it all the same, as wine's does).  With keys from a file they end
// the run as the console closed, a logoff or a shutdown do: the handler
// gives the console back and lets the system's handler end the process.
// The one lock (`out_lock`) is held by every write to the console and by
// every change of its modes, so a give-back from the handler never falls
// inside a frame, and nothing is written after it.
//
// Redirected input (a file or a pipe) gives keys byte for byte, as on Unix;
// with output redirected the frames go to the console where one can be
// opened (CONOUT$, as a terminal's /dev/tty), else nothing is drawn, and
// the endings' texts go to standard output as plain bytes.
//
// The test build can send its frames to standard output instead, as bytes
// (windows_send_frames_to_stdout): wine's console keeps VT bytes as text in
// its cells and redraws them row by row, which mangles any frame longer than
// a row; keys, size, modes and cursor stay the console's.
#include "console/platform/windows/windows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "console/platform/vt/key_tables.h"
#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/platform/windows/console_keys.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace {

constexpr DWORD run_output_mode = ENABLE_PROCESSED_OUTPUT |
                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
constexpr DWORD run_input_mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;

long long now_ms() { return static_cast<long long>(GetTickCount64()); }

// A console handle: one whose console modes can be read.
bool is_console(HANDLE h, DWORD& mode) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// All of the bytes to a file or pipe; a closed or full one loses the text,
// not the run.
void write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD done = 0;
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
        if (WriteFile(h, bytes.data(), n, &done, nullptr) == 0 || done == 0) return;
        bytes.remove_prefix(done);
    }
}

// Keys from a redirected standard input, one press a byte.  A file or a
// pipe cannot be waited on with a time limit (and a pipe from a Unix host
// under an emulation layer cannot even be asked how much waits), so a
// thread of its own reads it, a buffer's worth ahead of the game at most.
struct RedirectedKeys {
    static constexpr std::size_t read_ahead = 1 << 16;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::mutex lock;
    std::condition_variable changed;  // bytes came, or were taken
    std::deque<unsigned char> waiting;
    bool ended = false;  // the input has no more bytes (under lock)

    void start() {
        std::thread([this] { read_all(); }).detach();
    }

    void read_all() {
        unsigned char buffer[4096];
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] { return waiting.size() < read_ahead; });
            }
            DWORD got = 0;
            const bool read = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0;
            std::lock_guard<std::mutex> hold(lock);
            if (!read) {
                ended = true;
                changed.notify_all();
                return;
            }
            waiting.insert(waiting.end(), buffer, buffer + got);
            changed.notify_all();
        }
    }

    // The next press within wait_ms (< 0: no limit).
    KeyRead take(KeyPress& out, int wait_ms) {
        std::unique_lock<std::mutex> hold(lock);
        const auto ready = [this] { return !waiting.empty() || ended; };
        if (wait_ms < 0) changed.wait(hold, ready);
        else changed.wait_for(hold, std::chrono::milliseconds(wait_ms), ready);
        if (waiting.empty()) return ended ? KeyRead::ended : KeyRead::none;
        out = key_from_byte(waiting.front());
        waiting.pop_front();
        changed.notify_all();
        return KeyRead::key;
    }
};

void (*key_wait_hook)(long) = nullptr;
bool frames_to_stdout = false;
bool legacy_console = false;  // the test build's stand-in for a console without VT

class Console final : public Terminal {
public:
    HANDLE out = INVALID_HANDLE_VALUE;  // the console screen we draw on (none: headless)
    HANDLE frames = INVALID_HANDLE_VALUE;  // where the frames go: `out`, or the test build's pipe
    HANDLE in = INVALID_HANDLE_VALUE;   // the console's input, when keys are events
    HANDLE std_out = INVALID_HANDLE_VALUE;
    bool own_out = false;               // CONOUT$, opened here
    bool stdin_console = false;
    bool stdout_console = false;
    DWORD saved_out_mode = 0;
    DWORD saved_in_mode = 0;
    CONSOLE_CURSOR_INFO saved_cursor{};
    bool have_cursor = false;
    TermCaps caps;
    RenderState state;
    TextScreen last{};
    bool have_last = false;
    // Keys from a redirected standard input; never freed, as its reading
    // thread may outlive the ending.
    RedirectedKeys* piped = nullptr;
    std::deque<KeyPress> keys;  // decoded from events, not yet taken
    long keys_read = 0;

    // Shared with the control handler's thread.
    std::mutex out_lock;
    bool active = false;        // the modes are the run's (under out_lock)
    bool screen_taken = false;  // the game's screen is up (under out_lock)
    bool input_taken = false;   // the input modes are the run's (under out_lock)
    bool given_back = false;    // the ending or the handler has put all back (under out_lock)
    std::atomic<int> breaks{0}; // Ctrl+Break presses from the handler
    std::atomic<int> interrupts{0};  // Ctrl+C presses from the handler
    HANDLE wake = nullptr;      // set by the handler when it queues a press

    bool drawing() const { return out != INVALID_HANDLE_VALUE; }
    bool keys_are_events() const { return in != INVALID_HANDLE_VALUE; }

    void read_size();
    bool send_locked(const std::string& bytes);
    std::string give_back_bytes(const TextScreen* model, bool clear);
    void give_back_locked(const TextScreen* model, bool clear);
    void give_back_from_outside();
    bool too_small();
    void take_events(bool repaint_now);
    void take_key_event(const KEY_EVENT_RECORD& k);

    void show(TextScreen& screen) override;
    KeyRead read_key(KeyPress& out, int timeout_ms) override;
    bool output_is_terminal() const override { return stdout_console; }
    bool input_is_terminal() const override { return stdin_console; }
    void write_stdout(std::string_view text) override { write_all(std_out, text); }
    void give_back(bool clear) override;
};

Console the_console;

// The visible window's size: in the alternate screen it is the buffer's,
// on the main screen the buffer may be taller (its scrollback).
void Console::read_size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info) == 0) return;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0 && rows > 0) {
        state.columns = columns;
        state.rows = rows;
    }
}

// UTF-8 bytes to the console as UTF-16, with out_lock held; false once the
// console has been given back (nothing more is written) or has gone.
bool Console::send_locked(const std::string& bytes) {
    if (!active || bytes.empty()) return active;
    if (frames != out) {
        write_all(frames, bytes);
        return true;
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    const wchar_t* p = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        DWORD done = 0;
        if (WriteConsoleW(out, p, left, &done, nullptr) == 0 || done == 0) return false;
        p += done;
        left -= done;
    }
    return true;
}

// What gives the console back from the game's screen: the renderer's share
// of lowering it (colours, cursor shown, the screen cleared), out of the
// alternate screen, then the user's cursor shape.
std::string Console::give_back_bytes(const TextScreen* model, bool clear) {
    const bool style = state.shape_changed;
    state.shape_changed = false;
    std::string bytes = render_lower(state, model, caps, clear || !caps.rmcup.empty()) + caps.rmcup;
    if (style) bytes += caps.cursor_style_reset;
    return bytes;
}

// The console as it was found, with out_lock held: the game's screen down,
// then the cursor and the modes of each handle.  Once only.
void Console::give_back_locked(const TextScreen* model, bool clear) {
    if (given_back) return;
    given_back = true;
    if (active) {
        if (screen_taken) send_locked(give_back_bytes(model, clear));
        if (have_cursor) SetConsoleCursorInfo(out, &saved_cursor);
        SetConsoleMode(out, saved_out_mode);
        active = false;
    }
    screen_taken = false;
    if (input_taken) SetConsoleMode(in, saved_in_mode);
}

// From the control handler's thread: every change the game may have made
// is taken as made (the renderer's record is the game thread's and may be
// half-way through a frame, which the lock keeps from reaching the console).
void Console::give_back_from_outside() {
    std::lock_guard<std::mutex> hold(out_lock);
    if (given_back) return;
    state.shape_changed = !caps.cursor_style.empty();
    state.pen = pen_unknown;
    give_back_locked(nullptr, true);
}

bool Console::too_small() {
    std::lock_guard<std::mutex> hold(out_lock);
    return screen_taken && (state.columns < min_terminal_columns || state.rows < min_terminal_rows);
}

void Console::take_key_event(const KEY_EVENT_RECORD& k) {
    ConsoleKeyEvent e;
    e.down = k.bKeyDown != 0;
    e.virtual_key = k.wVirtualKeyCode;
    e.scan = k.wVirtualScanCode;
    e.control_state = k.dwControlKeyState;
    e.character = static_cast<char16_t>(k.uChar.UnicodeChar);
    const KeyPress press = console_key_press(e);
    if (press == no_press) return;
    for (WORD i = 0; i < std::max<WORD>(k.wRepeatCount, 1); ++i) keys.push_back(press);
}

// Every input event waiting, without waiting: key presses to the queue, a
// size change to the renderer (and the last frame again at once, when
// asked: a key wait is going on).
void Console::take_events(bool repaint_now) {
    INPUT_RECORD records[64];
    for (;;) {
        DWORD waiting = 0;
        if (GetNumberOfConsoleInputEvents(in, &waiting) == 0 || waiting == 0) return;
        DWORD got = 0;
        if (ReadConsoleInputW(in, records, static_cast<DWORD>(std::size(records)), &got) == 0) return;
        bool resized = false;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType == KEY_EVENT) take_key_event(records[i].Event.KeyEvent);
            if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
        }
        if (!resized) continue;
        std::lock_guard<std::mutex> hold(out_lock);
        read_size();
        render_invalidate(state);
        if (repaint_now && have_last && screen_taken) send_locked(render_frame(state, last, caps));
    }
}

void Console::show(TextScreen& screen) {
    // A size change is taken before the frame, so that frames between key
    // waits (the spin's) are drawn for the new size; keys wait in `keys`.
    if (keys_are_events()) take_events(false);
    if (drawing()) {
        std::lock_guard<std::mutex> hold(out_lock);
        if (active) {
            std::string bytes;
            if (!screen_taken && screen.used) {
                screen_taken = true;
                if (!caps.cursor_style.empty()) state.shape_changed = true;
                bytes = caps.smcup + caps.clear;
                read_size();  // the alternate screen has the window's size
            }
            bytes += render_frame(state, screen, caps);
            send_locked(bytes);
            last = screen;
            last.pending_bells = 0;
            have_last = screen.used;
        }
    }
    screen.pending_bells = 0;
}

KeyRead Console::read_key(KeyPress& press, int timeout_ms) {
    const long long deadline = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
    for (;;) {
        if (keys_are_events()) {
            take_events(true);
            for (int b = breaks.exchange(0); b > 0; --b) keys.push_back(ctrl_break_key);
            for (int i = interrupts.exchange(0); i > 0; --i) keys.push_back(control_keys[3]);
            if (!keys.empty()) {
                press = keys.front();
                keys.pop_front();
                if (too_small()) {
                    // The board cannot be seen: the key does nothing but ring.
                    std::lock_guard<std::mutex> hold(out_lock);
                    send_locked(caps.bel);
                    continue;
                }
                ++keys_read;
                return KeyRead::key;
            }
        }
        int wait_ms = timeout_ms < 0 ? -1 : 0;
        if (timeout_ms > 0) wait_ms = static_cast<int>(std::max(0LL, deadline - now_ms()));
        if (wait_ms != 0 && key_wait_hook != nullptr) key_wait_hook(keys_read);
        if (!keys_are_events()) {
            const KeyRead r = piped->take(press, wait_ms);
            if (r == KeyRead::key) ++keys_read;
            return r;
        }
        {
            const HANDLE handles[2] = {in, wake};
            const DWORD r = WaitForMultipleObjects(2, handles, FALSE, wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms));
            if (r == WAIT_TIMEOUT) return KeyRead::none;
            if (r == WAIT_FAILED) Sleep(10);  // never a busy loop
        }
    }
}

void Console::give_back(bool clear) {
    {
        std::lock_guard<std::mutex> hold(out_lock);
        give_back_locked(have_last ? &last : nullptr, clear);
    }
    if (own_out) {
        CloseHandle(out);
        own_out = false;
    }
}

BOOL WINAPI on_control(DWORD event) { return windows_control_event(event) ? TRUE : FALSE; }

// The console's description: the built-in entry, with what terminfo cannot
// say: 24-bit colour, UTF-8 (sent as UTF-16), and the glyphs' widths left
// to be placed cell by cell (a console in an East Asian code page shows the
// box glyphs two columns wide).
TermCaps console_caps() {
    TermCaps c = terminfo_setup("windows-console", -1) ? term_caps_from_terminfo() : term_caps_builtin();
    c.truecolor = true;
    c.utf8 = true;
    c.narrow_glyphs = false;
    return c;
}

}  // namespace

bool windows_control_event(unsigned long event) {
    Console& c = the_console;
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && c.keys_are_events()) {
        (event == CTRL_C_EVENT ? c.interrupts : c.breaks).fetch_add(1);
        if (c.wake != nullptr) SetEvent(c.wake);
        return true;
    }
    c.give_back_from_outside();
    return false;
}

void windows_resize_console(int columns, int rows) {
    Console& c = the_console;
    const SHORT x = static_cast<SHORT>(columns), y = static_cast<SHORT>(rows);
    const SMALL_RECT window{0, 0, static_cast<SHORT>(x - 1), static_cast<SHORT>(y - 1)};
    // A window never larger than its buffer: the smaller one changes first.
    SetConsoleWindowInfo(c.out, TRUE, &window);
    SetConsoleScreenBufferSize(c.out, COORD{x, y});
    SetConsoleWindowInfo(c.out, TRUE, &window);
}

namespace {

void (*before_control_exit)() = nullptr;

DWORD WINAPI control_event_thread(void* event) {
    if (!windows_control_event(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event)))) {
        if (before_control_exit != nullptr) before_control_exit();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return 0;
}

}  // namespace

void windows_send_control_event(unsigned long event, void (*before_exit)()) {
    before_control_exit = before_exit;
    void* parameter = reinterpret_cast<void*>(static_cast<std::uintptr_t>(event));
    // Waited for, so that the game's key wait begins after the event (a key
    // it queued is then read by that wait, and an ending has happened).
    if (HANDLE thread = CreateThread(nullptr, 0, control_event_thread, parameter, 0, nullptr)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

std::string windows_console_state() {
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD in_mode = 0, out_mode = 0;
    CONSOLE_CURSOR_INFO cursor{};
    std::string state = "input mode ";
    state += is_console(in, in_mode) ? std::to_string(in_mode) : "none";
    state += ", output mode ";
    state += is_console(out, out_mode) ? std::to_string(out_mode) : "none";
    state += ", code pages " + std::to_string(GetConsoleCP()) + " " + std::to_string(GetConsoleOutputCP());
    if (GetConsoleCursorInfo(out, &cursor) != 0)
        state += ", cursor " + std::to_string(cursor.dwSize) + (cursor.bVisible ? " shown" : " hidden");
    for (const HANDLE h : {in, out})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return state;
}

void windows_send_frames_to_stdout() { frames_to_stdout = true; }

void windows_act_as_legacy_console() { legacy_console = true; }

void windows_on_key_wait(void (*hook)(long)) { key_wait_hook = hook; }

Terminal* windows_open(std::string& failure) {
    Console& c = the_console;
    failure.clear();
    const HANDLE std_in = GetStdHandle(STD_INPUT_HANDLE);
    c.std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD in_mode = 0, out_mode = 0;
    c.stdin_console = is_console(std_in, in_mode);
    c.stdout_console = is_console(c.std_out, out_mode);
    if (c.stdout_console) {
        c.out = c.std_out;
    } else {
        const HANDLE opened = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (is_console(opened, out_mode)) {
            c.out = opened;
            c.own_out = true;
        } else if (opened != INVALID_HANDLE_VALUE) {
            CloseHandle(opened);
        }
    }
    c.frames = c.out;
    if (frames_to_stdout && c.own_out) {
        // The test build's frames go to its standard output, which stands
        // for the console's.
        c.frames = c.std_out;
        c.stdout_console = true;
    }
    if (c.stdin_console) {
        c.in = std_in;
        c.saved_in_mode = in_mode;
    } else {
        c.piped = new RedirectedKeys;
        c.piped->handle = std_in;
        if (std_in == nullptr || std_in == INVALID_HANDLE_VALUE) c.piped->ended = true;
        else c.piped->start();
    }
    c.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    if (c.drawing()) {
        c.saved_out_mode = out_mode;
        c.have_cursor = GetConsoleCursorInfo(c.out, &c.saved_cursor) != 0;
        c.caps = console_caps();
        c.state = RenderState{};
        c.read_size();
        std::lock_guard<std::mutex> hold(c.out_lock);
        if (legacy_console || SetConsoleMode(c.out, run_output_mode) == 0) {
            SetConsoleMode(c.out, out_mode);
            if (c.own_out) CloseHandle(c.out);
            c.out = c.frames = INVALID_HANDLE_VALUE;
            c.own_out = false;
            // Refused where the game would be seen; headless where its
            // output goes elsewhere.
            if (c.stdout_console) {
                failure = "this console cannot take terminal sequences (it needs Windows 10 version 1511 or later, "
                          "with the legacy console off)";
                return nullptr;
            }
        } else {
            c.active = true;
        }
    }
    if (c.keys_are_events()) {
        std::lock_guard<std::mutex> hold(c.out_lock);
        c.input_taken = SetConsoleMode(c.in, run_input_mode) != 0;
    }
    // Ctrl+C and Ctrl+Break no longer end the process by themselves.
    SetConsoleCtrlHandler(on_control, TRUE);
    return &c;
}
