// Reading numbers: the value of texts, compared bit for bit, the fatal errors
// (Overflow 6, Type mismatch 13), the read limit, and stakes through the
// store into a single.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/number_reading.h"
#include "console/number_text.h"
#include "console/numeric.h"

namespace {

struct ReadCase {
    std::string text;
    double value;
};

void expect_values(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        double got = 0;
        try {
            got = number_from_text(c.text);
        } catch (const ProgramEnding& e) {
            ADD_FAILURE() << "\"" << c.text << "\" ended with error " << e.error_number;
            continue;
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.value))
            << "\"" << c.text << "\" gave " << got << ", wanted " << c.value;
    }
}

// The error number a text ends with, 0 when it returns.
int error_of(const std::string& text) {
    try {
        number_from_text(text);
    } catch (const ProgramEnding& e) {
        EXPECT_EQ(e.reason, EndReason::fatal);
        return e.error_number;
    }
    return 0;
}

void expect_errors(const std::vector<std::string>& texts, int error) {
    for (const auto& t : texts) EXPECT_EQ(error_of(t), error) << "\"" << t << "\"";
}

TEST(NumberReadingPlain, NoNumberIsZero) {
    expect_values({{"", 0}, {" ", 0}, {"abc", 0}, {"$5", 0}, {"E5", 0}, {"--5", 0},
                   {"+-5", 0}, {".", 0}, {"..5", 0}, {"\t\n", 0}});
}

TEST(NumberReadingPlain, Decimal) {
    expect_values({
        {"5", 5}, {"  5", 5}, {"+5", 5}, {"0012", 12}, {"5$", 5}, {"5%", 5},
        {"5 %", 5}, {"5#", 5}, {"5!", 5},
        {"-5", -5}, {"- 5", -5}, {"  -5", -5},
        {"1 000", 1000}, {"1e3", 1000}, {"1E+3", 1000}, {"1d3", 1000},
        {"7 E 2", 700},
        {"1,000", 1}, {"1/2", 1}, {"1+2", 1},
        {"12.50", 12.5}, {"12.5DAYS", 12.5}, {".5", 0.5}, {"-.5", -0.5},
        {"1.2.3", 1.2}, {"1.5E3.2", 1500}, {"1.2.E1", 12},  // a second point ends the run and is taken
        {"- 1 2 . 5 e - 1", -1.25},
        {"1D-2", 0.01},
        {"5E", 5}, {"1E+", 1}, {"4e", 4}, {"1D", 1},
        {"12DAYS", 12}, {"12 DAYS", 12},
        {"\r5", 5}, {"1\r\n2\t3", 123},  // carriage return is ignored inside a decimal number
        {"5.5!", 5.5}, {"5.5#", 5.5},
        {"0.000123", 0.000123}, {"123456.789e-3", 123.456789},
    });
}

// Zero digits make a positive zero whatever the sign, and the exponent is ignored.
TEST(NumberReadingPlain, ZeroIsPositive) {
    expect_values({{"-0", 0.0}, {"-0.0", 0.0}, {"0E999", 0.0}, {"-000.000E-99999", 0.0},
                   {"-0%", 0.0}, {"0E99999999999999999999999", 0.0}});
}

TEST(NumberReadingMinAndMax, LargestDoubleAndTheOverflowThreshold) {
    expect_values({
        {"1.7976931348623157E308", DBL_MAX},
        {"-1.7976931348623157E308", -DBL_MAX},
        // 2^1024 - 2^970 is 1.7976931348623158079...e308: 18 digits fall on either side.
        {"1.79769313486231580E308", DBL_MAX},
        {"0.000000179769313486231580E315", DBL_MAX},
        {"2.2250738585072014E-308", DBL_MIN},
    });
    expect_errors({"1.79769313486231581E308", "179769313486231581E291", "-1.79769313486231581E308"},
                  error_overflow);
}

