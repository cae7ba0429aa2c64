// SPDX-License-Identifier: GPL-3.0-or-later
// How shares are to be printed: the dot size, the printer and the page.
// A sharing request carries these for its PDF; the print layout in
// core/print/printlayout.h plans and paints the pages from them.
#ifndef TESSELLON_CORE_PRINT_PRINTOPTIONS_H
#define TESSELLON_CORE_PRINT_PRINTOPTIONS_H

#include <QDate>
#include <QString>
#include <optional>

struct PrintOptions {
  enum class Page { A4, Letter };
  // One share pixel (its shorter side), rounded to whole printer dots at
  // `dpi`: toner spreads by about a dot, so a pixel of 5.9 dots prints as
  // columns of 5 and 6 and a pixel under kMinPrinterDots as a smudge.
  double dotMm = 0.25;
  int dpi = 600;
  Page page = Page::A4;
  bool fit = false;  // pick the largest dot size that fits instead
  QDate date = QDate::currentDate();
};

inline constexpr int kMinPrinterDots = 4;
// The least pixel on paper whatever the printer: 4 dots at 600 dpi. Finer
// printers print smaller cells cleanly, but shares printed so fine cannot
// be laid over each other by hand within half a cell.
inline constexpr double kMinDotMm = kMinPrinterDots * 25.4 / 600;
// Transparencies stacked by hand: ten dots at 600 dpi, twice the
// alignment tolerance of the default dot.
inline constexpr double kTransparencyDotMm = 10 * 25.4 / 600;

// "0.25mm", "0.01in", "0.3 mm" as millimetres, "transparency" as
// kTransparencyDotMm; nothing when malformed or outside 0.001 mm to 1 m.
std::optional<double> parseDotSize(const QString& text);
// "a4" or "letter" (any case).
std::optional<PrintOptions::Page> parsePage(const QString& text);

#endif  // TESSELLON_CORE_PRINT_PRINTOPTIONS_H
