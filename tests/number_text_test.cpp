// Number text: the sign and figure of singles, given as bit patterns where
// the exact single matters, and the placement of the item put_number writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <random>

#include "console/number_text.h"
#include "console/text_screen.h"
#include "tests/support/number_text_reference.h"

namespace {

float single(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct TextCase {
    std::uint32_t bits;
    const char* text;
};

void expect_texts(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(number_text(single(c.bits)), c.text)
            << std::hex << "bits 0x" << c.bits << " (" << single(c.bits) << ")";
    }
}

TEST(NumberTextPlain, WholeAndShortFractions) {
    expect_texts({
        {0x00000000, " 0"},        {0x80000000, " 0"},  // negative zero shows no minus
        {0x40A00000, " 5"},        {0x42340000, " 45"},       {0x42C80000, " 100"},
        {0x40200000, " 2.5"},      {0x3F000000, " .5"},       {0xC0400000, "-3"},
        {0x3DCCCCCD, " .1"},       // 0.1f
        {0x3D4CCCCD, " .05"},      // 0.05f
        {0xBA83126F, "-.001"},     // -0.001f
        {0x42F6E979, " 123.456"},  // 123.45600128...
        {0x3EAAAAAB, " .3333333"}, // 1/3
        {0x3F2AAAAB, " .6666667"}, // 2/3
        {0x3DFCD6DE, " .1234567"}, // 0.1234567f
    });
}

// The eighth digit rounds half up, and the carry to 10^7 moves the point.
TEST(NumberTextPlain, SevenDigitRounding) {
    expect_texts({
        {0x4996B438, " 1234567"},         // 1234567
        {0x4996B43C, " 1234568"},         // 1234567.5
        {0x4996B434, " 1234567"},         // 1234566.5: halfway goes up in magnitude
        {0x4B18967F, " 9999999"},         // 9999999
        {0x4B189680, " 1E+07"},           // 10^7
        {0x4B3C614E, " 1.234568E+07"},    // 12345678
        {0x4B800000, " 1.677722E+07"},    // 2^24
        {0x4CBEBC1F, " 9.999999E+07"},    // 99999992
        {0x4CBEBC20, " 1E+08"},           // 10^8
        {0x501502F9, " 1E+10"},           // 10^10
        // Seven nines and an eighth digit of 5 or more carry to the next power.
        {0x3C23D70A, " .01"},             // 0.01f, 9.9999997764...e-3
        {0x38D1B717, " .0001"},           // 1e-4f, 9.9999997473...e-5
        {0x51BA43B7, " 1E+11"},           // 1e11f, 99999997952
    });
}

TEST(NumberTextExponentForm, SmallAndLarge) {
    expect_texts({
        {0x3C4A457E, " 1.234567E-02"},  // 0.01234567f: last digit 8 places behind the point
        {0x33D6BF95, " .0000001"},      // 1.0000000117e-7
        {0x34210FB0, " 1.5E-07"},       // 1.5e-7f
        {0x322BCC77, " 1E-08"},         // 1e-8f
        {0x7F7FC99E, " 3.4E+38"},       // 3.3999999521e38
        {0xFF7FC99E, "-3.4E+38"},
        {0xCB3C614E, "-1.234568E+07"},
    });
}

TEST(NumberTextMinAndMax, Extremes) {
    expect_texts({
        {0x7F7FFFFF, " 3.402823E+38"},   // largest single
        {0x00000001, " 1.401298E-45"},   // 2^-149
        {0x80000001, "-1.401298E-45"},
        {0x00800000, " 1.175494E-38"},   // smallest normal
        {0x007FFFFF, " 1.175494E-38"},   // largest subnormal
    });
}

TEST(NumberTextSubnormal, NearestToTenToTheMinus40) {
    expect_texts({{0x000116C2, " 9.999946E-41"}});
}

// Trailing zeros go before the form is chosen: 1.2e-7 has two digits and is
// fixed, 1.25e-7 has three and needs a place too many.
TEST(NumberTextTrailingZeros, DecideTheForm) {
    expect_texts({
        {0x3F800000, " 1"},
        {0x49742400, " 1000000"},      // 10^6
        {0x3400D959, " 1.2E-07"},     // 1.2e-7f: last digit 8 places behind
        {0x3DCCCCCD, " .1"},
        {0x4B7FFFFF, " 1.677722E+07"}, // 16777215
        {0x3E000000, " .125"},
        {0x3A800000, " 9.765625E-04"}, // 2^-10: seven digits, last one 10 places behind
    });
}

// Longest and shortest item texts.
TEST(NumberTextPlain, Lengths) {
    EXPECT_EQ(number_text(-1.234567e38f).size(), 13u);
    EXPECT_EQ(number_text(0.0f).size(), 2u);
}

// Every 65,521st pattern plus a seeded random sample, against the string
// formulation.  The exhaustive tool covers all of them on demand.
TEST(NumberTextSweep, AgreesWithStringFormulation) {
    int compared = 0;
    auto compare = [&](std::uint32_t bits) {
        const float f = single(bits);
        if (!std::isfinite(f)) return;
        ++compared;
        ASSERT_EQ(number_text(f), reference_number_text(f)) << std::hex << "bits 0x" << bits;
    };
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) compare(static_cast<std::uint32_t>(bits));
    std::mt19937 random(20240613);
    for (int i = 0; i < 200000; ++i) compare(static_cast<std::uint32_t>(random()));
    // Whole numbers and halves around the seven-digit boundary.
    for (std::uint32_t m = 0; m < 4000; ++m) {
        compare(std::bit_cast<std::uint32_t>(9999000.0f + static_cast<float>(m) * 0.5f));
        compare(std::bit_cast<std::uint32_t>(1234000.0f + static_cast<float>(m) * 0.5f));
    }
    EXPECT_GT(compared, 250000);
}

