// The endings: the report's text and placement, "*Break*", the key wait
// and the console's give-back.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/lifecycle.h"
#include "tests/support/fake_terminal.h"

namespace {

// The fixture holds the fake terminal, so it outlives each test's use of the console that was
// started on it. Every test begins on a blank 40-column screen with the cursor at row 1, column 1.
struct Ending : testing::Test {
    FakeTerminal fake;
    void SetUp() override {
        start_console(&fake);
        set_screen_mode(0);
        set_width(40);
        set_colours(15, 1, 1);
        clear_screen();
    }
    // Cells count from 1 but the string from 0, so column 10 of the screen is index 9 of the
    // result.
    std::string row(int r) {
        std::string t;
        for (int c = 1; c <= 40; ++c) t += static_cast<char>(console().screen.cell(r, c).glyph);
        return t;
    }
};

}  // namespace

TEST_F(Ending, FatalReportOverRows19And20WithKeyWait) {
    move_cursor(18, 1);
    console().call_site = Here{0x0E41, 0x1114};
    fake.type("k");  // typed before the wait: discarded, it does not end it
    fake.keys_after_wait.push_back(KeyPress{'z', 44});
    // Differs from the 0x1F that clear_screen left, so the check below shows that the report
    // replaces glyphs only.
    console().screen.cell(19, 5).attribute = 0x4C;
    EXPECT_EQ(run_ending(ProgramEnding{EndReason::fatal, error_overflow}), 0);
    // The text fills all 40 columns: the address 0E41:1114 is split after its first digit, and row
    // 20 starts with "E41:1114".
    EXPECT_EQ(row(19), "Overflow in module MARVON   at address 0");
    EXPECT_EQ(row(20).substr(0, 9), "E41:1114 ");
    EXPECT_EQ(row(22).substr(0, 31), "Hit any key to return to system");
    EXPECT_EQ(console().screen.cell(19, 5).attribute, 0x4C);  // colours of the cell stay
    EXPECT_TRUE(fake.given_back);
    EXPECT_TRUE(fake.given_back_clear);  // the width was changed from 80
    EXPECT_TRUE(fake.keys_after_wait.empty()) << "the wait did not take the new key";
    EXPECT_EQ(fake.ended_reads, 0) << "the wait ended by the end of input";
}

TEST_F(Ending, RedirectedOutputGetsTheReportAndNoKeyWait) {
    fake.output_terminal = false;
    // SetUp has already started the console, so its own flag is changed along with the fake's.
    console().output_is_terminal = false;
    console().call_site = Here{0x0E41, 0x0020};
    run_ending(ProgramEnding{EndReason::fatal, 99});
    // Error 99 gets the fallback text, and the offset 0x0020 keeps its leading zeros.
    EXPECT_EQ(fake.stdout_bytes, "\r\nUnprintable error in module MARVON   at address 0E41:0020\r\n");
    EXPECT_EQ(row(1), std::string(40, ' '));
}

TEST_F(Ending, BreakRightAfterTheTypedText) {
    move_cursor(17, 10);
    put_text("[How much on 45] 12", false);
    fake.type("xy");  // waiting keys are discarded; the key wait needs a new one
    fake.keys_after_wait.push_back(KeyPress{'z', 44});
    run_ending(ProgramEnding{EndReason::breaks, 0});
    // The reply's 19 characters and the 7 of "*Break*" make 26.
    EXPECT_EQ(row(17).substr(9, 26), "[How much on 45] 12*Break*");
    EXPECT_EQ(row(18).substr(0, 31), "Hit any key to return to system");
    EXPECT_TRUE(fake.keys_after_wait.empty()) << "the wait did not take the new key";
    EXPECT_EQ(fake.ended_reads, 0) << "the wait ended by the end of input";
}

TEST_F(Ending, QuitWritesNothing) {
    move_cursor(18, 1);
    put_text("keep", false);
    run_ending(ProgramEnding{EndReason::none, 0});
    EXPECT_TRUE(fake.stdout_bytes.empty());
    EXPECT_TRUE(fake.given_back_clear);
}

TEST(ErrorMessages, TextsByNumber) {
    EXPECT_EQ(error_message(5), "Illegal function call");
    EXPECT_EQ(error_message(62), "Input past end of file");
    EXPECT_EQ(error_message(1), "Unprintable error");
}
