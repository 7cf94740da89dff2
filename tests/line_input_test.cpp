// The reply editor driven by key scripts: read_reply on a fresh 40-column
// console whose terminal is a FakeTerminal.  The prompt of the first stake
// is written at row 17, column 10 and ends in column 26, so replies start in
// column 27 and the 14th character reaches column 40, as in the game.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/line_input.h"
#include "tests/support/fake_terminal.h"

namespace {

constexpr std::string_view prompt_45 = "[How much on 45] ";
constexpr std::uint8_t reply_attribute = 0x1F;  // bright white on blue

// Special keys by scan code.
constexpr KeyPress home{0, 71}, up{0, 72}, left{0, 75}, right{0, 77}, end_key{0, 79},
    ins{0, 82}, del{0, 83}, ctrl_left{0, 115}, ctrl_right{0, 116}, f1{0, 59};

// One step of a key script: plain characters or one special key.
struct Keys {
    Keys(const char* typed) : chars(typed) {}
    Keys(KeyPress special_key) : key(special_key), special(true) {}
    std::string chars;
    KeyPress key{};
    bool special = false;
};
using Script = std::vector<Keys>;

constexpr char backspace[] = "\b", tab[] = "\t", esc[] = "\x1b", enter[] = "\r";

// Where a reply ended: with its item, or with one of the endings.
struct Outcome {
    Text text;
    EndReason reason = EndReason::none;
    int error = 0;
};

// A player who types each key only after the cursor is shown: nothing is
// ever waiting when the editor looks, and every wait is recorded.
class OneKeyAtATime : public FakeTerminal {
public:
    struct Wait {
        CursorShape shape;
        int row, column;
    };
    std::vector<Wait> waits;

    KeyRead read_key(KeyPress& out, int timeout_ms) override {
        if (timeout_ms == 0) return KeyRead::none;
        const TextScreen& s = console().screen;
        waits.push_back({last_cursor, s.cursor_row, s.cursor_column});
        return FakeTerminal::read_key(out, timeout_ms);
    }
};

class LineInput : public ::testing::Test {
protected:
    void SetUp() override { start_on(fake); }

    void start_on(FakeTerminal& terminal) {
        terminal.end_after_keys = true;
        console_reset(&terminal);
        TextScreen& s = screen();
        set_width(s, 40);
        set_colours(s, 15, 1, 1);
        clear_screen(s);
        move_cursor(s, 17, 10);
    }

    static TextScreen& screen() { return console().screen; }

    static void script(FakeTerminal& terminal, const Script& keys) {
        for (const Keys& k : keys) {
            if (k.special) terminal.keys.push_back(k.key);
            else terminal.type(k.chars);
        }
    }

    static Outcome run(std::string_view prompt = prompt_45) {
        try {
            return {read_reply(prompt)};
        } catch (const ProgramEnding& e) {
            return {Text(), e.reason, e.error_number};
        }
    }

    // The glyphs of one row from column `from` to `to`.
    static std::string glyphs(int row, int from, int to) {
        std::string out;
        for (int c = from; c <= to; ++c) out += static_cast<char>(screen().cell(row, c).glyph);
        return out;
    }

    static void expect_cursor(int row, int column) {
        EXPECT_EQ(screen().cursor_row, row);
        EXPECT_EQ(screen().cursor_column, column);
    }

