// Renderer figures: the bytes sent to an xterm-256color terminal (40 x 25,
// no 24-bit colour) while the game draws its title screen and its first
// board, frame by frame as the console shows them, and the same screens
// repainted whole; the first board as one frame; then the time to build a
// frame.  Prints figures; no assertions.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/terminal.h"
#include "game/game_state.h"

namespace {

// A terminal that renders every show and counts what would be written.
class CountingTerminal final : public Terminal {
public:
    TermCaps caps;
    RenderState state;
    long bytes = 0;
    long writes = 0;

    void show(TextScreen& screen) override {
        const std::string out = render_frame(state, screen, caps);
        screen.pending_bells = 0;
        if (!out.empty()) {
            bytes += static_cast<long>(out.size());
            ++writes;
        }
    }
    KeyRead read_key(KeyPress&, int) override { return KeyRead::none; }
    bool output_is_terminal() const override { return true; }
    bool input_is_terminal() const override { return true; }
    void write_stdout(std::string_view) override {}
    void give_back(bool) override {}

    void start_counting() { bytes = writes = 0; }
};

// The bytes of one full repaint of the screen as it stands.
long repaint_bytes(const TermCaps& caps, const TextScreen& screen) {
    RenderState fresh;
    fresh.rows = 25;
    fresh.columns = 40;
    return static_cast<long>(render_frame(fresh, screen, caps).size());
}

// A terminal showing the title screen, counting from there.
void start_on_title(CountingTerminal& t, bool narrow_glyphs, bool truecolor) {
    t.caps = terminfo_setup("xterm-256color", 2) ? term_caps_from_terminfo() : term_caps_builtin();
    t.caps.narrow_glyphs = narrow_glyphs;
    t.caps.truecolor = truecolor;
    t.state.rows = 25;
    t.state.columns = 40;
    console_reset(&t);
    set_screen_mode(0);
    set_width(40);
    t.start_counting();
    show_title_screen();
}

// The first board after the title: the board, the bet boxes and the wheel
// window, each shown as it is drawn or all three as one frame.
void draw_first_board(bool one_frame) {
    std::optional<ScreenFrame> frame;
    if (one_frame) frame.emplace();
    build_strip();
    draw_board();
    draw_bet_boxes();
    draw_window();
}

void run(const char* title, bool narrow_glyphs, bool truecolor) {
    CountingTerminal t;
    start_on_title(t, narrow_glyphs, truecolor);
    const long title_bytes = t.bytes, title_writes = t.writes;
    const long title_repaint = repaint_bytes(t.caps, console().screen);

    t.start_counting();
    draw_first_board(false);
    const long board_bytes = t.bytes, board_writes = t.writes;
    const long board_repaint = repaint_bytes(t.caps, console().screen);

    std::printf("%s\n", title);
    std::printf("  title screen : %5ld bytes in %3ld writes (whole repaint %5ld bytes)\n",
                title_bytes, title_writes, title_repaint);
    std::printf("  first board  : %5ld bytes in %3ld writes (whole repaint %5ld bytes)\n",
                board_bytes, board_writes, board_repaint);

    // One spin step: the window redrawn at the next position.
    t.start_counting();
    game().position = game().position + 1;
    draw_window();
    std::printf("  spin step    : %5ld bytes in %3ld writes\n", t.bytes, t.writes);

    CountingTerminal one;
    start_on_title(one, narrow_glyphs, truecolor);
    one.start_counting();
    draw_first_board(true);
    std::printf("  first board as one frame : %5ld bytes in %3ld writes\n", one.bytes, one.writes);
}

// The time to build a frame: the whole board on a fresh terminal, and the
// change from the title to the first board.
void time_frames() {
    CountingTerminal t;
    start_on_title(t, true, false);
    const RenderState on_title = t.state;
    draw_first_board(true);
    const TextScreen board = console().screen;
    const int rounds = 2000;
    auto time = [&](const char* what, const RenderState& from) {
        long bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            RenderState st = from;
            bytes += static_cast<long>(render_frame(st, board, t.caps).size());
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.1f us per frame (%ld bytes)\n", what, us / rounds, bytes / rounds);
    };
    RenderState fresh;
    fresh.rows = 25;
    fresh.columns = 40;
    time("whole-board frame build (narrow glyphs)", fresh);
    time("title to first board frame build (narrow glyphs)", on_title);
}

}  // namespace

int main() {
    run("xterm-256color, cell after a non-ASCII glyph placed absolutely (the default):", false, false);
    run("xterm-256color, glyph width known to be one column:", true, false);
    run("xterm-256color with COLORTERM=truecolor, absolute placement:", false, true);
    time_frames();
    return 0;
}
