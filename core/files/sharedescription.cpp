// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/sharedescription.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/base/limits.h"
#include "core/base/randomsource.h"
#include "core/scheme/accessstructure.h"

// Only the scheme's own fields are filled in. An empty optional gives a description whose scheme
// is empty, so described() is false and textChunks() writes nothing. Participant, set id, block
// and layout keep their defaults for the caller to set.
ShareDescription ShareDescription::of(const std::optional<SchemeParameters>& parameters) {
  ShareDescription d;
  if (!parameters) return d;
  d.n = parameters->n;
  switch (parameters->kind) {
    case SchemeParameters::Kind::KofK:
      d.scheme = QStringLiteral("kofk");
      // All n shares are needed, so k is written as n and the reader's check at 145 (k equal to n)
      // holds.
      d.k = parameters->n;
      break;
    case SchemeParameters::Kind::KofN:
      d.scheme = QStringLiteral("kofn");
      d.k = parameters->k;
      // "optimal" names the weight classes, as older shares were made;
      // "optimal-small" the smallest basis known at the same contrast.
      if (parameters->optimal)
        d.construction =
            parameters->weightClasses ? QStringLiteral("optimal") : QStringLiteral("optimal-small");
      break;
    case SchemeParameters::Kind::Gas:
      d.scheme = QStringLiteral("gas");
      // A gas description keeps k at 0. The qualified sets travel as text, which textChunks()
      // writes in place of k.
      d.sets = parameters->sets;
      break;
  }
  return d;
}

// This is the inverse of ShareDescription::of. Any scheme string other than "kofk" or "kofn" is
// taken as gas. readDescription admits only the three names.
SchemeParameters SchemeParameters::of(const ShareDescription& d) {
  SchemeParameters parameters;
  parameters.n = d.n;
  parameters.k = d.k;
  if (d.scheme == QLatin1String("kofk")) {
    parameters.kind = Kind::KofK;
    // Whatever k the description holds, a k of k needs every share, so k is taken from n.
    parameters.k = d.n;
  } else if (d.scheme == QLatin1String("kofn")) {
    parameters.kind = Kind::KofN;
    // The construction round-trips: "optimal" gives optimal with weightClasses, "optimal-small"
    // gives optimal without them, and empty gives neither.
    parameters.optimal = d.construction == QLatin1String("optimal") ||
                         d.construction == QLatin1String("optimal-small");
    parameters.weightClasses = d.construction == QLatin1String("optimal");
  } else {
    parameters.kind = Kind::Gas;
    parameters.sets = d.sets;
  }
  return parameters;
}

// Eight draws below 2^16, each padded to four hex digits, give 32 lowercase hex digits; a draw of
// 0x3a becomes "003a". The result matches the pattern readDescription demands at 189.
QString ShareDescription::newSetId() {
  RandomSource& random = RandomSource::system();
  QString id;
  for (int i = 0; i < 8; ++i)
    id += QStringLiteral("%1").arg(random.below(1u << 16), 4, 16, QLatin1Char('0'));
  return id;
}

