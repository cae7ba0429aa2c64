// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest assertions that say why a step failed: an outcome's reason, a
// program's standard error. Anything with ok() and a QString `reason`
// (an Outcome) is an outcome here; anything with an exit `code` and a
// QString `err` (the command-line tests' Run) is a run.
#ifndef TESSELLON_TESTS_SUPPORT_MATCHERS_H
#define TESSELLON_TESTS_SUPPORT_MATCHERS_H

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The outcome (an expression yielding an Outcome) is done; otherwise the
// test stops (ASSERT_) or goes on (EXPECT_) with the outcome's reason.
#define ASSERT_DONE(outcome)                                         \
  do {                                                               \
    const auto& tessellonOutcome_ = (outcome);                       \
    ASSERT_TRUE(tessellonOutcome_.ok()) << #outcome << ": "          \
                                        << tessellonOutcome_.reason.toStdString(); \
  } while (false)
#define EXPECT_DONE(outcome)                                         \
  do {                                                               \
    const auto& tessellonOutcome_ = (outcome);                       \
    EXPECT_TRUE(tessellonOutcome_.ok()) << #outcome << ": "          \
                                        << tessellonOutcome_.reason.toStdString(); \
  } while (false)

// The run exited 0; otherwise the test stops (ASSERT_) or goes on
// (EXPECT_) with the program's standard error.
#define ASSERT_RAN(run) \
  ASSERT_EQ((run).code, 0) << #run << " failed: " << (run).err.toStdString()
#define EXPECT_RAN(run) \
  EXPECT_EQ((run).code, 0) << #run << " failed: " << (run).err.toStdString()

#endif  // TESSELLON_TESTS_SUPPORT_MATCHERS_H
