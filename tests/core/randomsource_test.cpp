// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/randomsource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(RandomSourceTest, SystemSourceStaysBelowTheBound) {
  RandomSource& source = RandomSource::system();
  for (std::uint32_t bound : {1u, 2u, 3u, 7u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
    for (int i = 0; i < 2000; ++i) ASSERT_LT(source.below(bound), bound);
  }
}

TEST(RandomSourceTest, SystemSourceIsRoughlyUniform) {
  // 60,000 draws over 6 values: each count lies within 6 standard
  // deviations (about 550) of 10,000 unless the reduction is broken.
  std::array<int, 6> counts{};
  for (int i = 0; i < 60000; ++i) ++counts[RandomSource::system().below(6)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 550);
}

TEST(RandomSourceTest, TwoSourcesDoNotRepeatEachOther) {
  // Two sources seeded from the operating system, e.g. two requests in the
  // same second, share no sequence.
  SystemRandomSource a;
  SystemRandomSource b;
  int same = 0;
  for (int i = 0; i < 64; ++i) same += a.below(0xFFFFFFFFu) == b.below(0xFFFFFFFFu);
  EXPECT_LT(same, 4);
}

}  // namespace

namespace {

TEST(RandomSourceTest, ChaChaBlockMatchesTheReferenceVector) {
  // RFC 8439, section 2.3.2.
  std::array<std::uint32_t, 16> input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                                         0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                                         0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                                         0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const std::array<std::uint32_t, 16> expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                                  0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                                  0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                                  0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  std::array<std::uint32_t, 16> output{};
  SystemRandomSource::block(input, output);
  EXPECT_EQ(output, expected);
}

TEST(RandomSourceTest, SameKeyGivesSameDrawsAndDrawsUseTheWholeRange) {
  const std::array<std::uint32_t, 8> key = {1, 2, 3, 4, 5, 6, 7, 8};
  SystemRandomSource a(key, 0, 0, 0, 0);
  SystemRandomSource b(key, 0, 0, 0, 0);
  std::array<std::uint32_t, 300> first{};
  std::array<std::uint32_t, 300> second{};
  a.belowDescending(300, first.data());
  b.belowDescending(300, second.data());
  EXPECT_EQ(first, second);
  for (std::uint32_t i = 0; i < 300; ++i) EXPECT_LT(first[i], 300 - i);
  EXPECT_GT(std::count_if(first.begin(), first.end() - 1, [](std::uint32_t v) { return v > 0; }),
            250);
}

TEST(RandomSourceTest, BatchedDrawsAreJointlyUniform) {
  // Every one of the 6! = 720 draw sequences of a 6-row permutation, which
  // share one 64-bit word, turns up equally often (chi-square, 719 degrees
  // of freedom; 866 is the 0.0001 quantile, so a sound source fails once
  // in 10,000 runs and this fixed key never).
  const std::array<std::uint32_t, 8> key = {9, 8, 7, 6, 5, 4, 3, 2};
  SystemRandomSource source(key, 0, 0, 0, 0);
  std::vector<int> seen(720, 0);
  const int draws = 720 * 200;
  std::array<std::uint32_t, 6> out{};
  for (int d = 0; d < draws; ++d) {
    source.belowDescending(6, out.data());
    int index = 0;
    for (std::uint32_t i = 0; i < 6; ++i)
      index = index * static_cast<int>(6 - i) + static_cast<int>(out[i]);
    ++seen[static_cast<std::size_t>(index)];
  }
  double chi = 0;
  for (int count : seen) chi += (count - 200.0) * (count - 200.0) / 200.0;
  EXPECT_LT(chi, 866.0);
}

}  // namespace
