// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/rowreduction.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

#include "core/base/largevector.h"

namespace {

// The black rows still present, as bits, with block counts in a Fenwick
// tree so that "the i-th remaining row" costs a descent over a small tree
// and a scan of a few words, and "the next remaining row after o" is
// usually found in the same word.
class PresentRows {
 public:
  explicit PresentRows(std::uint32_t size)
      : bits((size + 63) / 64, ~std::uint64_t{0}),
        blocks((bits.size() + kWordsPerBlock - 1) / kWordsPerBlock),
        tree(blocks + 1, 0),
        count(size) {
    if (size % 64 != 0) bits.back() = (std::uint64_t{1} << (size % 64)) - 1;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint32_t ones = 0;
      for (std::size_t w = b * kWordsPerBlock; w < std::min(bits.size(), (b + 1) * kWordsPerBlock);
           ++w)
        ones += static_cast<std::uint32_t>(std::popcount(bits[w]));
      tree[b + 1] = ones;
    }
    for (std::size_t k = 1; k <= blocks; ++k) {
      const std::size_t parent = k + (k & (0 - k));
      if (parent <= blocks) tree[parent] += tree[k];
    }
    topBit = 1;
    while (topBit * 2 <= blocks) topBit <<= 1;
  }
  std::uint32_t remaining() const { return count; }
  // Original index of the remaining row at position `rank`.
  // REQUIRES: rank < remaining().
  std::uint32_t select(std::uint32_t rank) const {
    std::size_t block = 0;
    for (std::size_t step = topBit; step != 0; step >>= 1) {
      const std::size_t next = block + step;
      if (next <= blocks && tree[next] <= rank) {
        block = next;
        rank -= tree[next];
      }
    }
    for (std::size_t w = block * kWordsPerBlock;; ++w) {
      std::uint64_t word = bits[w];
      const auto ones = static_cast<std::uint32_t>(std::popcount(word));
      if (rank >= ones) {
        rank -= ones;
        continue;
      }
      for (; rank > 0; --rank) word &= word - 1;
      return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
    }
  }
  // The first remaining row after `index`, or kNone.
  std::uint32_t after(std::uint32_t index) const {
    std::size_t w = (std::size_t{index} + 1) / 64;
    if (w >= bits.size()) return kNone;
    std::uint64_t word = bits[w] & (~std::uint64_t{0} << ((index + 1) % 64));
    while (word == 0) {
      if (++w == bits.size()) return kNone;
      word = bits[w];
    }
    return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
  }
  void erase(std::uint32_t index) {
    bits[index / 64] &= ~(std::uint64_t{1} << (index % 64));
    for (std::size_t k = index / 64 / kWordsPerBlock + 1; k <= blocks; k += k & (0 - k)) --tree[k];
    --count;
  }

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

 private:
  static constexpr std::size_t kWordsPerBlock = 8;
  std::vector<std::uint64_t> bits;
  std::size_t blocks;
  std::vector<std::uint32_t> tree;
  std::uint32_t count;
  std::size_t topBit;
};

// Black row indexes ordered by (id, index), and where the rows of an id
// lie in that order: by counting when the ids are small (bucket[id] ..
// bucket[id + 1]), else by a comparison sort (no buckets).
struct RowsById {
  std::vector<std::uint32_t> sorted;
  std::vector<std::uint32_t> bucket;

