#include "core/slotpermuter.h"

#include "core/randomsource.h"

SlotPermuter::SlotPermuter(std::uint32_t rows)
    : rowCount(rows), topBit(1), allFree(rows + 1, 0), tree(rows + 1, 0), slot(rows, 0) {
  while (topBit <= rowCount / 2) topBit <<= 1;
  // Fenwick node k covers the (k & -k) slots ending at k, all free.
  for (std::uint32_t k = 1; k <= rowCount; ++k) allFree[k] = k & (0u - k);
}

const std::vector<std::uint32_t>& SlotPermuter::draw(RandomSource& source) {
  tree = allFree;
  for (std::uint32_t i = 0; i < rowCount; ++i) {
    std::uint32_t b = source.below(rowCount - i);
    // Descend to the largest position whose prefix holds at most b free
    // slots; the next position is the (b+1)-th free one.
    std::uint32_t position = 0;
    for (std::uint32_t step = topBit; step != 0; step >>= 1) {
      const std::uint32_t next = position + step;
      if (next <= rowCount && tree[next] <= b) {
        position = next;
        b -= tree[next];
      }
    }
    slot[position] = i;  // 0-based slot index of 1-based position + 1
    for (std::uint32_t k = position + 1; k <= rowCount; k += k & (0u - k)) --tree[k];
  }
  return slot;
}
