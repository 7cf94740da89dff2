// The game's spine: the start-up order, the endless turn loop, the wait for
// the space bar and the start of each turn.
#include <cstdint>

#include "console/console.h"
#include "game/game_state.h"

namespace {

// The steps of this stage that can fail, as a fatal report names them:
// the stage's segment and a fixed offset per step.
constexpr std::uint16_t stage = 0x0E10;
constexpr Here text_mode{stage, 0x002C};
constexpr Here forty_columns{stage, 0x002D};

}  // namespace

// Polls until the space bar; every other key is consumed and ignored.  The
// wait blocks in the kernel between polls.
void wait_for_space() {
    for (;;) {
        Text key = poll_key();
        if (key == " ") return;
        if (key.empty()) await_key();
    }
}

// The boxes and the wheel window as every turn starts: the stakes of the
// last turn blanked, the strip shown from its first entry.
void start_turn() {
    draw_bet_boxes();
    set_colours(15, 2, 1);
    game().position = 1;
    draw_window();
}

// The switch to 40 columns and the title go to the terminal as one frame:
// there is no wait between them, and the blank screen between is never seen.
void run_game() {
    {
        ScreenFrame frame;
        set_screen_mode(0, text_mode);
        set_width(40, forty_columns);
        show_title_screen();
    }
    wait_for_space();
    build_strip();
    draw_board();
    start_turn();
    for (;;) {
        enter_stakes();
        spin_wheel();
        settle_turn();
        move_cursor(24, 4);
        set_colours(11, 1, 1);
        put_text("      [Press Space Bar]         ", false);
        wait_for_space();
        reset_turn();
        start_turn();
    }
}
