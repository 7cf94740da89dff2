// The money-wheel game: its one record of game values (game_state.cpp) and
// its procedures, one file per stage (flow, wheel, screens, bets, spin,
// settlement).  The stages depend on the record, never on the flow.
#pragma once

#include <chrono>
#include <string_view>

// One wheel label as its two-character right-aligned text: " 1" ... "45".
struct Label {
    char text[2] = {' ', ' '};
    std::string_view view() const { return std::string_view(text, 2); }
    bool operator==(std::string_view t) const { return view() == t; }
};

constexpr int strip_length = 76;
constexpr int label_count = 6;

// The wheel strip as the game reads it, item by item: entries 1..76, the
// wheel's 53 slots and then its first 23 again (the last line holds more
// than the strip takes).
inline constexpr std::string_view strip_data[] = {
    " 20,1,2,1,5,2,1,10,1,2,5,1,2,1,45,1,2,1,5,2,1,10,1,2,1,20,1,2,1,5,2",
    " 1,10,1,2,5,1,2,1,45,2,1,2,10,1,2,1,5,1,2,1,2,1",
    " 20,1,2,1,5,2,1,10,1,2,5,1,2,1,45,1,2,1,5,2,1,10,1,2,1,20,1,2,1,5,2",
};

// Stakes are kept in asking order (45, 20, 10, 5, 2, 1); gains in the
// settlement's order (1, 2, 5, 10, 20, 45).
enum StakeIndex { stake_45, stake_20, stake_10, stake_5, stake_2, stake_1 };
enum GainIndex { gain_1, gain_2, gain_5, gain_10, gain_20, gain_45 };

struct GameState {
    Label strip[strip_length + 1];  // entries 1..76; entry 0 unused
    float position = 0;
    float stakes[label_count] = {};
    float spin_target = 0;
    float step_counter = 0;
    float gains[label_count] = {};
    float turn_result = 0;
    float running_total = 0;
};

// The record, for every stage.
GameState& game();
// The values of a turn (target, steps, result, gains) back to zero.
void reset_turn();

// flow
[[noreturn]] void run_game();
void wait_for_space();
void start_turn();

// wheel
void build_strip();
void draw_window();
// The label under the pointer: strip[position + 5], the winner when a spin stops.
const Label& label_under_pointer();

// screens
void show_title_screen();
void draw_board();
void draw_bet_boxes();

// bets
void enter_stakes();

// spin
void spin_wheel();
// The length of one pause unit of the spin; the test build shortens it.
void set_spin_pause_unit(std::chrono::nanoseconds unit);

// settlement
void settle_turn();
