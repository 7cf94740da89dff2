// The wide format against the reference: on x86-64 the x87 extended format
// itself, on random and edge operands for every operation; on every CPU the
// stored table of cases the x86-64 run wrote (tests/wide_cases.txt).
//
// MARVON_WIDE_CASES sets the operands per operation (default 1,000,000),
// MARVON_WIDE_SEED the seed; core_tests --write-table PATH writes the table
// (x86-64 only) instead of running the tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/wide.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define MARVON_X87 1
#endif

namespace {

// A wide operand as the x87 format spells it: sign, significand with its
// integer bit, exponent of the integer bit (-16382 for the format's
// subnormals, which have the integer bit clear).
struct Parts {
    bool sign = false;
    std::uint64_t sig = 0;
    std::int32_t exp = 0;  // Wide::special for infinity and NaN
};

Wide to_wide(const Parts& p) {
    if (p.exp == Wide::special) return p.sig != 0 ? Wide::not_a_number() : Wide::infinity(p.sign);
    return Wide::from_parts(p.sign, p.sig, p.exp);
}

// The canonical parts of a wide value (normalized, one zero per sign).
Parts parts_of(const Wide& w) {
    if (w.is_nan()) return {false, 1, Wide::special};
    if (!w.is_finite()) return {w.sign(), 0, Wide::special};
    if (w.is_zero()) return {w.sign(), 0, 0};
    return {w.sign(), w.significand(), w.exponent()};
}

bool same(const Parts& a, const Parts& b) {
    return a.sign == b.sign && a.sig == b.sig && a.exp == b.exp;
}

enum class Op { add, subtract, multiply, divide, floor, nearest, to_float, to_double, less, equal };
constexpr Op all_ops[] = {Op::add,     Op::subtract, Op::multiply, Op::divide, Op::floor,
                          Op::nearest, Op::to_float, Op::to_double, Op::less,  Op::equal};
const char* op_name(Op op) {
    static const char* names[] = {"add",     "subtract", "multiply",  "divide", "floor",
                                  "nearest", "to_float", "to_double", "less",   "equal"};
    return names[static_cast<int>(op)];
}

// A float or double result as its bit pattern in sig, one pattern for NaN.
Parts bits_of(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {false, std::isnan(f) ? 0x7FC00000u : bits, 0};
}
Parts bits_of(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return {false, std::isnan(d) ? 0x7FF8000000000000u : bits, 0};
}

// The result of an operation as parts: a wide result as such, a float or
// double as its bit pattern in sig, a truth as 0 or 1 in sig.
Parts apply(Op op, const Wide& a, const Wide& b) {
    switch (op) {
    case Op::add: return parts_of(a + b);
    case Op::subtract: return parts_of(a - b);
    case Op::multiply: return parts_of(a * b);
    case Op::divide: return parts_of(a / b);
    case Op::floor: return parts_of(floor_wide(a));
    case Op::nearest: return parts_of(nearest_whole(a));
    case Op::to_float: return bits_of(a.to_float());
    case Op::to_double: return bits_of(a.to_double());
    case Op::less: return {false, a < b ? 1u : 0u, 0};
    case Op::equal: return {false, a == b ? 1u : 0u, 0};
    }
    return {};
}

// Random and edge operands.  b is drawn with a in view so that carries,
// cancellations and exact ties in the sums come often.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : random(seed) {}

    Parts any() {
        switch (below(10)) {
        case 0: return from_float_bits(static_cast<std::uint32_t>(random()));
        case 1: return from_float_bits(static_cast<std::uint32_t>(random()) & 0x807FFFFFu);  // subnormal
        case 2: return from_double_bits(random());
        case 3: return from_double_bits(random() & 0x800FFFFFFFFFFFFFu);  // subnormal
        case 4: return full(static_cast<std::int32_t>(below(141)) - 70);
        case 5: return full(static_cast<std::int32_t>(below(16383 + 16445 + 1)) - 16445);
        case 6: return near_single_overflow();
        case 7: return near_sixteen_bit_limit();
        case 8: return halfway();
        default: return small();
        }
    }

    Parts partner(const Parts& a) {
        if (a.exp == Wide::special || a.sig == 0 || below(3) == 0) return any();
        Parts b = full(a.exp - static_cast<std::int32_t>(pick({0, 1, 2, 62, 63, 64, 65, 66, 127, 128})));
        switch (below(4)) {
        case 0: b.sig = std::uint64_t{1} << 63; break;  // a power of two: ties in the sum
        case 1: b.sig = a.sig ^ (random() & 7); break;  // near a itself: carries, cancellation
        default: break;
        }
        if (b.sig >> 63 == 0) b.sig |= std::uint64_t{1} << 63;
        return fix_subnormal(b);
    }

private:
    std::uint64_t below(std::uint64_t n) { return random() % n; }
    std::uint64_t pick(std::initializer_list<std::uint64_t> list) { return list.begin()[below(list.size())]; }

