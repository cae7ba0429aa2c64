// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTextStream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/wayback/filejobs.h"

namespace cli {

namespace {

// Runs the stack command: the FilesCommand base hands over the share pictures and the -o name, and
// executeOn checks --zoom from 1 to 20 before building a StackRequest. The output name makes BMP
// the default and PNG the alternative, and "-" sends the picture through throughStandardOutput. A
// run lambda calls runStackJob, reports the share check, unchecked shares, notes and any lowered
// zoom, and turns the outcome into an exit code. A file output has its name printed after success.
class StackCommand final : public FilesCommand {
 public:
  StackCommand()
      : FilesCommand("stack",
                     "Stacks share pictures (black wins) and saves the stack as BMP or PNG.",
                     {"The stacked picture: OUT.png as PNG, OUT.bmp or OUT as BMP (\".bmp\" "
                      "added), - for standard output (BMP).",
                      "OUT", "Share pictures of equal size.", "to stack", "-o OUT is missing",
                      "-o needs a file name"}) {}

 protected:
  void addOwnOptions(QCommandLineParser& parser) const override {
    parser.addOption({"zoom", "Enlarge the stack Z times (1 to 20).", "Z", "1"});
  }
  int executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const override;
};

int StackCommand::executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const {
  const QStringList& shares = given.shares;
  bool ok = false;
  // --zoom defaults to "1", so a value is always there to read; text that is not a number fails
  // like one out of range.
  const int zoom = parser.value("zoom").toInt(&ok);
  if (!ok || zoom < 1 || zoom > 20) return fail(kUsage, "--zoom takes a number from 1 to 20");
  // The name is kept; ".png" makes a PNG, ".bmp" or no extension a BMP.
  const OutputName output = outputName(given.output, QStringLiteral("bmp"), QStringLiteral("png"),
                                       QStringLiteral("stack.bmp"));
  if (output.failure != kOk) return output.failure;
  StackRequest request;
  request.shares = shares;
  request.zoom = zoom;
  request.replace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  JobControl control;
  control.token = &stopToken;
  // request is captured by reference and given the file for each call, so the same steps serve a
  // named file and the name throughStandardOutput passes.
  const auto run = [&](const QString& file) -> int {
    request.output = file;
    FileJobResult result = runStackJob(request, control);
    if (output.toStdout) result.outcome.reason.replace(file, QStringLiteral("-"));
    // The check summary is shown only when the job marks the shares as described.
    if (result.check.described)
      status() << "tessellon-cli: " << inOurTone(result.check.summary) << Qt::endl;
    if (!result.check.unchecked.isEmpty())
      status() << "tessellon-cli: note: " << inOurTone(result.check.unchecked) << Qt::endl;
    sayNotes(result.notes);
    // result.zoom of 0 says nothing; a smaller positive value means the job cut the zoom, for
    // example 20 asked and 8 used.
    if (result.zoom > 0 && result.zoom < zoom)
      status() << "tessellon-cli: zoom lowered to " << result.zoom
               << " to keep the stacked picture within what memory and its file can hold"
               << Qt::endl;
    return failWith(result.outcome);
  };
  // For "-" nothing more is printed; a named file has its name printed only after run returns kOk.
  if (output.toStdout) return throughStandardOutput(output.name, run);
  if (const int failure = run(output.name); failure != kOk) return failure;
  return printResult(nameLines({output.name}));
}

}  // namespace

std::unique_ptr<Command> makeStackCommand() { return std::make_unique<StackCommand>(); }

}  // namespace cli
