// The game's screens, strip and window against fixtures drawn from the
// board's picture, and whole turns played on the model with scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/numeric.h"
#include "game/game_state.h"
#include "tests/support/fake_terminal.h"

namespace {

// The board's glyphs after draw_board, draw_bet_boxes and draw_window at
// position 1; box-drawing characters stand for their code page 437 codes.
const char* const board_picture[25] = {
    "                 ↓                      ",
    "┌───────────────────────────────────┐   ",
    "│20│ 1│ 2│ 1│ 5│ 2│ 1│10│ 1│ 2│ 5│ 1│   ",
    "├───────────────────────────────────┤   ",
    "│  ┌─────────┐       ┌─────────┐    │   ",
    "│  │45       │       │5        │    │   ",
    "│  └─────────┘       └─────────┘    │   ",
    "│                                   │   ",
    "│  ┌─────────┐       ┌─────────┐    │   ",
    "│  │20       │       │2        │    │   ",
    "│  └─────────┘       └─────────┘    │   ",
    "│                                   │   ",
    "│  ┌─────────┐       ┌─────────┐    │   ",
    "│  │10       │       │1        │    │   ",
    "│  └─────────┘       └─────────┘    │   ",
    "│                                   │   ",
    "│                                   │   ",
    "│       ┌────────────────┐          │   ",
    "│       │  Player Status │          │   ",
    "│       │────────────────│          │   ",
    "│       │                │          │   ",
    "│       └────────────────┘          │   ",
    "└───────────────────────────────────┘   ",
    "                                        ",
    "                                        ",
};

// UTF-8 picture row to code page 437 bytes.
std::string picture_row(const char* utf8) {
    // Codes above 127 are cast to char so that they compare equal to the glyph bytes that row()
    // collects, whatever the sign of char.
    struct Map {
        const char* u;
        char code;
    } maps[] = {{"↓", 25},       {"│", char(179)}, {"┤", char(180)}, {"┐", char(191)},
                {"└", char(192)}, {"├", char(195)}, {"─", char(196)}, {"┘", char(217)},
                {"┌", char(218)}, {"◘", 8}};
    std::string out;
    // The view is eaten from the front, one whole UTF-8 character at a time: the three bytes of
    // "↓" become the single byte 25. A row of 40 characters so comes out as 40 bytes.
    for (std::string_view s = utf8; !s.empty();) {
        bool mapped = false;
        for (const Map& m : maps) {
            std::string_view u = m.u;
            if (s.substr(0, u.size()) == u) {
                out += m.code;
                s.remove_prefix(u.size());
                mapped = true;
                break;
            }
        }
        // Anything not in the table is copied byte by byte, which is right for ASCII only. A new
        // box character in the picture needs an entry here, or its row grows past 40 bytes and
        // fails the size check in BoardCellForCell.
        if (!mapped) {
            out += s.front();
            s.remove_prefix(1);
        }
    }
    return out;
}

// The board's attributes, region by region, as the drawing steps colour them.
std::uint8_t board_attribute(int row, int column) {
    // Bounds are inclusive and count from 1, like the screen's rows and columns.
    auto in = [&](int r0, int r1, int c0, int c1) {
        return row >= r0 && row <= r1 && column >= c0 && column <= c1;
    };
    struct Box {
        int r, c;
    } boxes[] = {{5, 4}, {9, 4}, {13, 4}, {5, 22}, {9, 22}, {13, 22}};
    // Order matters from here on, since the first match wins. Columns 1, 4, ... 37 hold the
    // separators and fall through to the row 3 rule below; the pairs between them, 2-3 up to
    // 35-36, are the slots.
    if (row == 3 && column <= 36 && column % 3 != 1) return 0x2F;  // window slots
    for (const Box& b : boxes) {
        // The label's own cells. Labels in the left boxes take two columns, those in the right
        // boxes (5, 2, 1) one, so column 24 keeps the box's colour.
        if (in(b.r + 1, b.r + 1, b.c + 1, b.c + 2) && !(b.c == 22 && column == b.c + 2)) return 0x6B;
        if (in(b.r, b.r + 2, b.c, b.c + 10)) return 0x6C;
    }
    if (in(18, 22, 9, 26)) return 0x19;  // the status box
    // Row 3 is coloured as far as column 39, two columns beyond the frame's right side at 37, so
    // it needs a rule apart from the frame's.
    if (in(3, 3, 1, 39)) return 0x1A;
    if (in(2, 23, 1, 37)) return 0x1A;  // the frame and its inside
    return 0x1E;                        // cleared in yellow on blue
}

// Each test starts from a fresh console and a fresh GameState, because both are reached through
// global accessors and would otherwise carry over. With end_after_keys set, a script that runs out
// ends the game instead of leaving it waiting for a key.
struct Game : testing::Test {
    FakeTerminal fake;
    void SetUp() override {
        fake.end_after_keys = true;
        start_console(&fake);
        game() = GameState{};
        set_screen_mode(0);
        set_width(40);
    }
    // The string counts from 0 and the screen from 1, so column c is at index c - 1 in the substr
    // calls of the tests.
    std::string row(int r) {
        std::string t;
        for (int c = 1; c <= 40; ++c) t += static_cast<char>(console().screen.cell(r, c).glyph);
        return t;
    }
    // Runs the game on the scripted keys until it ends; returns the ending.
    ProgramEnding play() {
        try {
            run_game();
        } catch (const ProgramEnding& e) {
            return e;
        }
        // Reached only if run_game returns without throwing; the caller then gets a
        // value-initialised ending.
        return {};
    }
};

}  // namespace

