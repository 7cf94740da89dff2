// The game's one record, living for the run, and the reset of its values
// at the end of each turn.
#include "game/game_state.h"

GameState& game() {
    static GameState state;
    return state;
}

void reset_turn() {
    GameState& g = game();
    g.spin_target = 0;
    g.step_counter = 0;
    g.turn_result = 0;
    for (float& gain : g.gains) gain = 0;
}