    static Parts from_wide(const Wide& w) { return parts_of(w); }
    Parts from_float_bits(std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isnan(f)) f = 1.5f;
        return from_wide(Wide(f));
    }
    Parts from_double_bits(std::uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnan(d)) d = std::numeric_limits<double>::infinity();
        return from_wide(Wide(d));
    }
    // A full 64-bit significand at the given exponent.
    Parts full(std::int32_t exp) {
        return fix_subnormal({below(2) == 1, random() | (std::uint64_t{1} << 63), exp});
    }
    // Below the format's normal range the low bits cannot be held: clear them.
    static Parts fix_subnormal(Parts p) {
        if (p.exp < -16382) {
            const std::int32_t shift = -16382 - p.exp;
            p.sig = shift >= 64 ? 0 : (p.sig >> shift) << shift;
            if (p.sig == 0) p = {p.sign, 0, 0};
        }
        if (p.exp > 16383) p.exp = 16383;
        return p;
    }
    // 2^128 - 2^103 and its neighbours in the wide and the single grid.
    Parts near_single_overflow() {
        const std::uint64_t boundary = (~std::uint64_t{0} << 39);  // (2^64 - 2^39) x 2^64
        std::uint64_t sig = boundary;
        switch (below(3)) {
        case 0: sig += random() % 7 - 3; break;
        case 1: sig += (std::uint64_t{1} << 40) * (random() % 3) - (std::uint64_t{1} << 40); break;
        default: sig = boundary | (random() >> 25); break;
        }
        return {below(2) == 1, sig | (std::uint64_t{1} << 63), 127};
    }
    // k, k + 1/2 and their neighbours for k around +-32767, +-32768 and 0.
    Parts near_sixteen_bit_limit() {
        const double k = static_cast<double>(pick({0, 1, 2, 3, 32766, 32767, 32768, 32769}));
        const double offset = static_cast<double>(pick({0, 1})) * 0.5;
        Wide w = Wide(k + offset);
        const std::int64_t ulps = static_cast<std::int64_t>(below(5)) - 2;
        Parts p = parts_of(w);
        if (p.sig != 0) p.sig += static_cast<std::uint64_t>(ulps);  // modulo 2^64
        if (p.sig >> 63 == 0 && p.sig != 0) p = parts_of(Wide::from_parts(false, p.sig, p.exp));
        p.sign = below(2) == 1;
        return p;
    }
    // Exactly halfway between two singles or two doubles, and one unit either side.
    Parts halfway() {
        const int kept = below(2) == 0 ? 24 : 53;
        std::uint64_t sig = (random() | (std::uint64_t{1} << 63)) >> (64 - kept) << (64 - kept);
        sig |= std::uint64_t{1} << (63 - kept);
        sig += random() % 3 - 1;
        const std::int32_t exp = kept == 24 ? static_cast<std::int32_t>(below(280)) - 150
                                            : static_cast<std::int32_t>(below(2100)) - 1075;
        return {below(2) == 1, sig, exp};
    }
    Parts small() {
        switch (below(5)) {
        case 0: return {below(2) == 1, 0, 0};
        case 1: return {below(2) == 1, std::uint64_t{1} << 63, static_cast<std::int32_t>(below(60)) - 30};
        case 2: return from_float_bits(static_cast<std::uint32_t>(below(4)));      // least subnormals
        case 3: return from_double_bits(below(4) | (below(2) << 63));
        default: return {below(2) == 1, 0, Wide::special};  // infinity
        }
    }

    std::mt19937_64 random;
};

std::string text_of(const Parts& p) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %016" PRIx64 " %" PRId32, p.sign ? 1 : 0, p.sig, p.exp);
    return buffer;
}

#ifdef MARVON_X87
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