// The keys go out in this order: version, scheme, sets or k, n, participant, block, layout, then
// construction, inks, covered and coverrows when present, set, and uncertain when present.
QList<QPair<QByteArray, QByteArray>> ShareDescription::textChunks() const {
  QList<QPair<QByteArray, QByteArray>> text;
  if (!described()) return text;
  auto add = [&](const char* key, const QString& value) {
    text.append({QByteArray("tessellon.") + key, value.toUtf8()});
  };
  add("version", QStringLiteral(TESSELLON_VERSION));
  add("scheme", scheme);
  if (scheme == QLatin1String("gas")) {
    add("sets", sets);
  } else {
    add("k", QString::number(k));
  }
  add("n", QString::number(n));
  add("participant", QString::number(participant));
  // A 3 by 1 block is written "3x1", the form blockPattern reads back.
  add("block", QStringLiteral("%1x%2").arg(blockWidth).arg(blockHeight));
  add("layout", layout);
  if (!construction.isEmpty()) add("construction", construction);
  if (!inks.isEmpty()) add("inks", inks);
  if (!covered.isEmpty()) {
    QStringList numbers;
    for (int p : covered) numbers << QString::number(p);
    add("covered", numbers.join(QLatin1Char(',')));
    // The pair is left out at 1,1, the defaults the reader keeps when the key is absent. It is
    // only written with covered, the only place the reader looks for it.
    if (coverCopies != 1 || coverRows != 1)
      add("coverrows", QStringLiteral("%1,%2").arg(coverCopies).arg(coverRows));
  }
  add("set", setId);
  if (!uncertain.empty()) {
    QByteArray cells;
    for (const std::int64_t cell : uncertain) {
      if (!cells.isEmpty()) cells += ',';
      cells += QByteArray::number(static_cast<qlonglong>(cell));
    }
    // The cells are joined with commas in their stored order, so cells 5 and 12 become "5,12". The
    // reader rejects any that are not strictly ascending.
    text.append({QByteArray("tessellon.uncertain"), cells});
  }
  return text;
}