  explicit RowsById(const std::vector<std::uint64_t>& ids) {
    reserveLarge(sorted, ids.size());
    sorted.resize(ids.size());
    const auto rows = static_cast<std::uint32_t>(ids.size());
    const std::uint64_t largest = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
    if (largest < (std::uint64_t{1} << 22) || largest < 2 * std::uint64_t{rows}) {
      reserveLarge(bucket, static_cast<std::size_t>(largest) + 2);
      bucket.assign(static_cast<std::size_t>(largest) + 2, 0);
      for (std::uint64_t id : ids) ++bucket[static_cast<std::size_t>(id) + 1];
      for (std::size_t k = 1; k < bucket.size(); ++k) bucket[k] += bucket[k - 1];
      std::vector<std::uint32_t> next(bucket.begin(), bucket.end() - 1);
      for (std::uint32_t r = 0; r < rows; ++r) sorted[next[static_cast<std::size_t>(ids[r])]++] = r;
      return;
    }
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return ids[a] != ids[b] ? ids[a] < ids[b] : a < b;
    });
  }

  // The position in `sorted` of the first row with this id and an index of
  // at least `from`, or of the first row past them.
  std::uint32_t firstAtOrAfter(const std::vector<std::uint64_t>& ids, std::uint64_t id,
                               std::uint32_t from) const {
    if (!bucket.empty()) {
      if (id + 1 >= bucket.size()) return static_cast<std::uint32_t>(sorted.size());
      const auto begin = sorted.begin() + bucket[static_cast<std::size_t>(id)];
      const auto end = sorted.begin() + bucket[static_cast<std::size_t>(id) + 1];
      return static_cast<std::uint32_t>(std::lower_bound(begin, end, from) - sorted.begin());
    }
    return static_cast<std::uint32_t>(
        std::lower_bound(
            sorted.begin(), sorted.end(), std::make_pair(id, from),
            [&](std::uint32_t row, const std::pair<std::uint64_t, std::uint32_t>& key) {
              return ids[row] != key.first ? ids[row] < key.first : row < key.second;
            }) -
        sorted.begin());
  }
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
  // in their original order.
  const RowsById byId(blackIds);
  const std::vector<std::uint32_t>& sorted = byId.sorted;
  if (stillGoing && !stillGoing()) return false;
  // nextAlive[s]: the first position >= s in `sorted` whose row is still
  // present (path-compressed; blackRows means none).
  std::vector<std::uint32_t> nextAlive;
  reserveLarge(nextAlive, std::size_t{blackRows} + 1);
  nextAlive.resize(std::size_t{blackRows} + 1);
  std::iota(nextAlive.begin(), nextAlive.end(), 0u);
  auto findAlive = [&](std::uint32_t s) {
    std::uint32_t root = s;
    while (nextAlive[root] != root) root = nextAlive[root];
    while (nextAlive[s] != root) s = std::exchange(nextAlive[s], root);
    return root;
  };
  PresentRows present(blackRows);
  constexpr std::uint32_t kNone = PresentRows::kNone;

  // The literal scan keeps a position i among the remaining black rows and
  // a count j of white rows kept. Here the position is held as the original
  // index of the black row it points at (kNone: past the end), which after
  // a removal is simply the next remaining row.
  std::uint32_t kept = 0;
  auto rowAtRank = [&](std::uint32_t rank) {
    return rank < present.remaining() ? present.select(rank) : kNone;
  };
  std::uint32_t from = rowAtRank(0);
  for (std::uint32_t w = 0; w < whiteRows; ++w) {
    if (stillGoing && w % kAskEvery == kAskEvery - 1 && !stillGoing()) return false;
    std::uint32_t match = kNone;
    if (from != kNone) {
      // The first black row equal to white row w at or after `from`.
      const auto s = findAlive(byId.firstAtOrAfter(blackIds, whiteIds[w], from));
      if (s < blackRows && blackIds[sorted[s]] == whiteIds[w]) {
        match = sorted[s];
        nextAlive[s] = s + 1;
      }
    }
    if (match == kNone) {
      // Not found: the scan runs off the end and moves to the next white row.
      ++kept;
      from = rowAtRank(kept);
      continue;
    }
    present.erase(match);
    out.white[w] = true;
    out.black[match] = true;
    ++out.count;
    from = present.after(match);
    if (from == kNone) {
      // The scan ran off the end right after the removal: the white row that
      // moved into place is stepped over without being compared.
      ++w;
      if (w < whiteRows) ++kept;
      from = rowAtRank(kept);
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
