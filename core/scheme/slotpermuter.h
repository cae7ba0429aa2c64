// SPDX-License-Identifier: GPL-3.0-or-later
// SlotPermuter: draws the random row arrangement of one secret pixel.
//
// For source rows i = 0, 1, ..., R-1 in turn it draws b uniform in
// [0, R - i) and gives row i the b-th still free slot (counting from 0).
// Tiny blocks keep the free slots as bits of a word, small ones in an
// ordered array that closes the gap after each pick; large ones find the
// slot in a Fenwick tree in O(log R),
// so a 524,288-row basis is arranged in milliseconds instead of by a linear
// walk. Both give exactly the slots of the linear walk.
#ifndef TESSELLON_CORE_SCHEME_SLOTPERMUTER_H
#define TESSELLON_CORE_SCHEME_SLOTPERMUTER_H

#include <cstdint>
#include <vector>

class RandomSource;

class SlotPermuter {
 public:
  // REQUIRES: rows > 0.
  explicit SlotPermuter(std::uint32_t rows);

  // Draws exactly rows() values from `source` and returns slot, where
  // slot[p] = i means source row i took free slot p. The reference stays
  // valid until the next draw or the permuter's destruction.
  const std::vector<std::uint32_t>& draw(RandomSource& source);

  std::uint32_t rows() const { return rowCount; }

 private:
  static constexpr std::uint32_t kListLimit = 256;

  const std::uint32_t rowCount;
  std::uint32_t treeSize = 0;           // power of two >= rowCount, Fenwick only
  std::vector<std::uint32_t> allFree;   // Fenwick tree with every slot free
  std::vector<std::uint32_t> tree;      // working copy, 1-based
  std::vector<std::uint16_t> freeList;  // free slots in order, small blocks only
  std::vector<std::uint32_t> draws;
  std::vector<std::uint32_t> slot;
};

#endif  // TESSELLON_CORE_SCHEME_SLOTPERMUTER_H
