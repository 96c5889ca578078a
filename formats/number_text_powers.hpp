// The powers both halves of the number text module compute with (writing and
// reading, formats/number_text_*.cpp); not for other rooms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats::number_text_powers {

// The steps of the fast paths are small and run once per number: each is
// made part of its caller.
#if defined(__GNUC__)
#define FORMATS_INLINE [[gnu::always_inline]] inline
#else
#define FORMATS_INLINE inline
#endif

// base^0 .. base^(count - 1).
template <class T, std::size_t count>
constexpr std::array<T, count> powers_of(T base) {
    std::array<T, count> a{};
    T v = 1;
    for (auto& x : a) {
        x = v;
        v *= base;
    }
    return a;
}

// 10^0 .. 10^19, the powers of ten of 64 bits.
inline constexpr auto powers_of_ten_64 = powers_of<std::uint64_t, 20>(10);

constexpr std::uint64_t ten_to(int k) { return powers_of_ten_64[static_cast<std::size_t>(k)]; }

// 10^0 .. 10^22, the powers of ten that are exact doubles.
inline constexpr auto exact_powers_of_ten = powers_of<double, 23>(10.0);

}  // namespace formats::number_text_powers