// The first check that fails ends the read and names its key, leaving description empty. Text with
// no tessellon.* key returns an empty description with a default outcome.
DescriptionReadResult readDescription(const QMap<QString, QString>& text) {
  DescriptionReadResult read;
  bool any = false;
  for (auto it = text.begin(); it != text.end(); ++it)
    any = any || it.key().startsWith(QLatin1String("tessellon."));
  if (!any) return read;
  auto value = [&](const char* key) { return text.value(QStringLiteral("tessellon.") + key); };
  // A value longer than 60 characters is cut to its first 40. For example, a 100-character value
  // shows 40 characters and then "… (100 characters)".
  auto damaged = [&](const char* key) {
    // A value is quoted as far as a line allows: outside input may be long.
    QString shown = value(key);
    if (shown.size() > 60)
      shown = shown.left(40) + QStringLiteral("… (%1 characters)").arg(shown.size());
    read.outcome =
        Outcome::unreadable(QStringLiteral("its description is damaged (tessellon.%1 = \"%2\")")
                                .arg(QLatin1String(key), shown));
    return read;
  };
  // A tessellon.repeated entry carries, as its value, the key that was given twice, and that key
  // is reported.
  if (text.contains(QStringLiteral("tessellon.repeated"))) {
    read.outcome =
        Outcome::unreadable(QStringLiteral("its description is damaged (%1 is given twice)")
                                .arg(text.value(QStringLiteral("tessellon.repeated"))));
    return read;
  }
  // The value is stored in *out even when it is out of range. Text that does not parse, including
  // an absent key, gives false.
  auto number = [&](const char* key, int low, int high, int* out) {
    bool ok = false;
    *out = value(key).toInt(&ok);
    return ok && *out >= low && *out <= high;
  };
  ShareDescription d;
  d.scheme = value("scheme");
  if (d.scheme != QLatin1String("kofk") && d.scheme != QLatin1String("kofn") &&
      d.scheme != QLatin1String("gas"))
    return damaged("scheme");
  // Every scheme is bounded by the gas maximum here. The k schemes are further bounded by k at
  // 144.
  if (!number("n", limits::kMinParticipants, limits::kMaxGasParticipants, &d.n))
    return damaged("n");
  if (d.scheme == QLatin1String("gas")) {
    d.sets = value("sets");
    const ParsedSets sets = parseQualifiedSets(d.sets, d.n);
    // The sets must parse, and their highest participant must be exactly n. "1,2;2,3" passes with
    // n = 3 and is damaged with n = 4.
    if (!sets.structure || sets.structure->maxParticipant() != d.n) return damaged("sets");
  } else {
    if (!number("k", limits::kMinParticipants, d.n, &d.k)) return damaged("k");
    if (d.scheme == QLatin1String("kofk") && d.k != d.n) return damaged("k");
  }
  if (!number("participant", 1, d.n, &d.participant)) return damaged("participant");
  static const QRegularExpression blockPattern(
      QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$"));
  const QRegularExpressionMatch block = blockPattern.match(value("block"));
  if (!block.hasMatch()) return damaged("block");
  d.blockWidth = block.captured(1).toInt();
  d.blockHeight = block.captured(2).toInt();
  d.layout = value("layout");
  if (d.layout != QLatin1String("expanded") && d.layout != QLatin1String("size-invariant") &&
      d.layout != QLatin1String("square"))
    return damaged("layout");
  // A size-invariant share has one sub-pixel per secret pixel.
  if (d.layout == QLatin1String("size-invariant") && (d.blockWidth != 1 || d.blockHeight != 1))
    return damaged("block");
  d.construction = value("construction");
  // A construction is only accepted for kofn, and only as one of the two names.
  if (!d.construction.isEmpty() && ((d.construction != QLatin1String("optimal") &&
                                     d.construction != QLatin1String("optimal-small")) ||
                                    d.scheme != QLatin1String("kofn")))
    return damaged("construction");
  d.inks = value("inks");
  if (!d.inks.isEmpty() && d.inks != QLatin1String("cmy")) return damaged("inks");
  if (text.contains(QStringLiteral("tessellon.covered"))) {
    int last = 0;
    // An empty value splits into one empty string, which fails toInt, so a present but empty key
    // is damaged. "1,3" passes; "3,1" and "1,1" do not.
    for (const QString& number : value("covered").split(QLatin1Char(','))) {
      bool ok = false;
      const int p = number.toInt(&ok);
      // Ascending, each once, each a participant of the set.
      if (!ok || p <= last || p > d.n) return damaged("covered");
      d.covered << p;
      last = p;
    }
    // Covers add a sub-pixel to every block, which a size-invariant 1x1 block cannot take.
    if (d.layout == QLatin1String("size-invariant")) return damaged("covered");
    if (text.contains(QStringLiteral("tessellon.coverrows"))) {
      // Copies and rows are each 1 to 9999, with no leading zero.
      static const QRegularExpression shape(
          QStringLiteral("^([1-9][0-9]{0,3}),([1-9][0-9]{0,3})$"));
      const QRegularExpressionMatch match = shape.match(value("coverrows"));
      if (!match.hasMatch()) return damaged("coverrows");
      d.coverCopies = match.captured(1).toInt();
      d.coverRows = match.captured(2).toInt();
    }
  }
  d.setId = value("set");
  static const QRegularExpression setPattern(QStringLiteral("^[0-9a-f]{32}$"));
  if (!setPattern.match(d.setId).hasMatch()) return damaged("set");
  if (text.contains(QStringLiteral("tessellon.uncertain"))) {
    // Starting at -1 admits cell 0 and rejects every negative cell. Cells must rise strictly.
    std::int64_t last = -1;
    for (const QString& number : value("uncertain").split(QLatin1Char(','))) {
      bool ok = false;
      const qlonglong cell = number.toLongLong(&ok);
      if (!ok || cell <= last) return damaged("uncertain");
      d.uncertain.push_back(cell);
      last = cell;
    }
  }
  read.description = d;
  return read;
}

QSizeF ShareDescription::pixelAspect() const {
  // Only square layouts stretch pixels; a non-positive side also gives 1 x 1.
  if (layout != QLatin1String("square") || blockWidth <= 0 || blockHeight <= 0) return {1, 1};
  const double side = std::max(blockWidth, blockHeight);
  // A 3 x 1 block has side 3 and gives {1, 3}: each pixel is three times as high as it is wide.
  return {side / blockWidth, side / blockHeight};
}

QString ShareDescription::schemeText() const {
  if (scheme == QLatin1String("kofn")) return QStringLiteral("a %1-out-of-%2 set").arg(k).arg(n);
  if (scheme == QLatin1String("kofk")) return QStringLiteral("a set of %1, all %1 needed").arg(n);
  // Any scheme other than kofn and kofk is worded as gas.
  return QStringLiteral("a set of %1 with qualified sets %2").arg(n).arg(sets);
}
