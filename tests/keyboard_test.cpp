// The keyboard queue and key polling.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/errors.h"
#include "tests/support/fake_terminal.h"

namespace {

// The script's end is not marked as the end of input here, so a poll with no keys left gives an
// empty text instead of ending the program.
struct Keyboard : testing::Test {
    FakeTerminal fake;
    void SetUp() override { console_reset(&fake); }
};

}  // namespace

TEST_F(Keyboard, PollReturnsTextsOfKeys) {
    fake.type("a\r\x03");
    fake.special(59);
    fake.special(72);
    fake.keys.push_back(ctrl_break_key);
    fake.type("b");
    EXPECT_EQ(poll_key(), "a");
    EXPECT_EQ(poll_key(), "\r");
    EXPECT_EQ(poll_key(), "\x03");  // Ctrl+C is just a character here
    // A special key's text is NUL and then its scan code as a character: 59 is ';' and 72 is 'H'.
    // The length is given because a C string would stop at the NUL.
    EXPECT_EQ(poll_key(), std::string("\0;", 2));
    EXPECT_EQ(poll_key(), std::string("\0H", 2));
    EXPECT_EQ(poll_key(), "b");  // Ctrl+Break is skipped and the queue looked at again
    EXPECT_EQ(poll_key(), "");
}

// Each of these keys uses up one poll, so an empty text does not prove that the queue is empty.
TEST_F(Keyboard, UnreportedSpecialsAnd253GiveEmptyText) {
    fake.special(200);
    fake.keys.push_back(KeyPress{253, 0});
    fake.type("x");
    EXPECT_EQ(poll_key(), "");
    EXPECT_EQ(poll_key(), "");
    EXPECT_EQ(poll_key(), "x");
}

TEST_F(Keyboard, PeekKeepsTheKeyForTake) {
    EXPECT_FALSE(peek_key());
    fake.type("12");
    EXPECT_TRUE(peek_key());
    EXPECT_EQ(take_key(), (KeyPress{'1', 0}));
    EXPECT_EQ(take_key(), (KeyPress{'2', 0}));
}

// At the end of input poll_key ends the program normally, while take_key, which must deliver a
// key, ends it with a fatal error.
TEST_F(Keyboard, EndOfRedirectedInput) {
    fake.end_after_keys = true;
    fake.type("q");
    EXPECT_EQ(poll_key(), "q");
    try {
        poll_key();
        FAIL() << "poll_key returned at the end of input";
    } catch (const ProgramEnding& e) {
        EXPECT_EQ(e.reason, EndReason::none);
    }
    try {
        take_key();
        FAIL() << "take_key returned at the end of input";
    } catch (const ProgramEnding& e) {
        EXPECT_EQ(e.reason, EndReason::fatal);
        EXPECT_EQ(e.error_number, error_input_past_end);
    }
}
