// SPDX-License-Identifier: GPL-3.0-or-later
// The limits every face of the program shares: how many participants a
// scheme takes, how much memory a request may use, and how sizes are told
// to a person. The dialogs and the command line take them from here.
#ifndef TESSELLON_CORE_BASE_LIMITS_H
#define TESSELLON_CORE_BASE_LIMITS_H

#include <QString>
#include <cstdint>

namespace limits {

// Threshold schemes (k of k, k of n): 20 participants already give 524,288
// sub-pixels per secret pixel in k of k.
inline constexpr int kMinParticipants = 2;
inline constexpr int kMaxParticipants = 20;
// General access structures: every participant is one bit of a row mask.
inline constexpr int kMaxGasParticipants = 64;
// Qualified sets one structure may list, and the length of their text
// ("1,2;2,3"): far beyond what a person types, and small enough that a
// share's description is read in milliseconds whatever it claims.
inline constexpr int kMaxQualifiedSets = 4096;
inline constexpr int kMaxQualifiedSetsText = 256 * 1024;

// 2 GiB: room for the shares of a large request while a machine with 8 GB
// keeps its desktop and the rest of the program.
inline constexpr std::int64_t kDefaultMemoryBudget = std::int64_t{2} << 30;
// Shares that take this much disk or more are said (the command line) or
// asked about (the window) before they are written: files of noise that
// fill a disk are worth a second thought.
inline constexpr std::int64_t kLargeRequestBytes = std::int64_t{1} << 30;

// "1.5 GB", "812 kB", "17 bytes": binary multiples, one decimal below 10,
// as the locale words data sizes.
QString humanBytes(double bytes);
// `bytes` as humanBytes() shows it, with as many more digits as it takes to
// tell it apart from `other` when the two differ.
QString humanBytes(double bytes, double other);

}  // namespace limits

#endif  // TESSELLON_CORE_BASE_LIMITS_H
