/* The terminal's answers over a slow link: a relay between libvterm and the
 * game holds each answer back and passes it on whole or a byte at a time
 * with a pause after every byte (at 8 colours, with the colour question's
 * answer among them).  Whenever and however they come, the
 * answers are read as answers: the title stays until Space, the first
 * prompt's reply is empty, and the answered cursor style is the one given
 * back at the end.
 *
 * The pause between bytes, 100 ms, is longer than the Esc wait, so that
 * each byte comes after the decoder would take what it holds as keys, and
 * over all the bytes longer than the start-up wait as well.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

struct RelayCase {
    int delay_ms;
    bool byte_by_byte;
    bool colour_question = false;  // at 8 colours: the rendition is asked for too
};

void PrintTo(const RelayCase& c, std::ostream* os) {
    *os << c.delay_ms << " ms" << (c.byte_by_byte ? ", byte by byte" : ", whole")
        << (c.colour_question ? ", colour question" : "");
}

class AnswersRelayed : public testing::TestWithParam<RelayCase> {};

TEST_P(AnswersRelayed, TitleThenAnEmptyFirstPrompt) {
    const RelayCase c = GetParam();
    // A steady underline as the user's style: its answer, 4 SP q, holds a Space.
    Game g({.term = c.colour_question ? "xterm" : "xterm-256color",
            .colorterm = c.colour_question ? "" : "truecolor",
            .screen_before = "\x1b[4 q",
            .relay = AnswerRelay{Millis(c.delay_ms), c.byte_by_byte ? 1u : 0u, 100ms}});
    ASSERT_TRUE(g.s.wait_for_text(24, "[ Press Space Bar ]", 10));
    ASSERT_TRUE(g.s.wait_until([&] { return !g.s.answers_in_flight(); }, "the answers to be passed on"));
    g.s.settle();
    // No byte of the answers was a key: the title is still there.
    ASSERT_EQ(g.s.text_at(24, 10, 19), "[ Press Space Bar ]") << g.s.dump();
    g.s.type(" ");
    ASSERT_TRUE(g.s.wait_for_text(17, prompt_for(45), 10));
    g.s.settle();
    ASSERT_EQ(g.s.text_at(17, 10, 21), prompt_for(45) + "    ") << g.s.dump();
    g.s.type("-1\r");
    EXPECT_TRUE(g.s.wait_exit().is_exit(0));
    const std::string& out = g.s.output_bytes();
    const std::size_t style = out.rfind(" q");
    ASSERT_NE(style, std::string::npos);
    EXPECT_EQ(out.substr(style - 3, 5), "\x1b[4 q");
    if (c.colour_question) {
        EXPECT_NE(out.find("\x1bP$qm\x1b\\"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, AnswersRelayed,
                         testing::Values(RelayCase{0, false}, RelayCase{0, true}, RelayCase{50, false},
                                         RelayCase{50, true}, RelayCase{300, false}, RelayCase{300, true},
                                         RelayCase{2000, false}, RelayCase{2000, true},
                                         RelayCase{0, true, true}),
                         [](const auto& p) {
                             return std::to_string(p.param.delay_ms) + "ms_" +
                                    (p.param.byte_by_byte ? "byte_by_byte" : "whole") +
                                    (p.param.colour_question ? "_colour_question" : "");
                         });

}  // namespace
