// SPDX-License-Identifier: GPL-3.0-or-later
// Room for large working arrays.
//
// The basis of a large scheme is millions of rows, and on a virtual machine
// the first touch of each 4 KB page costs microseconds, more than the work
// done on it. reserveLarge() reserves the room at once and, for large
// arrays, asks the kernel for 2 MB pages, so that a 50 MB array costs 25
// page faults instead of 12,800; reserved room that is never touched costs
// no memory.
#ifndef TESSELLON_CORE_BASE_LARGEVECTOR_H
#define TESSELLON_CORE_BASE_LARGEVECTOR_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Asks for 2 MB pages for the whole 2 MB pages inside [data, data + bytes).
// Only a hint: where the kernel declines, small pages serve as before.
inline void adviseHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (begin + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

template <typename T>
void reserveLarge(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

#endif  // TESSELLON_CORE_BASE_LARGEVECTOR_H
