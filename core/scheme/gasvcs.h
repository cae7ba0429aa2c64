// SPDX-License-Identifier: GPL-3.0-or-later
// GasVCS: sharing under a general access structure, by the cumulative
// array: the structure's t maximal forbidden sets give a t-out-of-t scheme,
// and each participant's column is the OR of the t-out-of-t columns of the
// forbidden sets the participant lies outside of. A qualified group lies
// outside every forbidden set together, so it sees the t-out-of-t secret; a
// forbidden group misses at least one column and sees nothing.
#ifndef TESSELLON_CORE_SCHEME_GASVCS_H
#define TESSELLON_CORE_SCHEME_GASVCS_H

#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/outcome.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/vcryptscheme.h"

class GasVCS : public VCryptScheme {
 public:
  // The basis has 2^(t-1) rows for t maximal forbidden sets; above this the
  // matrices can no longer be built and reduced in about a second.
  static constexpr std::uint32_t kMaxForbiddenSets = 22;

  using Refusal = StructureRefusal;
  // Checks, in this order: no qualified set of two or more participants;
  // participant 0; a participant in no qualified set; more than
  // kMaxForbiddenSets maximal forbidden sets. Nothing when it can be shared.
  static std::optional<Refusal> refusal(const AccessStructure& structure);

  // Why sets as a user lists them, one set a row, cannot be shared:
  // refusal(AccessStructure::fromSets(rows)) first, then a listed
  // participant who would get no share, being only in rows of one
  // participant or in rows that contain a smaller qualified set.
  static std::optional<Refusal> refusal(const std::vector<ParticipantSet>& rows);

  // Keeps a copy of the structure; the basis is built by writeShares.
  // REQUIRES: refusal(structure) is empty.
  explicit GasVCS(const AccessStructure& structure);
  ~GasVCS() override;

  const AccessStructure& structure() const { return *accessStructure; }

  // The cumulative-array construction for `structure`. REQUIRES:
  // refusal(structure) is empty.
  static SchemeConstruction constructionFor(const AccessStructure& structure);

 protected:
  void buildBasis() override;
  std::vector<std::vector<std::uint32_t>> qualifiedGroups() const override;
  SchemeConstruction construction() const override;

 private:
  std::unique_ptr<AccessStructure> accessStructure;
};

#endif  // TESSELLON_CORE_SCHEME_GASVCS_H
