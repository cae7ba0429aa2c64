// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/slotpermuter.h"

#include <gtest/gtest.h>

#include <random>

#include "testsupport.h"

namespace {

// The free-slot rule as first written: a linear walk to the b-th free slot.
std::vector<std::uint32_t> literalSlots(std::uint32_t rows, RandomSource& source) {
  // Every slot starts at -1 (free), and each row i in turn claims one of the free slots, so after
  // the loop every slot holds a row number and the conversion to unsigned below sees no -1.
  std::vector<std::int64_t> slot(rows, -1);
  for (std::uint32_t i = 0; i < rows; ++i) {
    // One draw per row, bounded by the number of slots still free, so a full walk costs exactly
    // `rows` draws, which the test compares with the fast path's count.
    std::uint32_t b = source.below(rows - i);
    std::uint32_t p = 0;
    // Taken slots are skipped without touching b. The loop stops at the free slot that has exactly
    // b free slots before it, e.g. with slots {free, taken, free} and b = 1 it stops at slot 2.
    for (;; ++p) {
      if (slot[p] != -1) continue;
      if (b == 0) break;
      --b;
    }
    slot[p] = i;
  }
  return std::vector<std::uint32_t>(slot.begin(), slot.end());
}

TEST(SlotPermuterTest, MatchesTheLinearWalkOnScriptedDraws) {
  std::mt19937 engine(7);
  for (std::uint32_t rows : {1u, 2u, 3u, 5u, 8u, 31u, 64u, 100u, 132u, 1000u}) {
    SlotPermuter permuter(rows);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<std::uint32_t> script(rows);
      for (auto& v : script) v = engine();
      ScriptedSource fast(script);
      ScriptedSource slow(script);
      // Both sources replay the same script from its start, so equal results mean the permuter
      // turns each draw into the same slot as the linear walk.
      EXPECT_EQ(permuter.draw(fast), literalSlots(rows, slow)) << rows << " rows";
      EXPECT_EQ(fast.draws, rows);
    }
  }
}

TEST(SlotPermuterTest, ZeroDrawsGiveTheIdentity) {
  SlotPermuter permuter(9);
  // A one-value script cycles, so every draw is 0: each row takes the first free slot and row i
  // lands in slot i.
  ScriptedSource zeros({0});
  const auto& slot = permuter.draw(zeros);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(slot[i], i);
}

}  // namespace
