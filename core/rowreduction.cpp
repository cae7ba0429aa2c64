#include "core/rowreduction.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Order statistics over the black rows still present, so that "the i-th
// remaining row" and "how many remain before row o" cost O(log R).
class PresenceTree {
 public:
  explicit PresenceTree(std::uint32_t size) : tree(size + 1, 0), count(size) {
    for (std::uint32_t k = 1; k <= size; ++k) tree[k] = k & (0u - k);
    topBit = 1;
    while (topBit <= size / 2) topBit <<= 1;
  }
  std::uint32_t remaining() const { return count; }
  // Original index of the remaining row at position `rank`.
  // REQUIRES: rank < remaining().
  std::uint32_t select(std::uint32_t rank) const {
    std::uint32_t position = 0;
    const auto size = static_cast<std::uint32_t>(tree.size() - 1);
    for (std::uint32_t step = topBit; step != 0; step >>= 1) {
      const std::uint32_t next = position + step;
      if (next <= size && tree[next] <= rank) {
        position = next;
        rank -= tree[next];
      }
    }
    return position;
  }
  // Number of remaining rows before original index `index`.
  std::uint32_t rankOf(std::uint32_t index) const {
    std::uint32_t sum = 0;
    for (std::uint32_t k = index; k > 0; k -= k & (0u - k)) sum += tree[k];
    return sum;
  }
  void erase(std::uint32_t index) {
    const auto size = static_cast<std::uint32_t>(tree.size() - 1);
    for (std::uint32_t k = index + 1; k <= size; k += k & (0u - k)) --tree[k];
    --count;
  }

 private:
  std::vector<std::uint32_t> tree;
  std::uint32_t count;
  std::uint32_t topBit;
};

// How often the long loops ask whether to go on: often enough to stop
// within a few milliseconds, rarely enough to cost nothing.
constexpr std::uint32_t kAskEvery = 1u << 16;

}  // namespace

bool findCommonRows(const std::vector<std::uint64_t>& whiteIds,
                    const std::vector<std::uint64_t>& blackIds, CommonRows& out,
                    const std::function<bool()>& stillGoing) {
  const auto whiteRows = static_cast<std::uint32_t>(whiteIds.size());
  const auto blackRows = static_cast<std::uint32_t>(blackIds.size());
  out.white.assign(whiteRows, false);
  out.black.assign(blackRows, false);
  out.count = 0;
  if (whiteRows == 0) return true;

  // Black rows by (id, index): the rows equal to a white row form one run,
  // in their original order. Indexes only, so the ids are not copied.
  std::vector<std::uint32_t> sorted(blackRows);
  std::iota(sorted.begin(), sorted.end(), 0u);
  std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return blackIds[a] != blackIds[b] ? blackIds[a] < blackIds[b] : a < b;
  });
  if (stillGoing && !stillGoing()) return false;
  // nextAlive[s]: the first position >= s in `sorted` whose row is still
  // present (path-compressed; blackRows means none).
  std::vector<std::uint32_t> nextAlive(std::size_t{blackRows} + 1);
  std::iota(nextAlive.begin(), nextAlive.end(), 0u);
  auto findAlive = [&](std::uint32_t s) {
    std::uint32_t root = s;
    while (nextAlive[root] != root) root = nextAlive[root];
    while (nextAlive[s] != root) s = std::exchange(nextAlive[s], root);
    return root;
  };
  PresenceTree present(blackRows);

  std::uint32_t kept = 0;    // white rows kept so far: the scan's row j
  std::uint32_t scanAt = 0;  // position i in the remaining black rows
  for (std::uint32_t w = 0; w < whiteRows; ++w) {
    if (stillGoing && w % kAskEvery == kAskEvery - 1 && !stillGoing()) return false;
    std::uint32_t match = blackRows;
    if (scanAt < present.remaining()) {
      const std::uint32_t from = present.select(scanAt);
      // The first black row equal to white row w at or after `from`.
      const auto at = std::lower_bound(
          sorted.begin(), sorted.end(), std::make_pair(whiteIds[w], from),
          [&](std::uint32_t row, const std::pair<std::uint64_t, std::uint32_t>& key) {
            return blackIds[row] != key.first ? blackIds[row] < key.first : row < key.second;
          });
      const auto s = findAlive(static_cast<std::uint32_t>(at - sorted.begin()));
      if (s < blackRows && blackIds[sorted[s]] == whiteIds[w]) {
        match = sorted[s];
        nextAlive[s] = s + 1;
      }
    }
    if (match == blackRows) {
      // Not found: the scan runs off the end and moves to the next white row.
      ++kept;
      scanAt = kept;
      continue;
    }
    scanAt = present.rankOf(match);
    present.erase(match);
    out.white[w] = true;
    out.black[match] = true;
    ++out.count;
    if (scanAt >= present.remaining()) {
      // The scan ran off the end right after the removal: the white row that
      // moved into place is stepped over without being compared.
      ++w;
      if (w < whiteRows) ++kept;
      scanAt = kept;
    }
  }
  return true;
}

bool removeCommonMaskRows(std::vector<std::uint64_t>& white, std::vector<std::uint64_t>& black,
                          const std::function<bool()>& stillGoing) {
  CommonRows common;
  if (!findCommonRows(white, black, common, stillGoing)) return false;
  if (common.count == 0) return true;
  auto compact = [](std::vector<std::uint64_t>& rows, const std::vector<bool>& removed) {
    std::size_t out = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (!removed[r]) rows[out++] = rows[r];
    rows.resize(out);
    rows.shrink_to_fit();
  };
  compact(white, common.white);
  compact(black, common.black);
  return true;
}
