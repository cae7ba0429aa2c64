#include "core/randomsource.h"

#include <QRandomGenerator>

RandomSource::~RandomSource() = default;

RandomSource& RandomSource::system() {
  thread_local SystemRandomSource source;
  return source;
}

std::uint32_t SystemRandomSource::nextWord() {
  if (position == buffer.size()) {
    QRandomGenerator::system()->fillRange(buffer.data(), buffer.size());
    position = 0;
  }
  return buffer[position++];
}

std::uint32_t SystemRandomSource::below(std::uint32_t bound) {
  // Lemire, "Fast Random Integer Generation in an Interval" (2019): the high
  // word of x * bound is uniform once the low words below 2^32 mod bound are
  // rejected.
  std::uint64_t product = std::uint64_t{nextWord()} * bound;
  auto low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      product = std::uint64_t{nextWord()} * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}