// The exact sixteen digits against the C library's "%.15e" on the extremes,
// ties of the seventeenth digit, and a sample of every 4,099th pattern.
TEST(SixteenDigits, AgreeWithTheCLibrary) {
    auto compare = [](float f) {
        char printed[40];
        std::snprintf(printed, sizeof printed, "%.15e", static_cast<double>(f));
        const SixteenDigits d = sixteen_digits(f);
        std::string ours(1, d.digits[0]);
        ours += '.';
        ours.append(d.digits + 1, 15);
        char exponent[8];
        std::snprintf(exponent, sizeof exponent, "e%+03d", d.first_power);
        ours += exponent;
        ASSERT_EQ(ours, printed) << std::hex << "bits 0x" << std::bit_cast<std::uint32_t>(f);
    };
    for (float f : {single(1), single(0x007FFFFF), single(0x00800000), single(0x7F7FFFFF), 1.0f, 0.1f,
                    16777215.0f, 0x1p100f, 0x1p-100f, 1e-45f, 9.999999e37f})
        compare(f);
    // 2^-k has exactly k fraction digits; the seventeenth is a tie for some.
    for (int k = -149; k <= 127; ++k) compare(std::ldexp(1.0f, k));
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 4099) compare(single(bits));
}

// put_number writes the number's item and its end blank as one item: the
// item moves to the next row when it does not fit with its end blank, the
// end blank is painted in the current colours, and without a line end the
// cursor stays after the end blank (a pending line end at the last column).
struct Placement {
    const char* what;
    int row, column;  // where the cursor starts
    float value;
    bool end_line;
    struct Cells {
        int row, column;
        const char* text;
    };
    std::vector<Cells> cells;  // as they stand afterwards
    struct At {
        int row, column;
    } end_blank;               // painted in the current colours
    int cursor_row, cursor_column;  // afterwards, unless the line end is pending
    bool line_end_pending;
};

std::string row_text(const TextScreen& s, int row, int from, int length) {
    std::string out;
    for (int c = from; c < from + length; ++c) out.push_back(static_cast<char>(s.cell(row, c).glyph));
    return out;
}

TEST(PutNumberPlacement, ItemWithItsEndBlank) {
    const Placement cases[] = {
        // The sign's blank paints over what stood at the start.
        {"fits at column 38", 5, 38, 5.0f, true, {{5, 38, " 5 "}}, {5, 40}, 6, 1, false},
        {"the end blank counts, so column 39 moves on", 5, 39, 5.0f, true,
         {{5, 39, "x "}, {6, 1, " 5 "}}, {6, 3}, 7, 1, false},
        {"without a line end the cursor stays behind the end blank", 10, 8, 100.0f, false,
         {{10, 8, " 100 "}}, {10, 12}, 10, 13, false},
        {"the last column leaves a line end pending", 3, 38, -3.0f, false, {{3, 38, "-3 "}},
         {3, 40}, 0, 0, true},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        TextScreen s;
        screen_reset(s);
        set_width(s, 40);
        move_cursor(s, c.row, c.column);
        s.cell(c.row, c.column).glyph = 'x';
        s.attribute = 0x1E;
        put_number(s, c.value, c.end_line);
        for (const Placement::Cells& cells : c.cells)
            EXPECT_EQ(row_text(s, cells.row, cells.column, static_cast<int>(std::strlen(cells.text))),
                      cells.text)
                << "row " << cells.row << " from column " << cells.column;
        EXPECT_EQ(s.cell(c.end_blank.row, c.end_blank.column).attribute, 0x1E) << "end blank";
        EXPECT_EQ(line_end_pending(s), c.line_end_pending);
        if (!c.line_end_pending) {
            EXPECT_EQ(s.cursor_row, c.cursor_row);
            EXPECT_EQ(s.cursor_column, c.cursor_column);
        }
    }
}

}  // namespace
