// Large arrays of the sheet model: on Linux the kernel is asked to back them
// with huge pages, so that filling a model of many cells does not take a
// page fault every 4 KiB. Elsewhere this does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace sheet {

inline void prefer_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    if (bytes < 2 * huge) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

template <class Vector>
void reserve_large(Vector& v, std::size_t count) {
    v.reserve(count);
    prefer_huge_pages(v.data(), v.capacity() * sizeof(*v.data()));
}

}  // namespace sheet