long double to_x87(const Parts& p) {
    long double x = 0;
    unsigned char bytes[sizeof x] = {};
    std::uint16_t top = 0;
    std::uint64_t sig = p.sig;
    if (p.exp == Wide::special) {
        top = 0x7FFF;
        sig = (std::uint64_t{1} << 63) | (p.sig != 0 ? std::uint64_t{1} << 62 : 0);
    } else if (p.sig != 0) {
        // The format's subnormals: exponent field 0, integer bit clear.
        int e = p.exp;
        if (e < -16382) {
            sig >>= (-16382 - e);
            e = -16382;
            if (sig >> 63 == 0) top = 0;
            else top = static_cast<std::uint16_t>(e + 16383);
        } else {
            top = static_cast<std::uint16_t>(e + 16383);
        }
    }
    if (p.sign) top |= 0x8000;
    std::memcpy(bytes, &sig, 8);
    std::memcpy(bytes + 8, &top, 2);
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

Parts parts_of_x87(long double x) {
    unsigned char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    std::uint64_t sig;
    std::uint16_t top;
    std::memcpy(&sig, bytes, 8);
    std::memcpy(&top, bytes + 8, 2);
    const bool sign = top >> 15;
    const int field = top & 0x7FFF;
    if (field == 0x7FFF) return parts_of((sig << 1) != 0 ? Wide::not_a_number() : Wide::infinity(sign));
    if (field == 0) return parts_of(Wide::from_parts(sign, sig, -16382));
    return parts_of(Wide::from_parts(sign, sig, field - 16383));
}

Parts reference(Op op, long double a, long double b) {
    switch (op) {
    case Op::add: return parts_of_x87(a + b);
    case Op::subtract: return parts_of_x87(a - b);
    case Op::multiply: return parts_of_x87(a * b);
    case Op::divide: return parts_of_x87(a / b);
    case Op::floor: return parts_of_x87(std::floor(a));
    case Op::nearest: return parts_of_x87(std::nearbyint(a));
    case Op::to_float: return bits_of(static_cast<float>(a));
    case Op::to_double: return bits_of(static_cast<double>(a));
    case Op::less: return {false, a < b ? 1u : 0u, 0};
    case Op::equal: return {false, a == b ? 1u : 0u, 0};
    }
    return {};
}

TEST(WideAgainstX87, EveryOperationOnRandomAndEdgeOperands) {
    const std::uint64_t cases = env_number("MARVON_WIDE_CASES", 1'000'000);
    const std::uint64_t seed = env_number("MARVON_WIDE_SEED", 20261221);
    for (Op op : all_ops) {
        Operands operands(seed + static_cast<std::uint64_t>(op));
        std::uint64_t mismatches = 0;
        for (std::uint64_t i = 0; i < cases; ++i) {
            const Parts a = operands.any();
            const Parts b = operands.partner(a);
            const Parts ours = apply(op, to_wide(a), to_wide(b));
            const Parts theirs = reference(op, to_x87(a), to_x87(b));
            if (!same(ours, theirs) && ++mismatches <= 5)
                ADD_FAILURE() << op_name(op) << " " << text_of(a) << " , " << text_of(b) << ": ours "
                              << text_of(ours) << ", x87 " << text_of(theirs);
        }
        std::printf("%-9s %" PRIu64 " cases, %" PRIu64 " mismatches\n", op_name(op), cases, mismatches);
        EXPECT_EQ(mismatches, 0u) << op_name(op);
    }
}

// The table for other CPUs: the same kind of operands, results from the x87.
bool write_table(const char* out_path) {
    std::ofstream out(out_path);
    if (!out) return false;
    out << "# op  a: sign significand exponent  b: ...  result: ...  (written on x86-64 from the x87)\n";
    for (Op op : all_ops) {
        Operands operands(7 + static_cast<std::uint64_t>(op));
        for (int i = 0; i < 1000; ++i) {
            const Parts a = operands.any();
            const Parts b = operands.partner(a);
            out << op_name(op) << ' ' << text_of(a) << ' ' << text_of(b) << ' '
                << text_of(reference(op, to_x87(a), to_x87(b))) << '\n';
        }
    }
    return static_cast<bool>(out.flush());
}
#endif

Parts read_parts(std::istringstream& in) {
    int sign = 0;
    std::string sig;
    std::int64_t exp = 0;
    in >> sign >> sig >> exp;
    return {sign != 0, std::strtoull(sig.c_str(), nullptr, 16), static_cast<std::int32_t>(exp)};
}

TEST(WideTable, StoredCasesFromTheX87) {
    std::ifstream in(MARVON_WIDE_TABLE);
    ASSERT_TRUE(in) << MARVON_WIDE_TABLE;
    std::string line;
    std::uint64_t cases = 0, mismatches = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        Op op = Op::add;
        bool known = false;
        for (Op o : all_ops)
            if (name == op_name(o)) op = o, known = true;
        ASSERT_TRUE(known) << line;
        const Parts a = read_parts(fields), b = read_parts(fields), expected = read_parts(fields);
        ++cases;
        const Parts ours = apply(op, to_wide(a), to_wide(b));
        if (!same(ours, expected) && ++mismatches <= 5)
            ADD_FAILURE() << line << ": ours " << text_of(ours);
    }
    std::printf("stored table: %" PRIu64 " cases, %" PRIu64 " mismatches\n", cases, mismatches);
    EXPECT_GT(cases, 0u);
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace

// The tests, or with --write-table PATH the stored table written afresh.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-table") {
#ifdef MARVON_X87
        if (write_table(argv[2])) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
#else
        std::fprintf(stderr, "the table is written from the x87, on x86-64 only\n");
#endif
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
