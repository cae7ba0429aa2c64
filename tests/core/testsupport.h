// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the core tests: scripted and seeded random sources, a
// scheme with given matrices, literal reference algorithms, picture helpers.
#ifndef TESSELLON_TESTS_CORE_TESTSUPPORT_H
#define TESSELLON_TESTS_CORE_TESTSUPPORT_H

#include <QImage>
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/base/randomsource.h"
#include "core/files/filesystem.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/matrix.h"
#include "core/scheme/vcryptscheme.h"
#include "core/sharing/shareplan.h"
#include "tests/support/matchers.h"
#include "tests/support/testpictures.h"

// Hands out scripted values in turn (cycling), reduced by plain modulo so a
// test can predict every draw. Counts the draws.
class ScriptedSource final : public RandomSource {
 public:
  explicit ScriptedSource(std::vector<std::uint32_t> values) : script(std::move(values)) {}
  std::uint32_t below(std::uint32_t bound) override {
    const std::uint32_t value = script[draws++ % script.size()];
    return value % bound;
  }
  std::size_t draws = 0;

 private:
  std::vector<std::uint32_t> script;
};

// A reproducible source for statistical tests.
class SeededSource final : public RandomSource {
 public:
  explicit SeededSource(std::uint32_t seed) : engine(seed) {}
  std::uint32_t below(std::uint32_t bound) override {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine);
  }

 private:
  std::mt19937 engine;
};

// A scheme whose basis matrices are given by the test; exposes the internal
// steps of share generation.
class GivenScheme final : public VCryptScheme {
 public:
  GivenScheme(Matrix white, Matrix black, bool buildNow = true)
      : VCryptScheme(white.cols()), givenWhite(std::move(white)), givenBlack(std::move(black)) {
    if (buildNow) buildBasis();
  }
  using VCryptScheme::drawBlock;
  using VCryptScheme::padBasis;
  using VCryptScheme::pickBasis;
  using VCryptScheme::removeCommonRows;
  int builds = 0;

 protected:
  std::vector<std::vector<std::uint32_t>> qualifiedGroups() const override {
    std::vector<std::uint32_t> everyone(participants);
    for (std::uint32_t i = 0; i < participants; ++i) everyone[i] = i;
    return {everyone};
  }
  void buildBasis() override {
    ++builds;
    whiteBasis = std::make_unique<Matrix>(givenWhite);
    blackBasis = std::make_unique<Matrix>(givenBlack);
  }

 private:
  Matrix givenWhite;
  Matrix givenBlack;
};

// A matrix from rows written as strings of digits, "011" = cells 0, 1, 1.
Matrix matrixOf(const std::vector<std::string>& rows);
// The rows of a matrix as digit strings.
std::vector<std::string> rowsOf(const Matrix& m);

// The row reduction exactly as the share format defines it, by literal
// scanning and removal.
void literalRemoveCommonRows(Matrix& white, Matrix& black, std::uint32_t n);

// A structure of 1 .. maxSets random qualified sets over participants
// 1 .. n, n drawn from 2 .. 6.
AccessStructure randomStructure(std::mt19937& engine, int maxSets);

// A file system that fails where a test wants, as a disk or a crash
// would: the write that takes the bytes written past `failAtByte` (a full
// disk), the rename numbered `failAtRename` (from 1), or every sync. Before
// each rename it calls `beforeRename` with the rename's number, where a
// test may make the process die.
class FailingFileSystem : public FileSystem {
 public:
  std::int64_t failAtByte = -1;  // -1: never
  int failAtRename = 0;          // 0: never
  std::set<int> failRenames;     // more renames that fail, by number
  bool failSync = false;
  std::function<void(int rename)> beforeRename;

  Outcome write(int descriptor, const char* data, std::size_t size) override;
  Outcome sync(int descriptor) override;
  Outcome rename(const QString& from, const QString& to) override;

 private:
  std::int64_t written = 0;
  int renames = 0;
};

// A chi-square bound that a sound scheme passes with probability about
// 0.9999 (Wilson-Hilferty, z = 3.72).
inline double chiBound(int degrees) {
  const double k = degrees;
  return k * std::pow(1 - 2 / (9 * k) + 3.72 * std::sqrt(2 / (9 * k)), 3);
}

// What a group sees (a pattern `Key`) counted over white and over black
// secret pixels: a forbidden group must see the same on both colours, which
// the chi-square test of homogeneity checks.
template <class Key>
class Homogeneity {
 public:
  void add(const Key& seen, bool black) {
    counts[seen][black ? 1 : 0] += 1;
    totals[black ? 1 : 0] += 1;
  }
  double chiSquare() const {
    const double all = totals[0] + totals[1];
    double chi = 0;
    for (const auto& [seen, c] : counts) {
      for (std::size_t colour : {0u, 1u}) {
        const double expected = (c[0] + c[1]) * totals[colour] / all;
        chi += (c[colour] - expected) * (c[colour] - expected) / expected;
      }
    }
    return chi;
  }
  int degrees() const { return static_cast<int>(counts.size()) - 1; }

 private:
  std::map<Key, std::array<double, 2>> counts;
  std::array<double, 2> totals{};
};

// Black-and-white noise of `size`, the same for the same seed.
QImage noisePicture(QSize size, std::uint32_t seed);

#endif  // TESSELLON_TESTS_CORE_TESTSUPPORT_H
