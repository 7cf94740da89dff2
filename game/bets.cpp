// Bet entry: one stake per label in the order 45, 20, 10, 5, 2, 1, each read
// as a reply, shown in its box when positive; a negative first stake quits.
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/line_input.h"
#include "console/number_reading.h"
#include "console/number_text.h"
#include "console/numeric.h"
#include "game/game_state.h"

namespace {

// The steps of this stage that can fail, as a fatal report names them:
// the stage's segment and a fixed offset per step.
constexpr std::uint16_t stage = 0x0E41;
constexpr Here read_stake{stage, 0x0027};
constexpr Here store_stake{stage, 0x0029};

struct BetPrompt {
    std::string_view prompt;
    int row, column;  // where the stake is shown
    int erase;        // blanks written over the prompt row afterwards
};

constexpr BetPrompt bet_prompts[label_count] = {
    {"[How much on 45] ", 6, 8, 20},  {"[How much on 20] ", 10, 8, 20},
    {"[How much on 10] ", 14, 8, 20}, {"[How much on 5] ", 6, 25, 20},
    {"[How much on 2] ", 10, 25, 20}, {"[How much on 1] ", 14, 25, 23},
};

}  // namespace

void enter_stakes() {
    GameState& g = game();
    move_cursor(24, 4);
    set_colours(12, 1, 1);
    put_text("Enter a negative number to quit ", false);

    for (int i = 0; i < label_count; ++i) {
        const BetPrompt& p = bet_prompts[i];
        move_cursor(17, 10);
        set_colours(15, 1, 1);
        Text reply = read_reply(p.prompt, read_stake);
        float& stake = g.stakes[i];
        stake = store_single(number_from_text(reply, store_stake), store_stake);
        if (i == stake_45 && stake < 0) end_program();
        if (stake > 0) {
            move_cursor(p.row, p.column);
            set_colours(14, 2, 1);
            put_number(stake, true);
        }
        if (i == stake_45) {
            // The quit hint goes in whatever colours are current now.
            move_cursor(24, 4);
            put_text(glyph_run(31, ' '), false);
        }
        move_cursor(17, 10);
        set_colours(15, 1, 1);
        put_text(glyph_run(p.erase, ' '), true);
    }

    move_cursor(17, 14);
    set_colours(11, 1, 1);
    put_text("GOOD LUCK!", true);
}
