// Every finite single through number_text, compared with the string
// formulation of the tests, on every core.  Prints the patterns checked, the
// mismatches and the first few of them in hex.  Run on demand:
//   number_text_exhaustive [first_hex last_hex [stride [threads]]]
// With a stride only every stride-th pattern from first_hex on is checked
// (the test run takes every 4,096th under emulation).
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "console/number_text.h"
#include "tests/support/number_text_reference.h"

namespace {

constexpr std::uint64_t chunk = 1 << 20;
constexpr std::size_t shown_mismatches = 20;

struct Tally {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex lock;
    std::vector<std::uint32_t> first;
};

// Check the patterns first, first + stride, ... up to last, chunk by chunk.
void check_range(Tally& tally, std::uint64_t first, std::uint64_t last, std::uint64_t stride) {
    const std::uint64_t count = (last - first) / stride + 1;
    for (;;) {
        const std::uint64_t from = tally.next.fetch_add(chunk);
        if (from >= count) return;
        const std::uint64_t to = std::min(count - 1, from + chunk - 1);
        std::uint64_t checked = 0, wrong = 0;
        for (std::uint64_t i = from; i <= to; ++i) {
            const auto bits = static_cast<std::uint32_t>(first + i * stride);
            const float f = std::bit_cast<float>(bits);
            if (!std::isfinite(f)) continue;
            ++checked;
            if (number_text(f) != reference_number_text(f)) {
                ++wrong;
                std::lock_guard<std::mutex> hold(tally.lock);
                if (tally.first.size() < shown_mismatches) tally.first.push_back(bits);
            }
        }
        tally.checked += checked;
        tally.mismatches += wrong;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t first = 0, last = 0xFFFFFFFFu, stride = 1;
    if (argc >= 3) {
        first = std::strtoull(argv[1], nullptr, 16);
        last = std::strtoull(argv[2], nullptr, 16);
    }
    if (argc >= 4) stride = std::max<std::uint64_t>(1, std::strtoull(argv[3], nullptr, 10));
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (argc >= 5) cores = std::max(1u, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    if (cores == 1) {
        check_range(tally, first, last, stride);  // no thread: some emulators hang starting one
    } else {
        for (unsigned i = 0; i < cores; ++i) workers.emplace_back(check_range, std::ref(tally), first, last, stride);
        for (auto& w : workers) w.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::sort(tally.first.begin(), tally.first.end());
    std::printf("patterns %08llx..%08llx on %u threads in %.1f s\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(last), cores,
                seconds);
    std::printf("checked %llu finite patterns, %llu mismatches\n",
                static_cast<unsigned long long>(tally.checked.load()),
                static_cast<unsigned long long>(tally.mismatches.load()));
    for (std::uint32_t bits : tally.first) {
        const float f = std::bit_cast<float>(bits);
        std::printf("  0x%08x: number_text \"%s\", reference \"%s\"\n", bits, number_text(f).c_str(),
                    reference_number_text(f).c_str());
    }
    return tally.mismatches == 0 ? 0 : 1;
}
