// The title screen, the static board and the six bet boxes, drawn item by
// item in a fixed order: every cell's glyph and colour follows from the
// cursor and colour side effects of each operation.
#include <string_view>

#include "console/console.h"
#include "game/game_state.h"

namespace {

// These are code page 437 codes, passed to glyph_text and glyph_run as numbers instead of being
// written as characters in the source.
constexpr int pointer = 25, bar = 179, right_tee = 180, top_right = 191, bottom_left = 192,
              left_tee = 195, dash = 196, bottom_right = 217, top_left = 218;

// The banner's block letters; '#' is ink (glyph 8).
constexpr std::string_view banner[7] = {
    "  #   #  ###  ####  #   #  ###  #   #  ",
    "  ## ## #   # #   # #   # #   # ##  #  ",
    "  # # # #   # #   # #   # #   # ##  #  ",
    "  # # # ##### ####  #   # #   # # # #  ",
    "  #   # #   # # #   #   # #   # #  ##  ",
    "  #   # #   # #  #   # #  #   # #  ##  ",
    "  #   # #   # #   #   #    ###  #   #  ",
};

constexpr std::string_view notice = "A Money Wheel Game";
constexpr std::string_view contact[3] = {
    "   MARVON Workshop   ",
    "  Box 45, Wheel Lane ",
    "  Lucky Town, LT 0001",
};

// A banner row is 39 characters, the same width as the blank runs drawn above and below it, so a
// changed letter must keep that length or the band gets a ragged edge.
void banner_row(std::string_view row) {
    Text line;
    for (char c : row) line += c == '#' ? '\x08' : ' ';
    put_text(line, true);
}

// A frame line of three pieces, one item each; only the last ends the line.
void frame_line(int left, int run, int right) {
    // The piece covers run + 2 columns: a run of 35 from column 1 puts the right glyph in column
    // 37, the column draw_board tabs to for its side bars.
    put_text(glyph_text(left), false);
    put_text(glyph_run(run, dash), false);
    put_text(glyph_text(right), true);
}

}  // namespace

void show_title_screen() {
    ScreenFrame frame;
    set_colours(15, 1, 1);
    clear_screen();

    set_colours(13, 2, 1);
    put_text(glyph_run(39, ' '), true);
    for (std::string_view row : banner) banner_row(row);
    put_text(glyph_run(39, ' '), true);

    set_colours(14, 1, 1);
    move_cursor(11, 1);
    put_text(notice, true);
    put_text("", true);
    put_text("To let me know that you enjoy this", true);
    put_text("program, please send any comments", true);
    put_text("and a contribution of $5.00 to help", true);
    put_text("in the development of more programs.", true);
    put_text("", true);

    set_colours(0, 4, 1);
    move_cursor(18, 9);
    put_text(glyph_run(21, ' '), true);
    for (std::string_view line : contact) {
        // Only the column is set; the row follows from the line end of the previous put_text. The
        // panel therefore fills rows 18 to 22, columns 9 to 29.
        move_cursor(std::nullopt, 9);
        put_text(line, true);
    }
    move_cursor(std::nullopt, 9);
    put_text(glyph_run(21, ' '), true);

    move_cursor(24, 10);
    set_colours(15, 1, 1);
    put_text("[ Press Space Bar ]", false);
}

void draw_board() {
    ScreenFrame frame;
    set_colours(14, 1, 1);
    clear_screen();
    // Column 18 lies over the sixth window slot (2 + 3 * 5 = 17, so columns 17-18), the slot
    // label_under_pointer reads; moving one means moving the other.
    move_cursor(1, 18);
    put_text(glyph_text(pointer), true);

    move_cursor(2, 1);
    set_colours(10, 1, 1);
    frame_line(top_left, 35, top_right);

    set_colours(10, 1, 1);
    // Thirteen bars three columns apart land in columns 1, 4, ..., 37 and leave the twelve
    // two-column gaps that draw_window fills. No item ends the line, so the cursor must be placed
    // again for row 4.
    Text separator = join_text(glyph_text(bar), "  ");
    for (int i = 0; i < 13; ++i) put_text(separator, false);

    set_colours(10, 1, 1);
    move_cursor(4, 1);
    frame_line(left_tee, 35, right_tee);
    for (int i = 0; i < 18; ++i) {
        put_text(glyph_text(bar), false);
        tab_to(37);
        put_text(glyph_text(bar), true);
    }
    frame_line(bottom_left, 35, bottom_right);

    set_colours(9, 1, 1);
    // The status frame spans rows 18 to 22 and columns 9 to 26. Row 21 stays empty here because
    // settle_turn writes the result there.
    move_cursor(18, 9);
    frame_line(top_left, 16, top_right);
    for (int i = 0; i < 3; ++i) {
        move_cursor(std::nullopt, 9);
        put_text(glyph_text(bar), false);
        tab_to(26);
        put_text(glyph_text(bar), true);
    }
    move_cursor(22, 9);
    frame_line(bottom_left, 16, bottom_right);

    move_cursor(19, 12);
    set_colours(9, 1, 1);
    put_text("Player Status", true);
    move_cursor(20, 10);
    put_text(glyph_run(16, dash), true);
}

void draw_bet_boxes() {
    struct Box {
        int row, column;
        std::string_view label;
    };
    // Each corner is tied to the stake position in bet_prompts: one row up, and four columns left
    // for two-digit labels or three for one-digit ones.
    constexpr Box boxes[label_count] = {
        {5, 4, "45"}, {9, 4, "20"}, {13, 4, "10"}, {5, 22, "5"}, {9, 22, "2"}, {13, 22, "1"},
    };
    ScreenFrame frame;
    set_colours(12, 6, 1);
    for (const Box& b : boxes) {
        move_cursor(b.row, b.column);
        frame_line(top_left, 9, top_right);
        move_cursor(b.row + 1, b.column);
        put_text(glyph_text(bar), false);
        tab_to(b.column + 10);
        put_text(glyph_text(bar), true);
        move_cursor(b.row + 2, b.column);
        frame_line(bottom_left, 9, bottom_right);
    }
    // The labels come after the frames, since the tab across a box's middle row also clears the
    // last turn's stake.
    set_colours(11, 6, 1);
    for (const Box& b : boxes) {
        move_cursor(b.row + 1, b.column + 1);
        put_text(b.label, true);
    }
}
