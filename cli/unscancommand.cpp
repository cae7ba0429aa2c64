// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileInfo>
#include <QTextStream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/wayback/filejobs.h"

namespace cli {

namespace {

// Runs the unscan command: the scans given, with at most one "-" saved from standard input, go
// into an UnscanRequest for runUnscanJob. An -o that is an existing folder takes one file per
// page; otherwise the name must end in .png or .bmp, and "-" is refused. Unless the job was
// cancelled, one status line per page tells its participant, cell size and whether it was verified
// or how many cells were uncertain. The written files are printed only after the outcome succeeds.
class UnscanCommand final : public FilesCommand {
 public:
  UnscanCommand()
      : FilesCommand("unscan",
                     "Reads scans of printed share pages (PNG, TIFF, JPEG or BMP; grey or "
                     "colour; 300 dpi or more) back into their share files, with their "
                     "descriptions, each verified by the digest its page carries.",
                     {"The share file read back: OUT.png as PNG, OUT.bmp as 24-bit BMP (without "
                      "its description). For several scans, a folder: each page becomes "
                      "ShareN.png there, N its participant.",
                      "OUT",
                      "Scans of printed share pages (PNG, TIFF, JPEG or BMP), one page each; - for "
                      "one on standard input.",
                      "to read back", "-o OUT is missing", "-o needs a file name",
                      QStringLiteral("SCAN")}) {}

 protected:
  // Unscan has no options of its own; --force is read in executeOn all the same.
  void addOwnOptions(QCommandLineParser&) const override {}
  int executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const override;
};

int UnscanCommand::executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const {
  UnscanRequest request;
  request.shares = given.shares;
  // "-": one scan comes on standard input (a scanner's program piping its
  // page in).
  if (request.shares.count(QStringLiteral("-")) > 1)
    return fail(kUsage, QStringLiteral("standard input (-) holds one scan"));
  // At most one entry is "-" after the check above; it is replaced by the file standardInputFile
  // saved, and any failure there ends the command.
  for (QString& scan : request.shares) {
    if (scan != QLatin1String("-")) continue;
    int failure = kOk;
    scan = standardInputFile(&failure);
    if (failure != kOk) return failure;
  }
  request.output = given.output;
  request.replace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  // An existing folder takes every page and skips the extension checks; any other name is one
  // file.
  request.intoFolder = QFileInfo(given.output).isDir();
  if (!request.intoFolder) {
    if (given.output == QLatin1String("-"))
      return fail(kUsage, QStringLiteral("-o - is not taken: a share is written to a file"));
    // Extensions are matched without case: "page.BMP" gives a 24-bit BMP, "page.PNG" keeps the
    // request's default format, and "page.jpg" is a usage error.
    if (given.output.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive)) {
      request.format = ShareFormat::Bmp24;
    } else if (!given.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
      return fail(kUsage, QStringLiteral("-o %1: name the share OUT.png or OUT.bmp, or a folder")
                              .arg(given.output));
    }
  }
  JobControl control;
  control.token = &stopToken;
  const UnscanJobResult result = runUnscanJob(request, control);
  // No page lines are shown for a cancelled job; its notes and outcome still are.
  if (result.outcome.kind != Outcome::Kind::Cancelled) {
    for (const UnscanPage& page : result.pages) {
      // A participant of 0 or less means the page did not name one, so the line says only "a
      // share".
      QString line =
          page.participant > 0
              ? QStringLiteral("%1: participant %2's share").arg(page.scan).arg(page.participant)
              : QStringLiteral("%1: a share").arg(page.scan);
      // The scan's resolution per cell is shown with one decimal, for example "4.2 scan pixels a
      // cell".
      line += QStringLiteral(", %1 scan pixels a cell, ").arg(page.pixelsPerCell, 0, 'f', 1);
      if (page.verified) {
        line += QStringLiteral("verified: every cell as printed");
        // Correction counts are given only for verified pages, in the singular for exactly one
        // cell.
        if (page.corrected > 0)
          line += QStringLiteral(" (%1 %2 read wrong and put right)")
                      .arg(page.corrected)
                      .arg(page.corrected == 1 ? QStringLiteral("cell was")
                                               : QStringLiteral("cells were"));
        if (page.mirrored)
          line += QStringLiteral("; it lay mirrored and was read the right way round");
      } else {
        // Pages printed before pages carried a digest of their cells.
        line += QStringLiteral("unverified (its page carries no check), ");
        // An unverified page reports its uncertain cells, for example "12 of 40000 cells
        // uncertain", or says every cell was certain.
        line +=
            page.uncertain == 0
                ? QStringLiteral("every cell certain")
                : QStringLiteral("%1 of %2 cells uncertain").arg(page.uncertain).arg(page.cells);
      }
      status() << "tessellon-cli: " << line << Qt::endl;
    }
  }
  sayNotes(result.notes);
  // A failed outcome ends the command before any file name is printed.
  if (const int failure = failWith(result.outcome); failure != kOk) return failure;
  QStringList written;
  // Each page's output file is printed in the order of the pages.
  for (const UnscanPage& page : result.pages) written << page.output;
  return printResult(nameLines(written));
}

}  // namespace

std::unique_ptr<Command> makeUnscanCommand() { return std::make_unique<UnscanCommand>(); }

}  // namespace cli
