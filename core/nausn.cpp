/*
 * Builds the basis matrices for a scheme whose only qualified group is all n participants
 * together. Every n-bit row appears once: even-weight rows go to the white basis and odd-weight
 * rows to the black one.
 */
#include "core/nausn.h"

#include <bit>

NausN::NausN(std::uint32_t n) : VCryptScheme(n) { buildBasis(); }

NausN::~NausN() {
  blackBasis.reset();
  whiteBasis.reset();
}

void NausN::buildBasis() {
  const std::uint32_t n = participants;
  // Half of the 2^n bit patterns have odd weight, so each basis gets 2^(n-1) rows; for n = 2,
  // white holds 00 and 11 and black holds 01 and 10.
  const std::uint32_t rows = std::uint32_t{1} << (n - 1);
  blackBasis = std::make_unique<Matrix>(rows, n);
  whiteBasis = std::make_unique<Matrix>(rows, n);
  std::uint32_t nextWhite = 0;
  std::uint32_t nextBlack = 0;
  // Visit every counter value once; bit i of the counter is participant i.
  const std::uint64_t values = std::uint64_t{1} << n;
  for (std::uint64_t counter = 0; counter < values; ++counter) {
    const bool odd = (std::popcount(counter) & 1) != 0;
    Matrix& target = odd ? *blackBasis : *whiteBasis;
    const std::uint32_t row = odd ? nextBlack++ : nextWhite++;
    for (std::uint32_t i = 0; i < n; ++i) {
      if ((counter >> i) & 1u) target.set(row, i, 1);
    }
  }
}

std::vector<std::vector<std::uint32_t>> NausN::qualifiedGroups() const {
  std::vector<std::uint32_t> everyone(participants);
  for (std::uint32_t i = 0; i < participants; ++i) everyone[i] = i;
  return {everyone};
}
