// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/schemefactory.h"

#include <gtest/gtest.h>

#include "core/base/canceltoken.h"
#include "core/files/sharedescription.h"
#include "core/scheme/vcryptscheme.h"

namespace {

using Kind = SchemeParameters::Kind;

// For each parameter set and both layouts, the object from makeScheme and buildBasis straight from
// the parameters must agree on rows, chances, contrast, participant count and written description.
TEST(SchemeFactoryTest, BuildsTheBasisTheSchemeObjectsBuild) {
  // Jobs build straight from the parameters; the original interface's
  // objects must give them the very same rows, chances and description.
  const SchemeParameters cases[] = {
      {Kind::KofK, 5, 5, {}, false},         {Kind::KofN, 3, 5, {}, false},
      {Kind::KofN, 2, 4, {}, true},          {Kind::Gas, 0, 0, "1,2; 2,3;3,4", false},
      {Kind::Gas, 0, 5, "1,2,3;4,5", false},
  };
  for (const SchemeParameters& parameters : cases) {
    for (const ShareLayout layout : {ShareLayout::Expanded, ShareLayout::SizeInvariant}) {
      // Labels any failure inside the loops with the case and layout that produced it.
      SCOPED_TRACE(::testing::Message()
                   << static_cast<int>(parameters.kind) << " " << parameters.k << "/"
                   << parameters.n << " " << parameters.sets.toStdString() << " layout "
                   << static_cast<int>(layout));
      Outcome made;
      // On failure, made carries the reason printed by the assertion.
      const std::unique_ptr<VCryptScheme> scheme = makeScheme(parameters, &made);
      ASSERT_TRUE(scheme) << made.reason.toStdString();
      const BasisResult expected = scheme->basis(layout);
      const BasisResult built = buildBasis(parameters, layout);
      ASSERT_TRUE(expected.basis);
      ASSERT_TRUE(built.basis) << built.outcome.reason.toStdString();
      EXPECT_EQ(built.basis->direct(), expected.basis->direct());
      EXPECT_EQ(built.basis->white, expected.basis->white);
      EXPECT_EQ(built.basis->black, expected.basis->black);
      EXPECT_EQ(built.basis->builtRows, expected.basis->builtRows);
      EXPECT_DOUBLE_EQ(built.basis->contrast, expected.basis->contrast);
      EXPECT_EQ(built.basis->participants, participantsOf(parameters));
      // The description built from the basis's scheme must write the same text chunks as the
      // scheme object does.
      const ShareDescription described = ShareDescription::of(built.basis->scheme);
      EXPECT_EQ(described.textChunks(), scheme->describe().textChunks());
      // What the shares say names the scheme again.
      EXPECT_EQ(checkScheme(SchemeParameters::of(described)).kind, Outcome::Kind::Done);
    }
  }
}

TEST(SchemeFactoryTest, RefusesWhatTheLimitsRefuseAndNamesNoParticipants) {
  // Each is refused by the limits; for a refused case participantsOf gives 0 as well.
  const SchemeParameters cases[] = {
      {Kind::KofN, 5, 3, {}, false},
      {Kind::KofK, 30, 30, {}, false},
      {Kind::Gas, 0, 0, "1", false},
      {Kind::Gas, 0, 4, "1,2;2,3", false},
  };
  for (const SchemeParameters& parameters : cases) {
    const BasisResult built = buildBasis(parameters, ShareLayout::Expanded);
    EXPECT_FALSE(built.basis);
    EXPECT_EQ(built.outcome.kind, Outcome::Kind::Refused);
    EXPECT_FALSE(built.outcome.reason.isEmpty());
    EXPECT_EQ(participantsOf(parameters), 0u);
  }
}

TEST(SchemeFactoryTest, AStoppedBuildEndsAtTheNextAskAndKeepsNothing) {
  // 20 of 20 builds a million rows, asking every 65,536: stopped at the
  // first ask, it asks no more.
  const SchemeParameters twenty{Kind::KofK, 20, 20, {}, false};
  CancelToken token;
  int asked = 0;
  // The callback runs at each check for cancellation. It cancels on the first one, so the build
  // must stop there and not check again.
  const BasisResult built = buildBasis(twenty, ShareLayout::Expanded, &token, [&] {
    ++asked;
    token.cancel();
  });
  // A cancelled build keeps no partial basis.
  EXPECT_FALSE(built.basis);
  EXPECT_EQ(built.outcome.kind, Outcome::Kind::Cancelled);
  EXPECT_EQ(asked, 1);

  CancelToken before;
  before.cancel();
  // A token cancelled before the build starts stops it too.
  EXPECT_EQ(buildBasis(twenty, ShareLayout::Expanded, &before).outcome.kind,
            Outcome::Kind::Cancelled);
}

}  // namespace
