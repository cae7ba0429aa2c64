// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QFileInfo>
#include <QTextStream>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/picturefile.h"
#include "core/printlayout.h"
#include "core/recovery.h"

namespace cli {

int runPrint(const QStringList& arguments) {
  Command command("print",
                  "Writes share pictures as a print-ready PDF: a page each, every share at the "
                  "same place, each pixel an exact square, with registration marks.");
  addOutputOptions(command.parser, "The PDF.", "OUT.pdf");
  addPrintOptions(command.parser);
  command.parser.addPositionalArgument("SHARE", "Share pictures of equal size.", "SHARE...");
  command.process(arguments);
  const SharesAndOutput given =
      sharesAndOutput(command.parser, "to print", "-o OUT.pdf is missing", "-o OUT.pdf is missing");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  QString problem;
  const auto options = printOption(command.parser, &problem);
  if (!options) return fail(kUsage, problem);
  const bool toStdout = given.output == QLatin1String("-");
  const QString& name = given.output;
  if (!toStdout) {
    if (const int failure = guardedOutput(name, shares, command.parser.isSet("force"));
        failure != kOk)
      return failure;
  }
  QSize size;
  if (const int failure = checkShareHeaders(shares, &size); failure != kOk) return failure;
  {
    // A page at a time: a share decoded, made 1-bit and handed to the PDF
    // engine; planned from the header before anything is decoded.
    if (const int failure = withinBudget(QStringLiteral("printing shares of %1 x %2 pixels")
                                             .arg(size.width())
                                             .arg(size.height()),
                                         6.0 * size.width() * size.height());
        failure != kOk)
      return failure;
  }
  // The same set checks as stack and recover: shares of two sets, one
  // participant twice or a damaged description make no print.
  const StackCheck check = checkStack(shares);
  if (!check.refusal.isEmpty()) return fail(kRefused, check.refusal);
  if (!check.unchecked.isEmpty())
    status() << "tessellon-cli: note: " << inOurTone(check.unchecked) << Qt::endl;
  const PrintPlan plan =
      planPrint(size, *options, pixelAspectOf(readPictureHeader(shares.first())));
  if (!plan.fits) {
    Outcome::Suggestion suggestion;
    suggestion.dotMm = plan.largestDotMm;
    return fail(kRefused, withSuggestion(plan.refusal, suggestion));
  }
  const auto write = [&](const QString& file) -> int {
    QString why;
    if (!writeSharePdf(shares, *options, file, &why, stopToken.stillGoing())) {
      if (stopToken.cancelled()) return interruptedExit();
      return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2")
                                    .arg(toStdout ? QStringLiteral("-") : file, why));
    }
    return kOk;
  };
  if (const int failure =
          toStdout ? throughStandardOutput(QStringLiteral("shares.pdf"), write) : write(name);
      failure != kOk)
    return failure;
  status() << "tessellon-cli: " << shares.size() << " pages, "
           << QString::number(plan.dotMm, 'g', 4) << " mm a pixel (" << plan.dots
           << " printer dots at " << options->dpi << " dpi), "
           << (plan.landscape ? "landscape" : "portrait") << ", shares align within "
           << QString::number(plan.toleranceMm, 'f', 2) << " mm" << Qt::endl;
  if (!toStdout) QTextStream(stdout) << name << Qt::endl;
  return kOk;
}

}  // namespace cli
