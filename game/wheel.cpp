// The wheel strip (76 labels: the 53 slots, then slots 1..23 again) and the
// window of twelve slots on row 3, columns 2-3, 5-6, ..., 35-36.
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/number_reading.h"
#include "console/numeric.h"
#include "game/game_state.h"

namespace {

// The steps of this stage that can fail, as a fatal report names them:
// the stage's segment and a fixed offset per step.
constexpr std::uint16_t stage = 0x0E20;
constexpr Here strip_item_read{stage, 0x0021};
constexpr Here pointer_found{stage, 0x0031};
constexpr Here window_first{stage, 0x0038};

}  // namespace

// Reads the data lines item by item into entries 1..76; one-digit labels
// get a leading blank.
void build_strip() {
    GameState& g = game();
    int entry = 1;
    for (std::string_view line : strip_data) {
        std::size_t at = 0;
        while (entry <= strip_length && at <= line.size()) {
            std::size_t comma = line.find(',', at);
            if (comma == std::string_view::npos) comma = line.size();
            std::string_view item = line.substr(at, comma - at);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            Label& label = g.strip[entry++];
            if (number_from_text(item, strip_item_read) < 10) {
                label.text[0] = ' ';
                label.text[1] = item.empty() ? ' ' : item[0];
            } else {
                label.text[0] = item[0];
                label.text[1] = item[1];
            }
            at = comma + 1;
        }
    }
}

constexpr int pointer_offset = 5;  // the sixth slot of the window

const Label& label_under_pointer() {
    GameState& g = game();
    return g.strip[round_to_integer(wide_add(g.position, pointer_offset, pointer_found), pointer_found)];
}

// One frame for the twelve slots: a spin step reaches the terminal in one write.
void draw_window() {
    ScreenFrame frame;
    GameState& g = game();
    int first = round_to_integer(g.position, window_first);
    for (int k = 0; k <= 11; ++k) {
        move_cursor(3, 2 + 3 * k);
        put_text(g.strip[first + k].view(), false);
    }
}
