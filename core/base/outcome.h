// SPDX-License-Identifier: GPL-3.0-or-later
// Outcome: how a job of the core ends.
//
// Every job (sharing, stacking, recovering, printing, a preview) reports
// through this one value: what kind of end it came to, a sentence for a
// person (the reason, empty when done), the file concerned when there is
// one, and a way forward as data (a size that fits, a dot size that fits).
// The reason names no control of any face; each face words the suggestion
// in its own terms (the command line names its options, the window its
// controls).
#ifndef TESSELLON_CORE_BASE_OUTCOME_H
#define TESSELLON_CORE_BASE_OUTCOME_H

#include <QSize>
#include <QString>

struct [[nodiscard]] Outcome {
  enum class Kind {
    Done,
    Refused,      // the request cannot be carried out as asked (limits, budget, guard)
    Unreadable,   // an input cannot be read
    WriteFailed,  // an output could not be written; nothing was replaced, or the reason says
                  // which earlier file is left for the folder's journal to put back
    Cancelled,    // stopped on request; nothing was written
  };

  // A way forward the face may offer.
  struct Suggestion {
    QSize size;                    // the largest secret size that fits, when valid
    double dotMm = 0;              // a printed dot size that fits, when positive
    bool sizeOfSecret = false;     // shares the size of the secret would do
    bool convert = false;          // a threshold or dithering would give both colours
    bool smooth = false;           // a smoothed (inexact) picture could be had instead
    bool describedShares = false;  // shares that describe themselves (PNG) would recover
    int otherShares = 0;           // files of another set that asking to replace them would replace
  };

  Kind kind = Kind::Done;
  QString reason;
  QString file;
  Suggestion suggestion;
  // Refused only because an output exists: the face may offer to replace it.
  bool outputExists = false;

  bool ok() const { return kind == Kind::Done; }

  static Outcome done() { return {}; }
  static Outcome refused(const QString& reason, const QString& file = {}) {
    return {Kind::Refused, reason, file, {}, false};
  }
  static Outcome unreadable(const QString& reason, const QString& file = {}) {
    return {Kind::Unreadable, reason, file, {}, false};
  }
  static Outcome writeFailed(const QString& reason, const QString& file = {}) {
    return {Kind::WriteFailed, reason, file, {}, false};
  }
  static Outcome cancelled() {
    return {Kind::Cancelled, QStringLiteral("cancelled: nothing was written"), {}, {}, false};
  }
};

#endif  // TESSELLON_CORE_BASE_OUTCOME_H
