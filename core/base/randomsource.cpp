// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/randomsource.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Overwrites secrets in a way the optimiser keeps.
void wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

void toBytes(const std::uint32_t* words, std::size_t count, unsigned char* bytes) {
  for (std::size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
}

// Key stream for the key (state[4..11]), nonce (state[13..15]) and block
// counter (state[12]) of a ChaCha20 state, from libsodium, whose vectorised
// cipher is several times faster than a portable one. `bytes` is
// overwritten; its length is a multiple of 64.
void keyStream(const std::array<std::uint32_t, 16>& state, unsigned char* bytes,
               std::size_t length) {
  unsigned char key[crypto_stream_chacha20_ietf_KEYBYTES];
  unsigned char nonce[crypto_stream_chacha20_ietf_NONCEBYTES];
  toBytes(state.data() + 4, 8, key);
  toBytes(state.data() + 13, 3, nonce);
  std::memset(bytes, 0, length);
  crypto_stream_chacha20_ietf_xor_ic(bytes, bytes, length, nonce, state[12], key);
  wipe(key, sizeof key);
}

std::uint32_t wordAt(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

RandomSource::~RandomSource() = default;

void RandomSource::belowDescending(std::uint32_t count, std::uint32_t* out) {
  for (std::uint32_t i = 0; i < count; ++i) out[i] = below(count - i);
}

RandomSource& RandomSource::system() {
  thread_local SystemRandomSource source;
  return source;
}

SystemRandomSource::SystemRandomSource() {
  // Initialising twice is harmless, and safe from several threads.
  if (sodium_init() < 0) std::abort();  // no cryptographic source: nothing may be shared
  std::array<std::uint32_t, 8> key{};
  randombytes_buf(key.data(), sizeof key);
  state = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
  std::copy(key.begin(), key.end(), state.begin() + 4);
  wipe(key.data(), sizeof key);
}

SystemRandomSource::SystemRandomSource(const std::array<std::uint32_t, 8>& key,
                                       std::uint32_t nonce0, std::uint32_t nonce1,
                                       std::uint32_t nonce2, std::uint32_t counter) {
  state = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
  std::copy(key.begin(), key.end(), state.begin() + 4);
  state[12] = counter;
  state[13] = nonce0;
  state[14] = nonce1;
  state[15] = nonce2;
}

SystemRandomSource::~SystemRandomSource() {
  wipe(state.data(), sizeof state);
  wipe(stream.data(), sizeof stream);
}

void SystemRandomSource::block(const std::array<std::uint32_t, 16>& input,
                               std::array<std::uint32_t, 16>& output) {
  unsigned char bytes[64];
  keyStream(input, bytes, sizeof bytes);
  for (int i = 0; i < 16; ++i) output[i] = wordAt(bytes + 4 * i);
  wipe(bytes, sizeof bytes);
}

void SystemRandomSource::refill() {
  auto* bytes = reinterpret_cast<unsigned char*>(stream.data());
  keyStream(state, bytes, sizeof stream);
  if constexpr (std::endian::native != std::endian::little) {
    for (auto& word : stream) word = wordAt(reinterpret_cast<const unsigned char*>(&word));
  }
  state[12] += kBlocksPerRefill;
  // Fast key erasure: the first 8 words become the next key and are never
  // handed out.
  std::copy(stream.begin(), stream.begin() + 8, state.begin() + 4);
  wipe(stream.data(), 8 * sizeof(std::uint32_t));
  halfWordsLeft = 2 * (stream.size() - 8);
}

inline std::uint16_t SystemRandomSource::next16() {
  if (halfWordsLeft == 0) refill();
  --halfWordsLeft;
  const std::uint32_t word = stream[8 + halfWordsLeft / 2];
  return static_cast<std::uint16_t>((halfWordsLeft & 1) ? word >> 16 : word);
}

std::uint32_t SystemRandomSource::next32() {
  const std::uint32_t high = next16();
  return (high << 16) | next16();
}

inline std::uint32_t SystemRandomSource::belowInline(std::uint32_t bound) {
  // Lemire, "Fast Random Integer Generation in an Interval" (2019): the high
  // half of x * bound is uniform once the low halves below 2^k mod bound are
  // rejected.
  if (bound == 1) return 0;  // the last row of every permutation: no choice
  if (bound <= 0x10000u) {
    std::uint32_t product = std::uint32_t{next16()} * bound;
    auto low = static_cast<std::uint16_t>(product);
    if (low < bound) {
      const std::uint32_t threshold = (0x10000u - bound) % bound;
      while (low < threshold) {
        product = std::uint32_t{next16()} * bound;
        low = static_cast<std::uint16_t>(product);
      }
    }
    return product >> 16;
  }
  std::uint64_t product = std::uint64_t{next32()} * bound;
  auto low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      product = std::uint64_t{next32()} * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}

inline std::uint64_t SystemRandomSource::next64() {
  if (halfWordsLeft >= 4 && halfWordsLeft % 2 == 0) {
    halfWordsLeft -= 4;
    const std::size_t at = 8 + halfWordsLeft / 2;
    return (std::uint64_t{stream[at + 1]} << 32) | stream[at];
  }
  const std::uint64_t high = next32();
  return (high << 32) | next32();
}

std::uint32_t SystemRandomSource::below(std::uint32_t bound) { return belowInline(bound); }

void SystemRandomSource::belowDescending(std::uint32_t count, std::uint32_t* out) {
  // Batched draws (Brackett-Rozinsky and Lemire, "Batched Ranged Random
  // Integer Generation", 2024): consecutive bounds whose product P stays
  // below 2^64 share one 64-bit word x. Multiplying x by each bound in turn
  // and keeping the high half gives the digits of floor(x * P / 2^64) in
  // mixed radix, and rejecting a final low half below 2^64 mod P makes them
  // exactly uniform, as in the single-bound method. A permutation of 132
  // rows then takes 15 words of key stream instead of 132 half-words.
  __extension__ using Wide = unsigned __int128;
  std::uint32_t i = 0;
  while (i < count) {
    Wide product = 1;
    std::uint32_t end = i;
    while (end < count && product * (count - end) <= Wide{0xFFFFFFFFFFFFFFFFull}) {
      product *= count - end;
      ++end;
    }
    const auto bounds = static_cast<std::uint64_t>(product);
    auto digits = [&](std::uint64_t x) {
      for (std::uint32_t k = i; k < end; ++k) {
        const Wide m = Wide{x} * (count - k);
        out[k] = static_cast<std::uint32_t>(m >> 64);
        x = static_cast<std::uint64_t>(m);
      }
      return x;
    };
    std::uint64_t rest = digits(next64());
    if (rest < bounds) {
      const std::uint64_t threshold = (0 - bounds) % bounds;
      while (rest < threshold) rest = digits(next64());
    }
    i = end;
  }
}
