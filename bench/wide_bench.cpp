// The wide format's add, multiply and divide beside the host's long double
// (on x86-64 the x87 extended format) on the same operands: pairs of
// seeded random singles times random powers of two, as the game's sums and
// products see them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "console/wide.h"

namespace {

constexpr std::size_t count = 1024;

const std::vector<double>& operands() {
    static const std::vector<double> values = [] {
        std::mt19937_64 random(20261221);
        std::uniform_real_distribution<float> figure(-1000.0f, 1000.0f);
        std::uniform_int_distribution<int> power(-20, 20);
        std::vector<double> v(2 * count);
        for (double& x : v) x = std::ldexp(static_cast<double>(figure(random)), power(random));
        return v;
    }();
    return values;
}

template <typename T, typename Op>
void run(benchmark::State& state, Op op) {
    std::vector<T> a, b;
    for (std::size_t i = 0; i < count; ++i) {
        a.push_back(T(operands()[2 * i]));
        b.push_back(T(operands()[2 * i + 1]));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        T r = op(a[i], b[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_wide_add(benchmark::State& s) { run<Wide>(s, [](Wide x, Wide y) { return x + y; }); }
void BM_wide_mul(benchmark::State& s) { run<Wide>(s, [](Wide x, Wide y) { return x * y; }); }
void BM_wide_div(benchmark::State& s) { run<Wide>(s, [](Wide x, Wide y) { return x / y; }); }
void BM_long_double_add(benchmark::State& s) {
    run<long double>(s, [](long double x, long double y) { return x + y; });
}
void BM_long_double_mul(benchmark::State& s) {
    run<long double>(s, [](long double x, long double y) { return x * y; });
}
void BM_long_double_div(benchmark::State& s) {
    run<long double>(s, [](long double x, long double y) { return x / y; });
}

}  // namespace

BENCHMARK(BM_wide_add);
BENCHMARK(BM_long_double_add);
BENCHMARK(BM_wide_mul);
BENCHMARK(BM_long_double_mul);
BENCHMARK(BM_wide_div);
BENCHMARK(BM_long_double_div);
