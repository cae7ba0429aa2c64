// SPDX-License-Identifier: GPL-3.0-or-later
// Bit matrix transposes, for turning rows of one kind (basis rows, share
// columns) into rows of the other a word at a time.
#ifndef TESSELLON_CORE_BASE_BITTRANSPOSE_H
#define TESSELLON_CORE_BASE_BITTRANSPOSE_H

#include <cstdint>

// Transposes a 64 x 64 bit matrix held as words (Hacker's Delight, 7-3):
// afterwards bit c of a[r] is what bit 63 - r of a[63 - c] was.
inline void transpose64(std::uint64_t* a) {
  std::uint64_t m = 0x00000000FFFFFFFFull;
  for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
    for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const std::uint64_t t = (a[k] ^ (a[k | j] >> j)) & m;
      a[k] ^= t;
      a[k | j] ^= t << j;
    }
  }
}

// Transposes an 8 x 8 bit matrix held as bytes (byte r, bit c) into
// (byte c, bit r); Hacker's Delight, section 7-3.
inline std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

#endif  // TESSELLON_CORE_BASE_BITTRANSPOSE_H
