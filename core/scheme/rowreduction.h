// SPDX-License-Identifier: GPL-3.0-or-later
// The common-row reduction: row pairs that are equal in the white and the
// black basis carry no information about the secret and are removed.
//
// The pairing is the one a literal scan of both matrices gives (each white
// row is paired with the first equal black row at or after a scan position
// that restarts at the white row's index, with the scan's quirks kept), so
// that the reduced basis is the same row for row as the share format has
// always produced. It finds each partner through black rows sorted by
// content and an order-statistics tree instead of comparing row after row,
// which for 20 participants would be 10^11 comparisons.
#ifndef TESSELLON_CORE_SCHEME_ROWREDUCTION_H
#define TESSELLON_CORE_SCHEME_ROWREDUCTION_H

#include <cstdint>
#include <functional>
#include <vector>

// Which rows the reduction removes: white[r] and black[r] are true for the
// removed rows of each basis.
struct CommonRows {
  std::vector<bool> white;
  std::vector<bool> black;
  std::uint32_t count = 0;  // removed from each basis
};

// Rows are given by ids: two rows are equal exactly when their ids are.
// Returns true and fills `out` when the search ran to its end; false, with
// `out` not to be used, when `stillGoing` (asked now and then) said stop.
bool findCommonRows(const std::vector<std::uint64_t>& whiteIds,
                    const std::vector<std::uint64_t>& blackIds, CommonRows& out,
                    const std::function<bool()>& stillGoing = {});

// Removes the common rows of two bases held as bit masks (bit i:
// participant i black). Returns false, leaving both untouched, when
// `stillGoing` stopped it.
bool removeCommonMaskRows(std::vector<std::uint64_t>& white, std::vector<std::uint64_t>& black,
                          const std::function<bool()>& stillGoing = {});

#endif  // TESSELLON_CORE_SCHEME_ROWREDUCTION_H