TEST(NumberReadingSubnormal, RoundToNearest) {
    expect_values({
        {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
        // Half the least subnormal is 2.4703282292062327208...e-324.
        {"2.4703282292062328E-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062327E-324", 0.0},
        {"1E-310", 1e-310},
        {"2.225073858507201E-308", std::bit_cast<double>(0x000FFFFFFFFFFFFFull)},
        {"1E-400", 0}, {"2E-324", 0}, {"1E-32767", 0},
        {"1E-99999999999999999999999999999", 0},
        {"-1E-400", -0.0},  // the nearest double to a tiny negative value
    });
}

// Halfway between two doubles goes to the even one.
TEST(NumberReadingRoundEven, Ties) {
    expect_values({
        {"9007199254740993", 9007199254740992.0},   // 2^53 + 1
        {"9007199254740995", 9007199254740996.0},   // 2^53 + 3
        {"9007199254740993.0000", 9007199254740992.0},
        {"18014398509481986", 18014398509481984.0},  // 2^54 + 2
        {"18014398509481990", 18014398509481992.0},  // 2^54 + 6
    });
}

// Up to 18 digits times any power of ten against the C library's correctly
// rounded strtod: random digits, and texts next to the halfway points between
// neighbouring doubles, the hardest to round.
TEST(NumberReadingAgainstStrtod, RandomAndNearHalfway) {
    std::mt19937_64 random(20261221);
    std::vector<std::string> texts;
    for (int i = 0; i < 100000; ++i) {
        const int count = 1 + static_cast<int>(random() % 18);
        std::string digits(1, static_cast<char>('1' + random() % 9));
        while (static_cast<int>(digits.size()) < count) digits += static_cast<char>('0' + random() % 10);
        texts.push_back(digits + "E" + std::to_string(static_cast<int>(random() % 660) - 345));
    }
    if constexpr (LDBL_MANT_DIG > DBL_MANT_DIG) {  // the halfway point is exact in long double
        for (int i = 0; i < 100000; ++i) {
            const double d = std::bit_cast<double>(random() >> 1);
            if (!std::isfinite(d) || d == DBL_MAX) continue;
            const long double half = (static_cast<long double>(d) +
                                      static_cast<long double>(std::nextafter(d, INFINITY))) / 2;
            char text[40];
            std::snprintf(text, sizeof text, "%.17LE", half);
            texts.emplace_back(text);
        }
    }
    int wrong = 0;
    for (const std::string& text : texts) {
        const double want = std::strtod(text.c_str(), nullptr);
        if (std::isinf(want)) {
            if (error_of(text) != error_overflow && ++wrong <= 10) ADD_FAILURE() << text << " did not overflow";
            continue;
        }
        double got = 0;
        try {
            got = number_from_text(text);
        } catch (const ProgramEnding& e) {
            if (++wrong <= 10) ADD_FAILURE() << text << " ended with error " << e.error_number;
            continue;
        }
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want) && ++wrong <= 10)
            ADD_FAILURE() << text << " gave " << got << ", wanted " << want;
    }
    EXPECT_EQ(wrong, 0);
}

// Only 18 digits from the first non-zero one are taken; dropped digits before
// the point still move it.
TEST(NumberReadingTruncation, EighteenDigits) {
    expect_values({
        {"1234567890123456789", 1234567890123456780.0},
        {"9999999999999999995", 1e19},
        {"0000000000000000000000001234567890123456789", 1234567890123456780.0},
        {"0.000000000000000000001234567890123456789", 1.23456789012345678e-21},
        {"123456789012345678999.99", 123456789012345678000.0},
        {"1" + std::string(30, '0') + "E-30", 1.0},
        {std::string(300, '9'), 1e255},  // only 255 characters are read
    });
}

TEST(NumberReadingExponent, AnyLength) {
    expect_values({{"1E0000000000000000000000000000000000002", 100},
                   {"1" + std::string(100, '0') + "E-100", 1}});
    expect_errors({"1.8E308", "1E400", "-1E400", "1e0309", "1" + std::string(19, '0') + "E32767",
                   "1E99999999999999999999999999", "0.00001E999999999999"},
                  error_overflow);
}

// The number is read from at most 255 characters after the leading blanks;
// the type mark is the character right after them.
TEST(NumberReadingLimit, TwoHundredFiftyFiveCharacters) {
    expect_values({
        {std::string(300, ' ') + "5", 5},
        {"1" + std::string(253, ' ') + "2", 12},
        {"1" + std::string(254, ' ') + "2", 1},
        {"1" + std::string(254, ' ') + "%", 1},
        {"&H" + std::string(254, '0') + "1", 1},
        {"&H" + std::string(255, '0') + "1", 0},
        // A carriage return is no leading blank, so it takes a place in the window.
        {"\r1" + std::string(252, ' ') + "2", 12},
        {"\r1" + std::string(253, ' ') + "2", 1},
        // After a bare "&" the window starts at once; a sign takes a place in it.
        {"&" + std::string(254, '0') + "7", 7},
        {"&" + std::string(255, '0') + "7", 0},
        {"&H-" + std::string(253, '0') + "1", -1},
        {"&H-" + std::string(254, '0') + "1", 0},
    });
    expect_values({{"&H" + std::string(250, '0') + "FFFFF", 1048575}});
    expect_errors({"1.5" + std::string(252, ' ') + "%", "&H" + std::string(250, '0') + "FFFFF%"},
                  error_type_mismatch);
}

