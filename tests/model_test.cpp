// The cell model: placement, the pending line end, scrolling, tab_to,
// clearing, colours, the control bytes, and refused arguments.
#include <gtest/gtest.h>

#include <string>

#include "console/errors.h"
#include "console/text_screen.h"

namespace {

// A 40-column screen as the game has it after its switch.
TextScreen forty() {
    TextScreen s;
    set_width(s, 40);
    return s;
}

std::string row_text(const TextScreen& s, int row) {
    std::string t;
    for (int c = 1; c <= s.width; ++c) t += static_cast<char>(s.cell(row, c).glyph);
    return t;
}

struct Cursor {
    int row, column;
};

void expect_cursor(const TextScreen& s, Cursor c) {
    EXPECT_EQ(s.cursor_row, c.row);
    EXPECT_EQ(s.cursor_column, c.column);
}

int error_of(void (*op)(TextScreen&), TextScreen s) {
    try {
        op(s);
    } catch (const ProgramEnding& e) {
        return e.error_number;
    }
    return 0;
}

}  // namespace

TEST(Placement, ItemsLandWhereTheRulesPutThem) {
    struct Case {
        int start_column;
        int length;
        bool end_line;
        Cursor first;  // where the first byte lands
        Cursor after;
    } cases[] = {
        {1, 40, false, {5, 1}, {5, 41}},   // fills the row, line end pending
        {38, 5, false, {6, 1}, {6, 6}},    // does not fit: line end first
        {38, 3, false, {5, 38}, {5, 41}},  // fits exactly
        {1, 45, false, {5, 1}, {6, 6}},    // longer than a row from column 1: wraps
        {10, 0, false, {5, 10}, {5, 10}},  // the empty text changes nothing
        {10, 0, true, {5, 10}, {6, 1}},    // ... with line end it is one line end
        {41, 1, false, {6, 1}, {6, 2}},    // from a pending line end: room is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start_column << " length " << c.length);
        TextScreen s = forty();
        s.cursor_row = 5;
        s.cursor_column = c.start_column;
        put_text(s, std::string(static_cast<std::size_t>(c.length), 'x'), c.end_line);
        expect_cursor(s, c.after);
        if (c.length > 0) {
            EXPECT_EQ(s.cell(c.first.row, c.first.column).glyph, 'x');
        }
    }
}

TEST(PendingLineEnd, WaitsForTheNextGlyph) {
    TextScreen s = forty();
    put_text(s, std::string(40, 'a'), false);
    EXPECT_TRUE(line_end_pending(s));
    expect_cursor(s, {1, 41});
    put_char(s, 'b');
    EXPECT_EQ(s.cell(2, 1).glyph, 'b');
    expect_cursor(s, {2, 2});

    // A line end from column 41 moves down one row only.
    TextScreen t = forty();
    put_text(t, std::string(40, 'a'), false);
    line_end(t);
    expect_cursor(t, {2, 1});

    // move_cursor with the column absent keeps a pending line end.
    TextScreen u = forty();
    put_text(u, std::string(40, 'a'), false);
    move_cursor(u, 7, std::nullopt);
    expect_cursor(u, {7, 41});
}

TEST(Scrolling, LineEndOnRow24ScrollsTheViewportOnly) {
    TextScreen s = forty();
    set_colours(s, 14, 1, 1);
    move_cursor(s, 1, 1);
    put_text(s, "first", false);
    move_cursor(s, 2, 1);
    put_text(s, "second", false);
    move_cursor(s, 25, 1);
    put_text(s, "bottom", false);
    set_colours(s, 12, 4, 1);
    move_cursor(s, 24, 1);
    line_end(s);
    EXPECT_EQ(row_text(s, 1).substr(0, 6), "second");
    EXPECT_EQ(row_text(s, 24), std::string(40, ' '));
    EXPECT_EQ(s.cell(24, 1).attribute, 0x4C);
    EXPECT_EQ(row_text(s, 25).substr(0, 6), "bottom");
    expect_cursor(s, {24, 1});

    // Running past column 40 on row 25 wraps into the viewport's bottom.
    move_cursor(s, 25, 38);
    put_text(s, "abc", false);
    put_char(s, 'd');
    EXPECT_EQ(s.cell(24, 1).glyph, 'd');
    EXPECT_EQ(row_text(s, 25).substr(37), "abc");
    expect_cursor(s, {24, 2});
}

TEST(TabTo, TargetsAColumnModuloTheWidth) {
    struct Case {
        int from, target;
        Cursor after;
        int blanks;
    } cases[] = {
        {2, 37, {5, 37}, 35},  // glyph in column 1, then tab_to(37)
        {10, 10, {5, 10}, 0},  // already there: nothing written
        {20, 10, {6, 10}, 9},  // left of the cursor: line end, then 9 blanks
        {1, 0, {5, 1}, 0},     // 0 and 1 both target column 1
        {1, 1, {5, 1}, 0},
        {1, 45, {5, 5}, 4},    // 45 modulo 40
        {1, -7, {5, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.target);
        TextScreen s = forty();
        set_colours(s, 12, 6, 1);
        s.cursor_row = 5;
        s.cursor_column = c.from;
        tab_to(s, c.target);
        expect_cursor(s, c.after);
        int painted = 0;
        for (int r = 5; r <= 6; ++r)
            for (int col = 1; col <= 40; ++col) painted += s.cell(r, col).attribute == 0x6C;
        EXPECT_EQ(painted, c.blanks);  // the blanks are in the current colours
    }
}

TEST(Colours, AttributeFromColourPair) {
    struct Case {
        int fg, bg;
        std::uint8_t attribute;
    } cases[] = {
        {15, 1, 0x1F}, {9, 9, 0x19},  // background 9 shows as 1
        {31, 0, 0x8F},                // blinking bright white
        {7, 0, 0x07},  {12, 6, 0x6C},
    };
    for (const Case& c : cases) {
        TextScreen s = forty();
        set_colours(s, c.fg, c.bg, 1);
        EXPECT_EQ(s.attribute, c.attribute) << c.fg << " on " << c.bg;
    }
    TextScreen s = forty();
    set_colours(s, 14, std::nullopt, std::nullopt);
    EXPECT_EQ(s.colours.background, 0);
    EXPECT_EQ(s.attribute, 0x0E);
}

TEST(Clear, BlanksEveryCellInTheCurrentColoursAndHomes) {
    TextScreen s = forty();
    put_text(s, "something", false);
    set_colours(s, 15, 1, 1);
    clear_screen(s);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 40; ++c) ASSERT_EQ(s.cell(r, c), (ScreenCell{32, 0x1F}));
    expect_cursor(s, {1, 1});
}

