// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTextStream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/wayback/filejobs.h"

namespace cli {

namespace {

// Runs the recover command: the FilesCommand base hands over the share files and the -o name, and
// executeOn turns them into a RecoverRequest for runRecoverJob. It reads --smooth as a number from
// 1 to 99 and settles the output kind from the name, with PNG as the default and BMP as the
// alternative. One run lambda does the job and reports it, either on the named file or through
// throughStandardOutput for "-". Only a file output has its name printed at the end.
class RecoverCommand final : public FilesCommand {
 public:
  RecoverCommand()
      : FilesCommand("recover",
                     "Recovers the secret from a qualified group of shares that describe "
                     "themselves, exactly, and writes it as a 1-bit PNG (or BMP).",
                     {"The recovered picture: OUT.bmp as BMP, OUT.png or OUT as PNG (\".png\" "
                      "added), - for standard output (PNG).",
                      "OUT", "Shares of one set.", "to recover from", "-o OUT is missing",
                      "-o needs a file name"}) {}

 protected:
  void addOwnOptions(QCommandLineParser& parser) const override {
    parser.addOption(
        {"smooth",
         "For shares the size of the secret that cannot be recovered exactly: write the share "
         "of black in each R x R window of the stack as grey.",
         "R"});
  }
  int executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const override;
};

int RecoverCommand::executeOn(const QCommandLineParser& parser,
                              const SharesAndOutput& given) const {
  const QStringList& shares = given.shares;
  QString name = given.output;
  int smooth = 0;
  if (parser.isSet("smooth")) {
    QString problem;
    // number() writes into problem when the value is not a whole number from 1 to 99, and that is
    // a usage error; without --smooth, 0 goes to the job.
    smooth = number(parser, "smooth", 1, 99, &problem);
    if (!problem.isEmpty()) return fail(kUsage, problem);
  }
  // The name is kept; ".bmp" makes a BMP, ".png" or no extension a PNG.
  const OutputName output = outputName(name, QStringLiteral("png"), QStringLiteral("bmp"),
                                       QStringLiteral("recovered.png"));
  if (output.failure != kOk) return output.failure;
  RecoverRequest request;
  request.shares = shares;
  request.smooth = smooth;
  request.replace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  JobControl control;
  control.token = &stopToken;
  // The file to write is an argument, so the same steps serve the named file and whatever name
  // throughStandardOutput passes in; request is captured by reference and takes that name on each
  // call.
  const auto run = [&](const QString& file) -> int {
    request.output = file;
    FileJobResult result = runRecoverJob(request, control);
    // For "-" the job names the file it wrote, so its name in the reason is turned back into "-",
    // which is what the user typed.
    if (output.toStdout) result.outcome.reason.replace(file, QStringLiteral("-"));
    // A cancelled job's summary is not shown; its outcome still goes to failWith below.
    if (!result.summary.isEmpty() && result.outcome.kind != Outcome::Kind::Cancelled)
      status() << "tessellon-cli: " << inOurTone(result.summary) << Qt::endl;
    if (result.outcome.ok() && result.check.uncertainPixels > 0)
      status() << "tessellon-cli: " << result.check.uncertainPixels
               << " secret pixel(s) may be wrong: cells of shares read back from paper were "
                  "uncertain there"
               << Qt::endl;
    sayNotes(result.notes);
    // Reached only on success; the window size shown is the --smooth value itself, for example 3 x
    // 3 for --smooth 3.
    if (result.outcome.ok() && !result.exact)
      status() << "tessellon-cli: not exact: the share of black in each " << smooth << " x "
               << smooth << " window of the stack" << Qt::endl;
    return failWith(result.outcome);
  };
  // Standard output ends here, with no name printed; a named file has its name printed only once
  // run returned kOk.
  if (output.toStdout) return throughStandardOutput(output.name, run);
  if (const int failure = run(output.name); failure != kOk) return failure;
  return printResult(nameLines({output.name}));
}

}  // namespace

std::unique_ptr<Command> makeRecoverCommand() { return std::make_unique<RecoverCommand>(); }

}  // namespace cli
