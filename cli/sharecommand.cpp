// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/base/limits.h"
#include "core/files/sharefileset.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharejob.h"

namespace cli {

namespace {

// Runs the share command: execute checks the one SECRET argument, the scheme, the share and cover
// options and the print options, and fills a ShareRequest. "-" as SECRET is first saved through
// standardInputFile, and its name is put back to "-" in messages. runShareRequest then does the
// work, with callbacks for the token, progress lines and the size warning in sayLargeRequest. Only
// a Done outcome reports the PDF layout, the conversion, a nearly blank warning, the written names
// and files left from an earlier set; every other kind goes to failWith.
class ShareCommand final : public Command {
 public:
  ShareCommand() : Command("share", "Splits SECRET into one share picture per participant.") {}
  bool takesScheme() const override { return true; }
  // True because --pdf prints the shares, so addPrintOptions below supplies the printing options.
  bool prints() const override { return true; }  // --pdf

 protected:
  // The scheme options for this kind come first, and the print options are added after this
  // command's own.
  void addOptions(QCommandLineParser& parser, const QString& kind) const override {
    addSchemeOptions(parser, kind);
    parser.addOption({"out-dir", "Write the shares into DIR (default: beside SECRET).", "DIR"});
    parser.addOption(
        {"pdf", "Also write the shares as a print-ready PDF (in the same request).", "OUT.pdf"});
    parser.addOption(
        {"force",
         "Replace OUT.pdf if it exists (never the SECRET or a share), and files under the "
         "shares' names that are not this request's own earlier shares."});
    addPrintOptions(parser);
    parser.addPositionalArgument(
        "SECRET",
        "The secret picture; - reads it from standard input (shares to the current "
        "folder unless --out-dir).");
  }
  int execute(const QCommandLineParser& parser, const QString& kind) const override;
};

// The window asks before a gigabyte of shares; here it is said before the
// first byte, so that Ctrl-C can still spare the disk.
void sayLargeRequest(const SharePlan& plan) {
  // The product is taken in double so a huge request cannot overflow: for example 3 shares of 400
  // MiB make 1,258,291,200 bytes, which is at least the 1 GiB limit, so the line is printed.
  const double total = static_cast<double>(plan.shareFileBytes) * plan.participants;
  if (total >= static_cast<double>(limits::kLargeRequestBytes))
    status() << "tessellon-cli: writing " << plan.participants << " shares of "
             << limits::humanBytes(static_cast<double>(plan.shareFileBytes)) << " each ("
             << limits::humanBytes(total) << " of disk)" << Qt::endl;
}

int ShareCommand::execute(const QCommandLineParser& parser, const QString& kind) const {
  const QStringList positional = parser.positionalArguments();
  // Zero or several positional arguments are both usage errors.
  if (positional.size() != 1) return fail(kUsage, "give exactly one SECRET picture");
  SchemeRequest scheme = schemeFor(kind, parser);
  if (scheme.error != kOk) return fail(scheme.error, scheme.message);
  ShareRequest request;
  request.scheme = scheme.parameters;
  request.secretFile = positional.first();
  // "-": the secret comes on standard input; the shares go to the current
  // folder unless --out-dir says otherwise.
  const bool fromStdin = request.secretFile == QLatin1String("-");
  if (fromStdin) {
    int failure = kOk;
    // The standard input is held in a file whose name replaces "-"; any failure there ends the
    // command with its code.
    request.secretFile = standardInputFile(&failure);
    if (failure != kOk) return failure;
  }
  if (const QString problem = fillShareOptions(parser, request); !problem.isEmpty())
    return fail(kUsage, problem);
  // The scheme's participant count is passed so the cover options can be checked against it.
  if (const QString problem = fillCovers(parser, static_cast<int>(scheme.participants), request);
      !problem.isEmpty())
    return fail(kUsage, problem);
  QString printError;
  // The print options are parsed even without --pdf, so a bad value is reported before the check
  // below.
  const auto print = printOption(parser, &printError);
  if (!print) return fail(kUsage, printError);
  if (!parser.isSet("pdf")) {
    // Each of these options only shapes the PDF: for example --dpi 600 without --pdf fails with
    // "--dpi goes with --pdf".
    for (const char* option : {"dot", "dpi", "dots", "page", "fit"}) {
      if (parser.isSet(option))
        return fail(kUsage, QStringLiteral("--%1 goes with --pdf").arg(option));
    }
  }
  if (parser.isSet("pdf")) {
    // An empty value is refused here, before the "-" check.
    if (parser.value("pdf").isEmpty()) return fail(kUsage, "--pdf needs a file name");
    // Standard output carries the shares' names; a PDF there would mix
    // with them, and a file named "-" is not what anyone meant.
    if (parser.value("pdf") == QLatin1String("-"))
      return fail(kUsage, "--pdf needs a file name: standard output lists the shares");
    request.pdfFile = parser.value("pdf");
    request.pdfOptions = *print;
    request.pdfReplace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  }
  // One --force governs both the PDF and files under the shares' names that belong to another set.
  request.replaceOtherShares = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  if (parser.isSet("out-dir")) {
    const QString dir = parser.value("out-dir");
    // --out-dir must name an existing folder, and the message tells a missing path from one that
    // is not a folder; both give kWriteFailed.
    if (!QFileInfo(dir).isDir())
      return fail(kWriteFailed, QFileInfo::exists(dir)
                                    ? QStringLiteral("\"%1\" is not a folder").arg(dir)
                                    : QStringLiteral("the folder \"%1\" does not exist").arg(dir));
    request.outputDirectory = dir;
  } else if (fromStdin) {
    // Without --out-dir, a secret read from standard input writes into the current folder;
    // otherwise outputDirectory is left empty for the job to decide.
    request.outputDirectory = QDir::currentPath();
  }
  JobControl control;
  control.token = &stopToken;
  control.progress = [](std::int64_t done, std::int64_t total) { progressLine(done, total); };
  // The job calls this with its plan before writing, so the disk size can be announced while
  // Ctrl-C still helps.
  control.planned = sayLargeRequest;
  ShareJobResult result = runShareRequest(request, control);
  Outcome& outcome = result.outcome;
  // Puts "-" back in place of the temporary file's name, which the user never saw.
  if (fromStdin) outcome.reason.replace(request.secretFile, QStringLiteral("-"));
  switch (outcome.kind) {
    case Outcome::Kind::Done: {
      sayNotes(result.notes);
      if (!request.pdfFile.isEmpty()) {
        const PrintPlan& printed = result.pdfPlan;
        status() << "tessellon-cli: PDF: " << QString::number(printed.dotMm, 'g', 4)
                 << " mm a pixel (" << printed.dots << " printer dots at " << request.pdfOptions.dpi
                 << " dpi), " << (printed.landscape ? "landscape" : "portrait") << Qt::endl;
      }
      // Colour conversion skips the nearly blank warning and reports the share inked rather than
      // black.
      if (request.conversion.colour) {
        // Colour shares are noise in every ink: on paper they stack only as
        // transparencies printed in colour.
        status() << "tessellon-cli: secret converted " << modeName(result.conversion)
                 << " in colour, " << QString::number(result.blackFraction * 100, 'g', 3)
                 << " % inked; print the shares in colour on transparencies to stack them"
                 << Qt::endl;
      } else {
        status() << "tessellon-cli: secret converted " << modeName(result.conversion) << ", "
                 << QString::number(result.blackFraction * 100, 'g', 3) << " % black" << Qt::endl;
        // nearlyBlankWarning gives an empty string when the black fraction needs no warning; the
        // warning goes to err(), not status().
        if (const QString warning = nearlyBlankWarning(result.blackFraction, result.conversion);
            !warning.isEmpty())
          err() << "tessellon-cli: warning: " << warning << Qt::endl;
      }
      // The names, including the PDF's, are printed before the check for files from an earlier
      // set, and a printing failure ends the command there.
      if (const int failure = printResult(nameLines(result.files)); failure != kOk) return failure;
      // Shares of an earlier set beside the new ones could be stacked with
      // them by mistake (and show nothing): named, as the window does.
      QStringList shares = result.files;
      // When a PDF was asked for, its name is the last entry of result.files; it is dropped so
      // that only share files are compared with the folder's other shares.
      if (!request.pdfFile.isEmpty()) shares.removeLast();
      const QStringList others = otherShareFiles(shares);
      if (!others.isEmpty())
        status() << "tessellon-cli: note: the folder still holds " << others.join(", ")
                 << " from an earlier set; they do not belong to the new shares" << Qt::endl;
      // Leftover files from another set are only a note: the command still succeeds.
      return kOk;
    }
    default:
      return failWith(outcome);
  }
}

}  // namespace

std::unique_ptr<Command> makeShareCommand() { return std::make_unique<ShareCommand>(); }

}  // namespace cli
