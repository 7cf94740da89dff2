// The page's terminal: frames from the renderer go to the emulator in the
// page, the bytes it reports for typed keys go through the key decoder.
//
// The emulator is always 40 x 25, takes 24-bit colour and shows every glyph
// one column wide with the font the page ships, so there is no probe and no
// terminfo: the built-in xterm table is used.
//
// The browser has one thread, and the page draws and takes keys only while
// the game is not running.  Every wait therefore hands the thread back with
// Asyncify: the key wait suspends until the page has a key or the wait's
// time is up, and every sleep of the run (the spin's pauses, the pause
// before the report's key wait) suspends for its time.  A waiting page runs
// no code at all.  A stretch of frames with no wait in it (the start-up's,
// whose code runs for the first time and is compiled as it goes) yields to
// the browser for a moment before and after a frame once it has run for a
// slice's time, so that no one task keeps the page from drawing and taking
// keys.
//
// The page's side (web/marvon.js) keeps the typed bytes in Module.marvon_input,
// wakes a suspended key wait through Module.marvon_wake, and is told through
// Module.marvon_ended when the ending has given the terminal back.
#include "console/platform/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "console/platform/vt/key_decoder.h"
#include "console/platform/vt/renderer.h"

// One frame's bytes (UTF-8) to the emulator.
EM_JS(void, web_write, (const char* bytes, int length), {
    Module.marvon_write(HEAPU8.slice(bytes, bytes + length));
});

// Moves up to `room` typed bytes into `buffer`; returns how many.
EM_JS(int, web_take_input, (char* buffer, int room), {
    const input = Module.marvon_input;
    const n = Math.min(room, input.length);
    for (let i = 0; i < n; ++i) HEAPU8[buffer + i] = input[i];
    input.splice(0, n);
    return n;
});

// Suspends until the page has typed bytes or timeout_ms have passed
// (timeout_ms < 0: no limit).
EM_JS(void, web_wait_input, (int timeout_ms), {
    Asyncify.handleSleep(wakeUp => {
        if (Module.marvon_input.length > 0) {
            wakeUp();
            return;
        }
        let timer = null;
        const done = () => {
            if (timer !== null) clearTimeout(timer);
            Module.marvon_wake = null;
            wakeUp();
        };
        Module.marvon_wake = done;
        if (timeout_ms >= 0) timer = setTimeout(done, timeout_ms);
    });
});

// The run is over: the page offers a new one.
EM_JS(void, web_ended, (), {
    Module.marvon_ended();
});

namespace {


double now_ms() { return emscripten_get_now(); }

// How long the run goes on without yielding to the browser.
constexpr double slice_ms = 25;

class Web final : public Terminal {
public:
    TermCaps caps;
    RenderState state;
    TextScreen last{};
    bool have_last = false;
    KeyDecoder* decoder = nullptr;
    long long pending_since = -1;  // when an unfinished sequence began
    bool given_back = false;       // the ending has run: the run is over
    double slice_start = 0;        // when the run last had the thread back

    // The thread yielded to the browser for `ms` (0: for a moment).
    void yield_to_browser(int ms) {
        emscripten_sleep(static_cast<unsigned>(ms));
        slice_start = now_ms();
    }

    void send(const std::string& out) {
        if (!out.empty()) web_write(out.data(), static_cast<int>(out.size()));
    }

    // Moves the page's typed bytes into the decoder, as many as it has room for.
    void take_input() {
        char buffer[256];
        const int room = static_cast<int>(std::min(keys_room(decoder), sizeof buffer));
        const int n = web_take_input(buffer, room);
        if (n > 0) keys_feed(decoder, buffer, static_cast<std::size_t>(n));
    }

    void show(TextScreen& screen) override {
        if (now_ms() - slice_start >= slice_ms) yield_to_browser(0);
        send(render_frame(state, screen, caps));
        last = screen;
        last.pending_bells = 0;
        have_last = screen.used;
        screen.pending_bells = 0;
        if (now_ms() - slice_start >= slice_ms) yield_to_browser(0);
    }

    KeyRead read_key(KeyPress& out, int timeout_ms) override {
        const double deadline = now_ms() + std::max(timeout_ms, 0);
        for (;;) {
            take_input();
            int wait_ms = -1;  // no limit
            if (timeout_ms >= 0) wait_ms = static_cast<int>(std::max(0.0, deadline - now_ms()));
            const long long now = static_cast<long long>(now_ms());
            const DecodeResult result = keys_decode_in_time(decoder, out, pending_since, now, wait_ms);
            if (result == DecodeResult::key) return KeyRead::key;
            // The page asks the emulator nothing: typed bytes in an answer's
            // shape are dropped.
            if (result == DecodeResult::report) continue;
            if (wait_ms == 0) return KeyRead::none;  // out of time, or no wait asked
            web_wait_input(wait_ms);
            slice_start = now_ms();
        }
    }

    bool output_is_terminal() const override { return true; }
    bool input_is_terminal() const override { return true; }

    // Standard output is never redirected in the page; the text goes to the
    // screen as it would on a terminal.
    void write_stdout(std::string_view bytes) override { send(std::string(bytes)); }

    // The ending gives the terminal back: the run is over.
    void give_back(bool clear) override {
        if (given_back) return;
        given_back = true;
        send(render_lower(state, have_last ? &last : nullptr, caps, clear));
        web_ended();
    }
};

Web the_web;

}  // namespace

// The one thread sleeps by yielding to the page for the time
// asked: std::this_thread::sleep_for ends here.
extern "C" int nanosleep(const timespec* duration, timespec* left) {
    const double ms = static_cast<double>(duration->tv_sec) * 1e3 + static_cast<double>(duration->tv_nsec) / 1e6;
    the_web.yield_to_browser(static_cast<int>(ms));
    if (left != nullptr) *left = timespec{};
    return 0;
}

Terminal* web_terminal() {
    Web& w = the_web;
    w.caps = term_caps_builtin();
    w.caps.truecolor = true;
    w.caps.utf8 = true;
    w.caps.narrow_glyphs = true;
    w.state = RenderState{};
    w.state.rows = screen_rows;
    w.state.columns = min_terminal_columns;
    w.decoder = keys_decoder_new(false);
    // The module's own setting up ends here; the game's begins in a task
    // of its own.
    w.yield_to_browser(0);
    return &w;
}
