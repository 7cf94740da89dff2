// Settlement: each label's stake wins at the label's multiplier or is lost,
// the turn's result joins the running total, and the status line shows it.
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/number_text.h"
#include "console/numeric.h"
#include "game/game_state.h"

namespace {

// The steps of this stage that can fail, as a fatal report names them:
// the stage's segment and a fixed offset per step.
constexpr std::uint16_t stage = 0x0E60;
constexpr Here gain_won{stage, 0x0022};
constexpr Here gain_lost{stage, 0x0024};
constexpr Here gains_summed{stage, 0x0028};
constexpr Here result_stored{stage, 0x0029};
constexpr Here total_stored{stage, 0x002A};

struct Payout {
    std::string_view label;
    int stake;
    int gain;
    int multiplier;
};

constexpr Payout payouts[label_count] = {
    {" 1", stake_1, gain_1, 1},    {" 2", stake_2, gain_2, 2},    {" 5", stake_5, gain_5, 5},
    {"10", stake_10, gain_10, 10}, {"20", stake_20, gain_20, 20}, {"45", stake_45, gain_45, 45},
};

}  // namespace

void settle_turn() {
    GameState& g = game();
    const Label& w = label_under_pointer();

    // Three tests per label, each made in full; a negative stake matches none.
    for (const Payout& p : payouts) {
        float stake = g.stakes[p.stake];
        float& gain = g.gains[p.gain];
        if (w == p.label && stake > 0) gain = store_single(wide_mul(stake, p.multiplier, gain_won), gain_won);
        if (w == p.label && stake == 0) gain = 0;
        if (!(w == p.label) && stake > 0) gain = store_single(-static_cast<Wide>(stake), gain_lost);
    }

    Wide sum = g.gains[gain_1];
    for (int i = gain_2; i <= gain_45; ++i) sum = wide_add(sum, g.gains[i], gains_summed);
    g.turn_result = store_single(sum, result_stored);
    g.running_total = store_single(wide_add(g.running_total, g.turn_result, total_stored), total_stored);

    struct Status {
        int foreground;
        std::string_view text;
    };
    Status status = g.running_total == 0 ? Status{14, "Even   "}
                    : g.running_total < 0 ? Status{12, "Losing "}
                                          : Status{10, "Winning"};
    move_cursor(21, 12);
    set_colours(status.foreground, 1, 1);
    put_text(status.text, false);
    put_number(g.running_total, true);
}