    FakeTerminal fake;
};

// ---- Editing actions: each script is run twice on fresh consoles, once
// ---- without Enter (the input then ends and the screen holds the reply as
// ---- edited) and once with Enter (giving the returned item).

struct EditCase {
    const char* name;
    Script keys;
    Text item;
    int cursor_column;  // on row 17 while the reply is edited
    std::string cells;  // row 17, columns 27 to 40
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditingActions : public LineInput, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditingActions, ScreenCursorAndItem) {
    const EditCase& c = GetParam();
    script(fake, c.keys);
    Outcome edited = run();
    EXPECT_EQ(edited.reason, EndReason::fatal);
    EXPECT_EQ(edited.error, error_input_past_end);
    expect_cursor(17, c.cursor_column);
    EXPECT_EQ(glyphs(17, 27, 40), c.cells + std::string(14 - c.cells.size(), ' '));
    EXPECT_EQ(screen().cursor_shape, CursorShape::hidden);

    FakeTerminal again;
    start_on(again);
    script(again, c.keys);
    script(again, {enter});
    Outcome done = run();
    EXPECT_EQ(done.reason, EndReason::none);
    EXPECT_EQ(done.text, c.item);
}

const EditCase edit_cases[] = {
    {"Plain", {"123"}, "123", 30, "123"},
    {"BackspaceAtEnd", {"123", backspace}, "12", 29, "12"},
    {"BackspaceAtZeroDeletesUnderCursor", {"123", home, backspace}, "23", 27, "23"},
    {"BackspaceKeepsInsertMode", {"123", left, ins, backspace, "x"}, "1x3", 29, "1x3"},
    {"BackspaceOnEmpty", {backspace, backspace}, "", 27, ""},
    {"OverwriteInMiddle", {"123", left, left, "x"}, "1x3", 29, "1x3"},
    {"InsertInMiddle", {"15", left, ins, "234"}, "12345", 31, "12345"},
    {"HomeEndsInsertMode", {ins, "12", home, "9"}, "92", 28, "92"},
    {"BellKeyKeepsInsertMode", {"ab", left, ins, up, "x"}, "axb", 29, "axb"},
    {"EndThenType", {"ab", home, end_key, "c"}, "abc", 30, "abc"},
    {"DelUnderCursor", {"123", home, del}, "23", 27, "23"},
    {"DelAtEndDoesNothing", {"123", del}, "123", 30, "123"},
    {"CtrlEDeletesToEnd", {"12345", left, left, "\x05"}, "123", 30, "123"},
    {"EscClearsReply", {"12345", esc}, "", 27, ""},
    {"CtrlUClearsReply", {"12345", left, "\x15"}, "", 27, ""},
    {"RightAtEndAddsBlank", {"12", right}, "12", 30, "12"},
    {"RightInMiddleMoves", {"123", home, right, "x"}, "1x3", 29, "1x3"},
    {"LeftAtZero", {"1", left, left, "2"}, "2", 28, "2"},
    {"TabFromThree", {"abc", tab}, "abc", 35, "abc"},
    {"TabOverwrites", {"12345678", home, right, right, right, tab}, "123", 35, "123"},
    {"TabInserts", {"12345678", home, right, right, right, ins, tab}, "123     45678", 35,
     "123     45678"},
    {"PreviousWord", {"abc  def", "\x02"}, "abc  def", 32, "abc  def"},
    {"PreviousWordTwice", {"abc  def", ctrl_left, ctrl_left}, "abc  def", 27, "abc  def"},
    {"NextWord", {"abc-.def", home, "\x06"}, "abc-.def", 32, "abc-.def"},
    {"NextWordToEnd", {"abc", home, ctrl_right}, "abc", 30, "abc"},
    {"WordsAreAsciiLettersAndDigits", {"a_b\xe9" "c", home, ctrl_right, ctrl_right}, "a_b\xe9" "c",
     31, "a_b\xe9" "c"},
    {"CtrlJDoesNothing", {"1\n2"}, "12", 29, "12"},
    {"KeyLineKeepsReply", {"1\x14" "2"}, "12", 29, "12"},
    {"DroppedAndFunctionKeys", {"1\xfd", f1, "2"}, "12", 29, "12"},
    {"ControlCharactersAsGlyphs", {"\x01\x19\x1a"}, "\x01\x19\x1a", 30, "\x01\x19\x1a"},
    {"BlanksAroundItem", {"  12  "}, "12", 33, "  12"},
    {"QuotedKeepsComma", {"\"5,5\""}, "5,5", 32, "\"5,5\""},
    {"OpenQuote", {"\"ab, c"}, "ab, c", 33, "\"ab, c"},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditingActions, ::testing::ValuesIn(edit_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The item.

TEST(ReplyItem, QuotingAndCommas) {
    struct Case {
        std::string_view text;
        Text item;
        bool accepted;
    };
    const Case cases[] = {
        {"", "", true},
        {"   ", "", true},
        {"  12  ", "12", true},
        {" \t\n x", "x", true},
        {"12\t", "12\t", true},  // only code 32 is dropped at the end
        {"a\"b", "a\"b", true},
        {"\"5,5\"", "5,5", true},
        {"\"ab", "ab", true},
        {"\"ab\"  ", "ab", true},
        {"\"\"", "", true},
        {"5,5", "5", false},
        {",", "", false},
        {"\"ab\"c", "ab", false},
        {"\"a\",b", "a", false},
    };
    for (const Case& c : cases) {
        auto [item, accepted] = reply_item(c.text);
        EXPECT_EQ(item, c.item) << '"' << c.text << '"';
        EXPECT_EQ(accepted, c.accepted) << '"' << c.text << '"';
    }
}

// ---- The prompt and the line end.

TEST_F(LineInput, PromptHasNoPlacementStep) {
    move_cursor(screen(), 17, 35);
    fake.type("7\r");
    EXPECT_EQ(run("abcdefgh").text, "7");
    EXPECT_EQ(glyphs(17, 35, 40), "abcdef");
    EXPECT_EQ(glyphs(18, 1, 3), "gh7");
    expect_cursor(19, 1);
}

TEST_F(LineInput, PromptEndingInLastColumnStartsReplyOnNextRow) {
    OneKeyAtATime slow;
    start_on(slow);
    move_cursor(screen(), 17, 24);
    slow.type("\r");
    EXPECT_EQ(run().text, "");
    EXPECT_EQ(glyphs(17, 24, 40), prompt_45);
    // The cursor awaits the first key on the blank that starts the reply.
    ASSERT_EQ(slow.waits.size(), 1u);
    EXPECT_EQ(slow.waits[0].row, 18);
    EXPECT_EQ(slow.waits[0].column, 1);
    EXPECT_EQ(screen().cell(18, 1), (ScreenCell{' ', reply_attribute}));
    expect_cursor(19, 1);  // the line end starts from the reply's row
}

// Enter first brings the screen up to date as End would: a reply whose end
// reached the last column gets its blank on the next row, though the cursor
// stood on the first row.
TEST_F(LineInput, EnterInTheMiddleUpdatesTheScreenAsEnd) {
    screen().cell(18, 1) = ScreenCell{179, 0x1E};
    fake.type("1234567890123");
    script(fake, {home, ins, "x", enter});
    EXPECT_EQ(run().text, "x1234567890123");
    EXPECT_EQ(glyphs(17, 27, 40), "x1234567890123");
    EXPECT_EQ(screen().cell(18, 1), (ScreenCell{' ', reply_attribute}));
    expect_cursor(18, 1);
}

TEST_F(LineInput, EnterAfterHomeEndsLineFromFirstRow) {
    fake.type("12345678901234567890");
    script(fake, {home, enter});
    EXPECT_EQ(run().text, "12345678901234567890");
    expect_cursor(18, 1);
}

TEST_F(LineInput, RefusedReplyRedoesFromStart) {
    fake.type("5,5\r7\r");
    EXPECT_EQ(run().text, "7");
    EXPECT_EQ(glyphs(17, 10, 29), "[How much on 45] 5,5");
    EXPECT_EQ(glyphs(18, 1, 40), std::string(40, ' '));
    EXPECT_EQ(glyphs(19, 1, 16), "Redo from start ");
    EXPECT_EQ(glyphs(20, 1, 18), "[How much on 45] 7");
    expect_cursor(21, 1);
}

// ---- Wrapping at the right edge and scrolling at row 24.

TEST_F(LineInput, ReplyReachingLastColumnMovesCursorAtOnce) {
    screen().cell(18, 1) = ScreenCell{179, 0x1E};  // the frame's left side
    fake.type("12345678901234");
    run();
    EXPECT_EQ(glyphs(17, 27, 40), "12345678901234");
    expect_cursor(18, 1);
    EXPECT_EQ(screen().cell(18, 1), (ScreenCell{' ', reply_attribute}));
}

TEST_F(LineInput, FifteenthCharacterAndBackspaceAcrossTheEdge) {
    fake.type("123456789012345");
    run();
    EXPECT_EQ(screen().cell(18, 1).glyph, '5');
    expect_cursor(18, 2);

    FakeTerminal again;
    start_on(again);
    again.type("123456789012345\b\b");
    run();
    expect_cursor(17, 40);
    EXPECT_EQ(glyphs(17, 27, 40), "1234567890123 ");
    EXPECT_EQ(screen().cell(18, 1).glyph, ' ');
}

TEST_F(LineInput, LeftAndRightAcrossTheEdge) {
    fake.type("123456789012345");
    script(fake, {left, left, left, right, right});
    run();
    expect_cursor(18, 1);
    EXPECT_EQ(screen().cell(18, 1).glyph, '5');
}

TEST_F(LineInput, WrapOnRow24Scrolls) {
    screen().cell(1, 1).glyph = 'A';
    screen().cell(2, 1).glyph = 'B';
    move_cursor(screen(), 24, 10);
    fake.type("12345678901234");
    run();
    EXPECT_EQ(screen().cell(1, 1).glyph, 'B');
    EXPECT_EQ(glyphs(23, 10, 40), "[How much on 45] 12345678901234");
    EXPECT_EQ(glyphs(24, 1, 40), std::string(40, ' '));
    expect_cursor(24, 1);

    FakeTerminal again;
    start_on(again);
    move_cursor(screen(), 24, 10);
    again.type("12345678901234");
    script(again, {home, "x", enter});
    EXPECT_EQ(run().text, "x2345678901234");
    EXPECT_EQ(glyphs(23, 27, 27), "x");
    expect_cursor(24, 1);  // the line end from row 23 lands on row 24
}

// ---- Groups of typed-ahead characters and the 255-byte limit.

// Typed at once, characters come in groups of 16: 15 groups fit, the 16th
// would make 256 bytes and is refused whole.  Typed one key at a time, the
// reply stops at 255; overwriting at the limit still fits, inserting does
// not.  Each refusal rings once.
TEST_F(LineInput, RepliesStopAt255Bytes) {
    struct Case {
        const char* what;
        bool one_key_at_a_time;
        std::string typed;
        Script keys;
        std::string item;
    };
    const Case cases[] = {
        {"typed at once, the group that does not fit is refused whole", false,
         std::string(256, '1'), {enter}, std::string(240, '1')},
        {"one key at a time stops at 255", true, std::string(256, '1'), {enter},
         std::string(255, '1')},
        {"overwriting at the limit still fits, the inserted 3 does not", true,
         std::string(255, '1'), {home, "22", ins, "3", enter}, "22" + std::string(253, '1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTerminal at_once;
        OneKeyAtATime slow;
        FakeTerminal& t = c.one_key_at_a_time ? slow : at_once;
        start_on(t);
        t.type(c.typed);
        script(t, c.keys);
        EXPECT_EQ(run().text, c.item);
        EXPECT_EQ(t.bells, 1);
    }
}

TEST_F(LineInput, OneScreenUpdatePerGroup) {
    fake.type("1\r");
    run();
    int shows_for_one = fake.shows;

    FakeTerminal sixteen;
    start_on(sixteen);
    sixteen.type("1234567890123456\r");
    EXPECT_EQ(run().text, "1234567890123456");
    EXPECT_EQ(sixteen.shows, shows_for_one);

    FakeTerminal seventeen;
    start_on(seventeen);
    seventeen.type("12345678901234567\r");
    run();
    EXPECT_EQ(seventeen.shows, shows_for_one + 1);
}

// ---- The cursor shape while a key is awaited.

TEST_F(LineInput, CursorShownOnlyWhileAwaitingAKey) {
    OneKeyAtATime slow;
    start_on(slow);
    script(slow, {"1", ins, "2", home, enter});
    EXPECT_EQ(run().text, "12");
    ASSERT_EQ(slow.waits.size(), 5u);
    const CursorShape expected[] = {CursorShape::underline, CursorShape::underline,
                                    CursorShape::block, CursorShape::block,
                                    CursorShape::underline};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(slow.waits[i].shape, expected[i]) << "wait " << i;
    // Each character is on the screen before the next key is taken.
    EXPECT_EQ(slow.waits[1].column, 28);
    EXPECT_EQ(slow.waits[3].column, 29);
    EXPECT_EQ(slow.waits[4].column, 27);
    EXPECT_EQ(slow.last_cursor, CursorShape::hidden);
    EXPECT_EQ(screen().cursor_shape, CursorShape::hidden);
}

// Insert mode after one editing key, as the cursor shape of the next wait
// shows it: the keys of the first eleven actions switch it off, the others
// keep it.
TEST_F(LineInput, InsertModeAfterEditingKeys) {
    struct Case {
        Keys key;
        CursorShape next;
    };
    const Case cases[] = {
        {ctrl_left, CursorShape::underline}, {"\x05", CursorShape::underline},
        {ctrl_right, CursorShape::underline}, {"\n", CursorShape::underline},
        {home, CursorShape::underline},      {end_key, CursorShape::underline},
        {esc, CursorShape::underline},       {right, CursorShape::underline},
        {left, CursorShape::underline},      {backspace, CursorShape::block},
        {tab, CursorShape::block},           {"\x14", CursorShape::block},
        {del, CursorShape::block},           {up, CursorShape::block},
        {f1, CursorShape::block},
    };
    for (const Case& c : cases) {
        OneKeyAtATime slow;
        start_on(slow);
        script(slow, {ins, "ab", c.key, enter});
        run();
        ASSERT_EQ(slow.waits.size(), 5u);
        EXPECT_EQ(slow.waits[3].shape, CursorShape::block);
        EXPECT_EQ(slow.waits[4].shape, c.next)
            << (c.key.special ? int(c.key.key.scan) : int(c.key.chars[0]));
    }
}

// ---- Keys that sound the bell, and keys dropped without effect.

TEST_F(LineInput, BellKeys) {
    struct Case {
        KeyPress key;
        int bells;
    };
    const Case cases[] = {
        {up, 1},      {{0, 80}, 1},  {{7, 0}, 1},   {{12, 0}, 1},  {{0, 119}, 1},
        {{0, 118}, 1}, {{0, 73}, 1}, {{0, 30}, 1},  {{0, 84}, 1},  {{0, 135}, 1},
        {{0, 132}, 1}, {f1, 0},      {{0, 134}, 0}, {{0, 1}, 0},   {{0, 74}, 0},
        {{253, 0}, 0}, {{0, 141}, 0},
    };
    for (const Case& c : cases) {
        FakeTerminal t;
        start_on(t);
        t.type("1");
        t.keys.push_back(c.key);
        t.type("2\r");
        Outcome o = run();
        EXPECT_EQ(o.text, "12") << int(c.key.character) << "/" << int(c.key.scan);
        EXPECT_EQ(t.bells, c.bells) << int(c.key.character) << "/" << int(c.key.scan);
    }
}

// ---- The key-label line.

TEST_F(LineInput, CtrlTSwitchesKeyLine) {
    fake.type("1\x14");
    run();
    EXPECT_TRUE(screen().key_line_on);
    EXPECT_EQ(glyphs(25, 1, 40), "1       2       3       4       5       ");
    EXPECT_EQ(screen().cell(25, 1).attribute, reply_attribute);
    expect_cursor(17, 28);

    FakeTerminal again;
    start_on(again);
    again.type("1\x14\x14\r");
    run();
    EXPECT_FALSE(screen().key_line_on);
    EXPECT_EQ(glyphs(25, 1, 40), std::string(40, ' '));
}

// ---- The break key and the end of input.

// A break (Ctrl+C, or the PC's Ctrl+Break) ends the reply, with the keys
// after it unread: the cursor goes after the reply's text, wherever it was
// in it (the next row after the last column), and the break text of the
// ending follows the reply there.
TEST_F(LineInput, BreakEndsTheReplyAfterItsText) {
    struct Case {
        const char* what;
        std::string typed;
        Script keys;  // before the break
        int row, column;  // the cursor after the break
    };
    const Case cases[] = {
        {"cursor at the end of the reply", "12", {}, 17, 29},
        {"cursor moved back into the reply", "12", {left, left}, 17, 29},
        {"reply up to the last column", "12345678901234", {}, 18, 1},
    };
    const KeyPress breaks[] = {{3, 0}, ctrl_break_key};
    for (const Case& c : cases) {
        for (const KeyPress key : breaks) {
            SCOPED_TRACE(std::string(c.what) + (key == ctrl_break_key ? ", Ctrl+Break" : ", Ctrl+C"));
            FakeTerminal t;
            start_on(t);
            t.type(c.typed);
            script(t, c.keys);
            script(t, {key, "9\r"});
            const Outcome o = run();
            EXPECT_EQ(o.reason, EndReason::breaks);
            if (o.reason != EndReason::breaks) continue;
            expect_cursor(c.row, c.column);
            EXPECT_EQ(glyphs(17, 27, 40), c.typed + std::string(14 - c.typed.size(), ' '));
            // The keys after the break are still to be read: the 9, and the
            // Enter after it for the ending's key wait.
            EXPECT_EQ(take_key().character, '9');
            EXPECT_TRUE(peek_key());
            run_ending(ProgramEnding{o.reason, o.error});
            EXPECT_EQ(glyphs(c.row, c.column, c.column + 6), "*Break*");
        }
    }
}

TEST_F(LineInput, EndOfInputIsFatal) {
    fake.type("12");
    Outcome o = run();
    EXPECT_EQ(o.reason, EndReason::fatal);
    EXPECT_EQ(o.error, error_input_past_end);
    EXPECT_EQ(glyphs(17, 27, 28), "12");  // the pending group was placed first
}

}  // namespace
