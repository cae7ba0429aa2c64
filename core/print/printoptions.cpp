// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/print/printoptions.h"

#include <QRegularExpression>

std::optional<double> parseDotSize(const QString& text) {
  // Matched on the trimmed text, in any case, before the pattern, which reads only numbers with a
  // unit.
  if (text.trimmed().compare(QLatin1String("transparency"), Qt::CaseInsensitive) == 0)
    return kTransparencyDotMm;
  // Digits with an optional fraction, or a bare fraction (".5"), then mm or in, with spaces
  // allowed around each; no sign or exponent is read.
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?|\\.[0-9]+)\\s*(mm|in)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const double value = match.captured(1).toDouble();
  // Inches become millimetres: "0.01in" gives 0.254.
  const double mm = match.captured(2).toLower() == QLatin1String("in") ? value * 25.4 : value;
  // Below a micrometre no printer makes a dot, and a PNG's pixels-per-metre
  // field could no longer hold the size.
  if (!(mm >= 0.001) || mm > 1000) return std::nullopt;
  return mm;
}

std::optional<PrintOptions::Page> parsePage(const QString& text) {
  // The whole text is compared untrimmed, so " a4" gives nothing.
  if (text.compare(QLatin1String("a4"), Qt::CaseInsensitive) == 0) return PrintOptions::Page::A4;
  if (text.compare(QLatin1String("letter"), Qt::CaseInsensitive) == 0)
    return PrintOptions::Page::Letter;
  return std::nullopt;
}