// The strip has to be built before draw_window can show it, and the colours set just before that
// call are the ones the slots are expected in: 15 on 2 gives 0x2F.
TEST_F(Game, BoardCellForCell) {
    build_strip();
    draw_board();
    draw_bet_boxes();
    set_colours(15, 2, 1);
    game().position = 1;
    draw_window();
    for (int r = 1; r <= 25; ++r) {
        std::string expected = picture_row(board_picture[r - 1]);
        ASSERT_EQ(expected.size(), 40u) << "fixture row " << r;
        EXPECT_EQ(row(r), expected) << "row " << r;
        for (int c = 1; c <= 40; ++c)
            EXPECT_EQ(console().screen.cell(r, c).attribute, board_attribute(r, c))
                << "row " << r << " column " << c;
    }
    // The last slot ends in column 36, so the cursor is left on the column after it.
    EXPECT_EQ(console().screen.cursor_row, 3);
    EXPECT_EQ(console().screen.cursor_column, 37);
}

TEST_F(Game, StripAndWindow) {
    build_strip();
    struct Case {
        int position;
        std::string labels;
    } cases[] = {
        {1, "20 1 2 1 5 2 110 1 2 5 1"},
        {60, " 110 1 2 5 1 2 145 1 2 1"},
    };
    // The strip repeats after 53 entries: position 60 shows the same labels as position 7 would,
    // beginning " 1", "10". The entry pairs 68 and 15, and 76 and 23, checked below are also 53
    // apart.
    for (const Case& c : cases) {
        game().position = static_cast<float>(c.position);
        draw_window();
        std::string shown;
        for (int k = 0; k < 12; ++k) shown += row(3).substr(1 + 3 * k, 2);
        EXPECT_EQ(shown, c.labels) << "position " << c.position;
    }
    EXPECT_EQ(game().strip[68].view(), "45");
    EXPECT_EQ(game().strip[15].view(), "45");
    EXPECT_EQ(game().strip[76].view(), " 1");
    EXPECT_EQ(game().strip[23].view(), " 1");
    EXPECT_EQ(game().strip[26].view(), "20");
    EXPECT_EQ(game().strip[65].view(), " 1");
    // Indexed by the label itself, hence 46 places for labels up to 45. The expected counts add up
    // to the 53 entries of one round.
    int counts[46] = {};
    for (int i = 1; i <= 53; ++i) ++counts[std::stoi(std::string(game().strip[i].view()))];
    EXPECT_EQ(counts[1], 23);
    EXPECT_EQ(counts[2], 16);
    EXPECT_EQ(counts[5], 6);
    EXPECT_EQ(counts[10], 4);
    EXPECT_EQ(counts[20], 2);
    EXPECT_EQ(counts[45], 2);
}

