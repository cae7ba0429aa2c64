#include "core/randomsource.h"

#include <gtest/gtest.h>

#include <array>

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
