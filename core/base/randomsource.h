// SPDX-License-Identifier: GPL-3.0-or-later
// RandomSource: where every random draw of the program comes from.
//
// The secrecy of each share rests on the row permutations being
// unpredictable, so the program draws only from system(): a ChaCha20 key
// stream whose key comes from the operating system's cryptographic source.
// Tests substitute a scripted source to check the permutation algorithm
// exactly.
#ifndef TESSELLON_CORE_BASE_RANDOMSOURCE_H
#define TESSELLON_CORE_BASE_RANDOMSOURCE_H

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

  // out[i] = below(count - i) for i = 0 .. count-1, drawn in that order:
  // the draws of one row permutation, in one call.
  virtual void belowDescending(std::uint32_t count, std::uint32_t* out);

  // The calling thread's cryptographic source. Lives as long as the thread.
  static RandomSource& system();
};

// A cryptographic generator in the manner of arc4random: ChaCha20 (RFC 8439,
// libsodium's key stream) run in counter mode under a 256-bit key taken from
// the operating system (libsodium's randombytes), with the key replaced by fresh key-stream output
// at each refill, so that a later compromise does not reveal earlier draws. Ranges are reduced with
// Lemire's multiply-and-reject method, on 16-bit words for bounds up to 2^16 (every block size the
// program uses) to halve the key stream a permutation needs.
class SystemRandomSource final : public RandomSource {
 public:
  // Seeds the key from the operating system.
  SystemRandomSource();
  // Seeds from the given key, for checking the cipher against known vectors.
  SystemRandomSource(const std::array<std::uint32_t, 8>& key, std::uint32_t nonce0,
                     std::uint32_t nonce1, std::uint32_t nonce2, std::uint32_t counter);
  ~SystemRandomSource() override;

  std::uint32_t below(std::uint32_t bound) override;
  // Draws with the same distribution as below(count - i) in turn, from
  // fewer words of key stream (several bounds share one 64-bit word), so
  // the values differ from those of single draws.
  void belowDescending(std::uint32_t count, std::uint32_t* out) override;

  // One ChaCha20 block: 16 words of key stream for the given state (the
  // constants, key, block counter and nonce as RFC 8439 lays them out).
  static void block(const std::array<std::uint32_t, 16>& input,
                    std::array<std::uint32_t, 16>& output);

 private:
  std::uint32_t belowInline(std::uint32_t bound);
  std::uint16_t next16();
  std::uint32_t next32();
  std::uint64_t next64();
  void refill();

  static constexpr std::size_t kBlocksPerRefill = 64;
  std::array<std::uint32_t, 16> state{};
  std::array<std::uint32_t, 16 * kBlocksPerRefill> stream{};
  std::size_t halfWordsLeft = 0;  // unread 16-bit halves, taken from the end
};

#endif  // TESSELLON_CORE_BASE_RANDOMSOURCE_H
