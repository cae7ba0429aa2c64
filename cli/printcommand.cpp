// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTextStream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/wayback/filejobs.h"

namespace cli {

namespace {

// Adds the print options to those of its base and turns the SHAREs and OUT it is given into one
// PDF, written to a file or to standard output.
class PrintCommand final : public FilesCommand {
 public:
  PrintCommand()
      : FilesCommand("print",
                     "Writes share pictures as a print-ready PDF: a page each, every share at the "
                     "same place, each pixel an exact square, with registration marks.",
                     {"The PDF.", "OUT.pdf", "Share pictures of equal size.", "to print",
                      "-o OUT.pdf is missing", "-o OUT.pdf is missing"}) {}
  bool prints() const override { return true; }

 protected:
  void addOwnOptions(QCommandLineParser& parser) const override { addPrintOptions(parser); }
  int executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const override;
};

int PrintCommand::executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const {
  const QStringList& shares = given.shares;
  QString problem;
  const auto options = printOption(parser, &problem);
  // printOption leaves its usage error in `problem`.
  if (!options) return fail(kUsage, problem);
  const bool toStdout = given.output == QLatin1String("-");
  PrintRequest request;
  request.shares = shares;
  request.options = *options;
  request.replace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  JobControl control;
  control.token = &stopToken;
  PrintPlan plan;
  // Run once, with either the temporary PDF or OUT. It captures request and plan by reference, so
  // the plan is available for the summary below.
  const auto run = [&](const QString& file) -> int {
    request.output = file;
    FileJobResult result = runPrintJob(request, control);
    // The job names the temporary file in its reasons; the user sees "-", the name they gave.
    if (toStdout) result.outcome.reason.replace(file, QStringLiteral("-"));
    if (!result.check.unchecked.isEmpty())
      status() << "tessellon-cli: note: " << inOurTone(result.check.unchecked) << Qt::endl;
    sayNotes(result.notes);
    plan = result.print;
    // The way forward for shares too large to print is a smaller secret,
    // shared again: print itself has no size to change.
    Outcome& outcome = result.outcome;
    // Only a refusal where a share's size is known gets this remedy.
    if (outcome.kind == Outcome::Kind::Refused && plan.largestShare.isValid()) {
      const QSize size = outcome.suggestion.size;
      // The size is cleared so that failWith's withSuggestion does not also offer --max-size,
      // which print does not take. A size of 1200x900 becomes "...; share the secret again with
      // --max-size 1200x900 to print it".
      outcome.suggestion.size = QSize();
      // The full stop is dropped so the added clause joins the reason as one sentence.
      if (outcome.reason.endsWith(QLatin1Char('.'))) outcome.reason.chop(1);
      outcome.reason += size.isValid() ? QStringLiteral(
                                             "; share the secret again with "
                                             "--max-size %1x%2 to print it")
                                             .arg(size.width())
                                             .arg(size.height())
                                       : QStringLiteral(
                                             "; share the secret again smaller "
                                             "(--max-size) to print it");
    }
    return failWith(outcome);
  };
  // Any failure here has already been reported by failWith or throughStandardOutput.
  if (const int failure =
          toStdout ? throughStandardOutput(QStringLiteral("shares.pdf"), run) : run(given.output);
      failure != kOk)
    return failure;
  // Goes through status(), so -q drops it. The pixel size is given to 4 significant digits
  // (0.21166 shows 0.2117), and the tolerance to 2 decimals.
  status() << "tessellon-cli: " << shares.size() << " pages, "
           << QString::number(plan.dotMm, 'g', 4) << " mm a pixel (" << plan.dots
           << " printer dots at " << options->dpi << " dpi), "
           << (plan.landscape ? "landscape" : "portrait") << ", shares align within "
           << QString::number(plan.toleranceMm, 'f', 2) << " mm" << Qt::endl;
  if (!plan.codeRoom) {
    status() << "tessellon-cli: note: the pages have no room for the code a scan of them is read "
                "back by (unscan)";
    // The suggested dot size is shown only when the plan found one.
    if (plan.codeRoomDotMm > 0)
      status() << "; --dot " << QString::number(plan.codeRoomDotMm, 'f', 3) << "mm leaves room";
    status() << Qt::endl;
  }
  // With "-o -", standard output already holds the PDF bytes, so no name is printed after them.
  // Otherwise OUT is printed as one line, quoted if it holds control characters.
  return toStdout ? kOk : printResult(nameLines({given.output}));
}

}  // namespace

std::unique_ptr<Command> makePrintCommand() { return std::make_unique<PrintCommand>(); }

}  // namespace cli
