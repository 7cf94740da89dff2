// Time per call of the two conversions beside the standard library's on the
// same inputs: number_text against the shortest std::to_chars of a float,
// number_from_text against std::from_chars of a double.  Inputs are seeded
// random finite singles (all magnitudes) and the game's typical stakes.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/number_reading.h"
#include "console/number_text.h"

namespace {

// Each input set holds this many values, and the timed loops cycle through them, so a figure is an
// average over the set rather than the cost of one value.
constexpr std::size_t input_count = 4096;

std::vector<float> random_singles() {
    std::mt19937 random(7);
    std::vector<float> out;
    while (out.size() < input_count) {
        // Every 32-bit pattern is equally likely, so exponents are spread evenly, from subnormals
        // to the largest singles. Patterns with all exponent bits set are infinities or NaNs and
        // are dropped, so the loop counts values kept, not draws.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) out.push_back(f);
    }
    return out;
}

std::vector<float> stake_singles() {
    std::mt19937 random(11);
    std::vector<float> out;
    // Whole numbers from 0 to 99999 lie below 2^24, so each converts to a float exactly.
    for (std::size_t i = 0; i < input_count; ++i) out.push_back(static_cast<float>(random() % 100000));
    return out;
}

// Texts both readers accept: the shortest text of each single.
std::vector<std::string> texts_of(const std::vector<float>& values) {
    std::vector<std::string> out;
    for (float f : values) {
        char buffer[32];
        // to_chars writes no terminating null; the returned ptr marks the end of the text.
        out.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, f).ptr);
    }
    return out;
}

const std::vector<float>& singles(int kind) {
    // Both sets are built on the first call, whichever is asked for. The benchmarks call this
    // before their timed loop, so the building is not measured.
    static const std::vector<float> random = random_singles(), stakes = stake_singles();
    return kind == 0 ? random : stakes;
}

const std::vector<std::string>& texts(int kind) {
    static const std::vector<std::string> random = texts_of(singles(0)), stakes = texts_of(singles(1));
    return kind == 0 ? random : stakes;
}

void name_inputs(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "random singles" : "stakes"); }

void BM_number_text(benchmark::State& state) {
    const auto& in = singles(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        Text t = number_text(in[i++ % in.size()]);
        benchmark::DoNotOptimize(t);
    }
    name_inputs(state);
}

void BM_to_chars_shortest_float(benchmark::State& state) {
    const auto& in = singles(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        char buffer[32];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, in[i++ % in.size()]);
        benchmark::DoNotOptimize(r);
        // The result r holds only a pointer and an error code, so the digits need their own guard
        // or the compiler could drop the writes to buffer.
        benchmark::DoNotOptimize(buffer);
    }
    name_inputs(state);
}

void BM_number_from_text(benchmark::State& state) {
    const auto& in = texts(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        double v = number_from_text(in[i++ % in.size()]);
        benchmark::DoNotOptimize(v);
    }
    name_inputs(state);
}

void BM_from_chars_double(benchmark::State& state) {
    const auto& in = texts(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        // Taken by reference, so that no string copy is timed.
        const std::string& t = in[i++ % in.size()];
        double v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(v);
    }
    name_inputs(state);
}

}  // namespace

// Argument 0 selects the random singles and 1 the stakes.
BENCHMARK(BM_number_text)->Arg(0)->Arg(1);
BENCHMARK(BM_to_chars_shortest_float)->Arg(0)->Arg(1);
BENCHMARK(BM_number_from_text)->Arg(0)->Arg(1);
BENCHMARK(BM_from_chars_double)->Arg(0)->Arg(1);
