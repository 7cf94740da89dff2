// The spin: a random target, the window scrolled one slot per step with a
// pause that grows by ten units at every step, and the winning label.
#include <cstdint>
#include <thread>

#include "console/console.h"
#include "console/numeric.h"
#include "game/game_state.h"

namespace {

// The steps of this stage that can fail, as a fatal report names them:
// the stage's segment and a fixed offset per step.
constexpr std::uint16_t stage = 0x0E50;
constexpr Here target_drawn{stage, 0x001F};
constexpr Here counter_stepped{stage, 0x0022};
constexpr Here window_moved{stage, 0x0026};

constexpr int target_spread = 400;
constexpr int least_target = 200;
constexpr int counter_step = 10;

// 0.4 ms: the slowing is plain to see and the longest spin (18,300 units)
// takes about 7 s.
// Not in GameState: a setting of the build, set once at start-up, not a game value.
std::chrono::nanoseconds pause_unit = std::chrono::microseconds(400);

// The pause after a step: a sleep, not a busy count.
void pause(float units) {
    std::this_thread::sleep_for(pause_unit * static_cast<long>(units));
}

}  // namespace

void set_spin_pause_unit(std::chrono::nanoseconds unit) { pause_unit = unit; }

void spin_wheel() {
    GameState& g = game();
    set_colours(15, 2, 1);
    g.spin_target = store_single(
        floor_number(wide_mul(random_next(), target_spread, target_drawn)) + least_target, target_drawn);
    g.position = 1;
    for (;;) {
        g.step_counter = store_single(wide_add(g.step_counter, counter_step, counter_stepped), counter_stepped);
        draw_window();
        pause(g.step_counter);
        if (g.step_counter > g.spin_target) break;
        g.position = store_single(wide_add(g.position, 1, window_moved), window_moved);
    }
    move_cursor(17, 10);
    set_colours(12, 1, 1);
    put_text("Winning Number:", false);
    put_text(label_under_pointer().view(), true);
}
