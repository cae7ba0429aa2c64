// RandomSource: where every random draw of the program comes from.
//
// The secrecy of each share rests on the row permutations being
// unpredictable, so the program draws only from system(): a generator fed by
// the operating system's cryptographic source, read in bulk. Tests substitute
// a scripted source to check the permutation algorithm exactly.
#ifndef TESSELLON_CORE_RANDOMSOURCE_H
#define TESSELLON_CORE_RANDOMSOURCE_H

#include <array>
#include <cstddef>
#include <cstdint>

class RandomSource {
 public:
  RandomSource() = default;
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;
  virtual ~RandomSource();

  // A value uniform in [0, bound), without modulo bias.
  // REQUIRES: bound > 0.
  virtual std::uint32_t below(std::uint32_t bound) = 0;

  // The calling thread's cryptographic source. Lives as long as the thread.
  static RandomSource& system();
};

// Reads the operating system's cryptographic generator a buffer at a time and
// reduces each 32-bit word to a range with Lemire's multiply-and-reject
// method.
class SystemRandomSource final : public RandomSource {
 public:
  SystemRandomSource() = default;
  std::uint32_t below(std::uint32_t bound) override;

 private:
  std::uint32_t nextWord();

  std::array<std::uint32_t, 4096> buffer{};
  std::size_t position = buffer.size();  // nothing read yet
};

#endif  // TESSELLON_CORE_RANDOMSOURCE_H