TEST_F(Game, TitleBandsKeepTheirColours) {
    show_title_screen();
    struct Case {
        int row, column;
        std::uint8_t attribute;
    } cases[] = {
        {1, 1, 0x2D},  {9, 39, 0x2D},  {5, 40, 0x1F},   // green band, blue beyond it
        {11, 1, 0x1E}, {13, 1, 0x1E},                    // yellow notice and text
        {18, 9, 0x40}, {22, 29, 0x40}, {20, 30, 0x1F},  // the red contact block
        {24, 10, 0x1F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console().screen.cell(c.row, c.column).attribute, c.attribute)
            << c.row << "," << c.column;
    EXPECT_EQ(row(24).substr(9, 19), "[ Press Space Bar ]");
    EXPECT_EQ(row(13).substr(0, 34), "To let me know that you enjoy this");
    // Glyph 8 is a visible character in code page 437, so finding it shows that the banner was
    // drawn and not taken as a backspace.
    for (int r = 2; r <= 8; ++r) {
        EXPECT_EQ(console().screen.cell(r, 1).glyph, ' ');
        EXPECT_NE(row(r).find('\x08'), std::string::npos) << "banner row " << r;
    }
}

TEST_F(Game, LongStakeStaysRightOfItsBoxAfterRedraw) {
    draw_board();
    draw_bet_boxes();
    // Eight characters from column 8 fill columns 8 to 15: the 6 lands on the box's side in 14 and
    // the closing blank in 15, which the redraw does not reach.
    move_cursor(6, 8);
    set_colours(14, 2, 1);
    put_text(" 123456 ", true);  // reaches column 15, past the box's side in 14
    draw_bet_boxes();
    // The literal is split because a hex escape takes in every hex digit after it, and would
    // swallow the 45.
    EXPECT_EQ(row(6).substr(3, 11), "\xB3" "45       \xB3");
    EXPECT_EQ(console().screen.cell(6, 14).attribute, 0x6C);
    EXPECT_EQ(console().screen.cell(6, 15).glyph, ' ');  // the end blank stays, in its colours
    EXPECT_EQ(console().screen.cell(6, 15).attribute, 0x2E);
}

// With the seed 45296.25 the first spin's target is 548: 55 steps, winner entry 60.
TEST_F(Game, TurnsSettleAgainstTheGenerator) {
    random_seed(45296.25);
    fake.type(" ");                               // title
    // Stakes are asked in the order 45, 20, 10, 5, 2, 1, and a bare Enter stakes nothing: the four
    // in the middle pass over 20 to 2.
    fake.type("10\r\r\r\r\r5\r");                 // 10 on 45, 5 on 1
    fake.type(" ");                               // after the spin
    fake.type("-1\r");                            // quit
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    ProgramEnding e = play();
    EXPECT_EQ(e.reason, EndReason::none);
    GameState& g = game();
    // The draw is repeated on a local state, so the console's own generator is not disturbed.
    std::uint32_t state = 0x5EEE00;
    float r = random_next(state);
    int target = static_cast<int>(whole_to_integer(floor_number(Wide(r) * 400) + 200));
    EXPECT_EQ(target, 548);
    int steps = target / 10 + 1;
    std::string winner(g.strip[steps + 5].view());
    // A winning stake brings stake times label and a losing one is taken off. Entry 60 is " 1", so
    // the total is 5 * 1 - 10 = -5.
    float expected = winner == "45" ? 450.f - 5.f : winner == " 1" ? 5.f - 10.f : -15.f;
    EXPECT_EQ(g.running_total, expected);
    std::string status = expected > 0 ? "Winning 445 " : "Losing -";
    EXPECT_EQ(row(21).substr(11, status.size()), status);
}

// The space leaves the title. 1E39 is above the largest single, about 3.4E38, so the turn fails
// before any spin; the call site tells this overflow from the one at settlement.
TEST_F(Game, StakeTooLargeForASingleEndsAtTheStore) {
    fake.type(" 1E39\r");
    ProgramEnding e = play();
    EXPECT_EQ(e.reason, EndReason::fatal);
    EXPECT_EQ(e.error_number, error_overflow);
    EXPECT_EQ(console().call_site.segment, 0x0E41);
}

TEST_F(Game, OverflowAtSettlement) {
    random_seed(0.0);  // target 505: 51 steps, winner entry 56 = slot 3, " 2"
    // Four empty stakes, then 3E38 on 2. The stake itself still fits a single, but the payout of
    // 6E38 does not.
    fake.type(" \r\r\r\r3E38\r\r");
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    ProgramEnding e = play();
    EXPECT_EQ(e.reason, EndReason::fatal);
    EXPECT_EQ(e.error_number, error_overflow);
    EXPECT_EQ(console().call_site.segment, 0x0E60);
}

// A long run of turns with whole stakes: the winners and the running total
// agree with the generator and the payout rule computed here independently.
TEST_F(Game, SoakOfManyTurns) {
    constexpr int turns = 100000;
    // One round of the strip written out by hand, counted from 0, so that the check does not rest
    // on build_strip.
    const int wheel[53] = {20, 1, 2, 1, 5, 2, 1, 10, 1, 2, 5, 1, 2, 1, 45, 1, 2, 1, 5, 2, 1, 10, 1, 2, 1, 20, 1,
                           2,  1, 5, 2, 1, 10, 1, 2, 5, 1, 2, 1, 45, 2, 1, 2, 10, 1, 2, 1, 5, 1, 2, 1, 2, 1};
    const int labels[6] = {45, 20, 10, 5, 2, 1};
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    random_seed(30000.5);
    // Copied after seeding, so that the game and this model start from the same state.
    std::uint32_t state = console().random_state;
    long long total = 0;
    fake.type(" ");
    for (int t = 0; t < turns; ++t) {
        int stakes[6];
        for (int i = 0; i < 6; ++i) {
            // Turn 0 stakes 0, 3, 1, 4, 2, 0. A negative first stake would quit the game, as the
            // -1 after the loop does.
            stakes[i] = (t * 7 + i * 3) % 5;  // 0..4, the first never negative
            fake.type(std::to_string(stakes[i]) + "\r");
        }
        fake.type(" ");
        // The product may wrap at 32 bits without harm, since only the low 24 bits are kept.
        state = (state * 16598013u + 12820163u) & 0xFFFFFFu;
        // The state over 2^24 is the random fraction, so this is its floor times 400 in whole
        // numbers, giving 200 to 599. The product can pass 32 bits, hence long long.
        int target = static_cast<int>(static_cast<long long>(state) * 400 / 16777216) + 200;
        int steps = target / 10 + 1;
        // Strip entries count from 1, the array from 0: entry 60 is wheel[59 % 53], that is
        // wheel[6], a 1.
        int winner = wheel[(steps + 5 - 1) % 53];
        for (int i = 0; i < 6; ++i) {
            if (stakes[i] <= 0) continue;
            total += labels[i] == winner ? static_cast<long long>(stakes[i]) * winner : -stakes[i];
        }
    }
    fake.type("-1\r");
    ProgramEnding e = play();
    EXPECT_EQ(e.reason, EndReason::none);
    // Whole numbers up to 2^24 are exact in a float, so within that range the game's turn-by-turn
    // sum must match exactly, with no tolerance.
    EXPECT_EQ(game().running_total, static_cast<float>(total));
    // Equal states also show that the game draws once per turn, as the loop above does.
    EXPECT_EQ(console().random_state, state);
}