TEST(NumberReadingPrefixed, Values) {
    expect_values({
        {"&H10", 16}, {"&h10", 16}, {"&O20", 16}, {"&o20", 16}, {"&20", 16}, {" &H10", 16},
        {"&17", 15}, {"&Hff", 255},
        {"&HFFFF", -1}, {"&H-1", -1}, {"&O177777", -1},
        {"&H8000", -32768}, {"&H7FFF", 32767}, {"&H10000", 65536},
        {"&H7FFFFFFF", 2147483647}, {"&H80000000", -2147483648.0}, {"&HFFFFFFFF", -1},
        {"&H-10", -16}, {"&H+10", 16},
        {"&", 0}, {"&H", 0}, {"&O", 0}, {"&H 10", 0}, {"&X", 0}, {"&8", 0},
        {"&H1G", 1}, {"&O78", 7},
        {"&HFFFF&", 65535}, {"&HFFFF%", -1}, {"&H7FFFFFFF&", 2147483647},
        {"&H-80000000&", -2147483648.0}, {"&H-1%", -1},
        {"\t\n&H10", 16},  // tab and line feed are leading blanks, before "&" too
        // The sign is applied to the 32-bit value before the 16-bit test.
        {"&H-8000", -32768}, {"&H-8001", -32769}, {"&H-FFFF", -65535},
    });
}

// A digit that would carry past 32 bits ends the run: the value stays what
// the digits before it made, and % or & after it is a type mismatch.
TEST(NumberReadingPrefixed, TooManyDigits) {
    expect_values({{"&H123456789", std::bit_cast<std::int32_t>(0x12345678u)},
                   {"&HFFFFFFFF0", -1}, {"&H100000000", 268435456}, {"&H1000000001", 268435456},
                   {"&O77777777777", std::bit_cast<std::int32_t>(07777777777u)}});
    expect_errors({"&H123456789%", "&H123456789&"}, error_type_mismatch);
}

TEST(NumberReadingTypeMarks, WholeNumbersPass) {
    expect_values({{"-32768%", -32768}, {"32767%", 32767}, {"100%", 100}, {"-0%", 0},
                   {"2147483647&", 2147483647}, {"-2147483648&", -2147483648.0},
                   {"1 0 0 %", 100}, {"000000000000000000000000000001%", 1}});
}

TEST(NumberReadingErrors, TypeMismatch) {
    expect_errors({"5.5%", "5.0%", "5.%", "5E0%", "1E5%", "40000%", "32768%", "-32769%", "%",
                   "..%", "1E400%", "-1E400&", "2147483648&", "-2147483649&", "5.5&", "&HFFFFFFFF&",
                   "&H10000%", "&H-FFFF%", "&%", "&H%", "&H&", "\r&H10", "1234567890123456789%"},
                  error_type_mismatch);
    EXPECT_EQ(error_of("&"), 0);
}

// Stakes: the reply read, then stored into a single.
TEST(NumberReadingStake, StoreIntoSingle) {
    EXPECT_EQ(store_single(number_from_text("0.1")), 0.1f);
    EXPECT_EQ(number_text(store_single(number_from_text("0.1"))), " .1");
    EXPECT_EQ(store_single(number_from_text("3.40282356E38")), FLT_MAX);
    EXPECT_EQ(store_single(number_from_text("3.402823567797336E38")), FLT_MAX);
    // Read as the double 2^128 - 2^103 itself, where the store starts to overflow.
    EXPECT_EQ(number_from_text("3.40282356779733661E38"), 0x1.fffffep127 + 0x1p103);
    for (const char* text : {"3.40282357E38", "1E39", "3.40282356779733661E38"}) {
        const double read = number_from_text(text);  // passes the reading
        try {
            store_single(read);
            ADD_FAILURE() << text << " stored";
        } catch (const ProgramEnding& e) {
            EXPECT_EQ(e.error_number, error_overflow) << text;
        }
    }
    const float tiny = store_single(number_from_text("1E-40"));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(tiny), 0x000116C2u);
    EXPECT_EQ(number_text(tiny), " 9.999946E-41");
    EXPECT_EQ(store_single(number_from_text("1E-50")), 0.0f);
    EXPECT_EQ(store_single(number_from_text("&HFFFF")), -1.0f);
}

}  // namespace
