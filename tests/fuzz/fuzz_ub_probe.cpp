// A target with undefined behaviour on every input (a signed overflow), for
// tools/fuzz.sh to show that such a finding fails a fuzz run.  It is not one
// of the targets the script fuzzes.
#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t size) {
    volatile int largest = std::numeric_limits<int>::max();
    const int sum = largest + static_cast<int>(size % 2) + 1;
    return sum == 0 ? 0 : 0;
}