TEST(Width, SwitchBlanksInGreyAndSameWidthChangesNothing) {
    TextScreen s;
    set_colours(s, 15, 1, 1);
    put_text(s, "abc", false);
    set_width(s, 40);
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.cell(1, 1), (ScreenCell{32, 0x07}));
    EXPECT_EQ(s.attribute, 0x1F);
    expect_cursor(s, {1, 1});
    put_text(s, "xy", false);
    set_width(s, 40);
    EXPECT_EQ(s.cell(1, 1).glyph, 'x');
    expect_cursor(s, {1, 3});
}

TEST(ControlBytes, ActAsCommands) {
    TextScreen s = forty();
    put_text(s, "a\x08", false);
    EXPECT_EQ(s.cell(1, 2).glyph, 8);  // byte 8 is the ◘ glyph
    put_text(s, "\x07", false);
    EXPECT_EQ(s.pending_bells, 1);
    expect_cursor(s, {1, 3});
    put_char(s, 9);  // tab: to column 9
    expect_cursor(s, {1, 9});
    put_char(s, 13);
    expect_cursor(s, {2, 1});
    put_char(s, 29);  // left from column 1 goes to the row above
    expect_cursor(s, {1, 40});
    put_char(s, 28);  // right from the last column goes to the next row
    expect_cursor(s, {2, 1});
    put_char(s, 30);
    put_char(s, 30);  // no row above the viewport top
    expect_cursor(s, {1, 1});
    s.cursor_row = 24;
    put_char(s, 31);  // no row below the viewport bottom
    expect_cursor(s, {24, 1});
    put_char(s, 11);
    expect_cursor(s, {1, 1});
}

TEST(RefusedArguments, EndWithIllegalFunctionCall) {
    using Op = void (*)(TextScreen&);
    Op refused[] = {
        [](TextScreen& s) { set_screen_mode(s, 1); },
        [](TextScreen& s) { set_width(s, 41); },
        [](TextScreen& s) { set_colours(s, 32, 0, 0); },
        [](TextScreen& s) { set_colours(s, 0, 16, 0); },
        [](TextScreen& s) { set_colours(s, 0, 0, -1); },
        [](TextScreen& s) { set_colours(s, std::nullopt, std::nullopt, std::nullopt); },
        [](TextScreen& s) { move_cursor(s, 0, 1); },
        [](TextScreen& s) { move_cursor(s, 26, 1); },
        [](TextScreen& s) { move_cursor(s, 1, 0); },
        [](TextScreen& s) { move_cursor(s, 1, 41); },
        [](TextScreen& s) {
            s.key_line_on = true;
            move_cursor(s, 25, 1);
        },
        [](TextScreen&) { glyph_text(256); },
        [](TextScreen&) { glyph_run(-1, 196); },
        [](TextScreen&) { join_text(std::string(32767, 'a'), "b"); },
    };
    for (Op op : refused) EXPECT_EQ(error_of(op, forty()), error_illegal_function_call);

    Op accepted[] = {
        [](TextScreen& s) { move_cursor(s, 25, 1); },
        [](TextScreen& s) { move_cursor(s, std::nullopt, 40); },
        [](TextScreen& s) { set_colours(s, 31, 15, 15); },
        [](TextScreen&) { EXPECT_EQ(glyph_run(0, 196), ""); },
        [](TextScreen&) { EXPECT_EQ(glyph_run(2, 196 + 256), "\xC4\xC4"); },
    };
    for (Op op : accepted) EXPECT_EQ(error_of(op, forty()), 0);
}

TEST(KeyLine, ShowsFieldNumbersOnRow25) {
    TextScreen s = forty();
    s.key_line_on = true;
    draw_key_line(s);
    EXPECT_EQ(row_text(s, 25), "1       2       3       4       5       ");
    clear_screen(s);  // a clear redraws it while it is on
    EXPECT_EQ(row_text(s, 25).substr(0, 9), "1       2");
}

TEST(Teletype, ReplacesGlyphsKeepsColoursAndFollowsLineEnds) {
    TextScreen s = forty();
    set_colours(s, 15, 1, 1);
    clear_screen(s);
    move_cursor(s, 18, 1);
    Teletype t = teletype_at_cursor(s);
    teletype_write(s, t, "\r\n");
    teletype_write(s, t, std::string(48, 'r'));
    teletype_write(s, t, "\r\n");
    EXPECT_EQ(row_text(s, 19), std::string(40, 'r'));
    EXPECT_EQ(row_text(s, 20).substr(0, 9), "rrrrrrrr ");
    EXPECT_EQ(s.cell(19, 1).attribute, 0x1F);
    expect_cursor(s, {21, 1});
    EXPECT_EQ(t.row, 21);
}
