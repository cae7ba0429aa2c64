// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/slotpermuter.h"

#include <bit>
#include <cstring>
#include <limits>

#include "core/base/randomsource.h"

SlotPermuter::SlotPermuter(std::uint32_t rows) : rowCount(rows), draws(rows), slot(rows) {
  if (rowCount <= kListLimit) {
    freeList.resize(rowCount);
    return;
  }
  treeSize = 1;
  while (treeSize < rowCount) treeSize <<= 1;
  // Fenwick node k covers the (k & -k) slots ending at k. Nodes past the
  // last real slot hold more than any draw, so the descent never takes them
  // and needs no bounds test.
  allFree.assign(treeSize + 1, 0);
  for (std::uint32_t k = 1; k <= treeSize; ++k) {
    allFree[k] = k <= rowCount ? (k & (0u - k)) : std::numeric_limits<std::uint32_t>::max() / 2;
  }
}

const std::vector<std::uint32_t>& SlotPermuter::draw(RandomSource& source) {
  source.belowDescending(rowCount, draws.data());
  if (rowCount <= 32) {
    // Free slots as the set bits of a word: clear the b lowest, take the
    // next.
    std::uint64_t free = (std::uint64_t{1} << rowCount) - 1;
    for (std::uint32_t i = 0; i < rowCount; ++i) {
      std::uint64_t candidates = free;
      for (std::uint32_t b = draws[i]; b != 0; --b) candidates &= candidates - 1;
      const auto p = static_cast<std::uint32_t>(std::countr_zero(candidates));
      slot[p] = i;
      free &= ~(std::uint64_t{1} << p);
    }
    return slot;
  }
  if (rowCount <= kListLimit) {
    for (std::uint32_t p = 0; p < rowCount; ++p) freeList[p] = static_cast<std::uint16_t>(p);
    for (std::uint32_t i = 0; i < rowCount; ++i) {
      const std::uint32_t left = rowCount - i;
      const std::uint32_t b = draws[i];
      slot[freeList[b]] = i;
      std::memmove(&freeList[b], &freeList[b + 1], (left - b - 1) * sizeof(std::uint16_t));
    }
    return slot;
  }
  tree = allFree;
  for (std::uint32_t i = 0; i < rowCount; ++i) {
    std::uint32_t b = draws[i];
    // Descend to the largest prefix holding at most b free slots; the slot
    // after it is the (b+1)-th free one.
    std::uint32_t at = 0;
    for (std::uint32_t step = treeSize; step != 0; step >>= 1) {
      const std::uint32_t next = at + step;
      const std::uint32_t count = tree[next];
      const bool take = count <= b;
      at = take ? next : at;
      b -= take ? count : 0;
    }
    slot[at] = i;
    for (std::uint32_t k = at + 1; k <= treeSize; k += k & (0u - k)) --tree[k];
  }
  return slot;
}
