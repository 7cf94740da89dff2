// Included first in every file of the browser build.  Debian's emscripten
// 3.1.6 ships libc++ 13, which lacks a few C++20 library parts that libc++
// 14 and libstdc++ have; the compiler (clang 14) has what they are built on.
#pragma once

#include <version>

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_bit_cast)
namespace std {
// std::bit_cast (<bit>), as libc++ 14 defines it.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
