// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QFileInfo>
#include <QTextStream>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/picturefile.h"
#include "core/recovery.h"

namespace cli {

int runRecover(const QStringList& arguments) {
  Command command("recover",
                  "Recovers the secret from a qualified group of shares that describe "
                  "themselves, exactly, and writes it as a 1-bit PNG (or BMP).");
  addOutputOptions(command.parser,
                   "The recovered picture: OUT.bmp as BMP, OUT.png or OUT as PNG (\".png\" "
                   "added), - for standard output (PNG).",
                   "OUT");
  command.parser.addOption({"smooth",
                            "For shares the size of the secret that cannot be recovered exactly: "
                            "write the share of black in each R x R window of the stack as grey.",
                            "R"});
  command.parser.addPositionalArgument("SHARE", "Shares of one set.", "SHARE...");
  command.process(arguments);
  const SharesAndOutput given = sharesAndOutput(command.parser, "to recover from",
                                                "-o OUT is missing", "-o needs a file name");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  QString name = given.output;
  int smooth = 0;
  if (command.parser.isSet("smooth")) {
    QString problem;
    smooth = number(command.parser, "smooth", 1, 99, &problem);
    if (!problem.isEmpty()) return fail(kUsage, problem);
  }
  // The name is kept; ".bmp" makes a BMP, ".png" or no extension a PNG.
  const OutputName output = outputName(name, QStringLiteral("png"), QStringLiteral("bmp"),
                                       QStringLiteral("recovered.png"));
  if (output.failure != kOk) return output.failure;
  const bool toStdout = output.toStdout;
  name = output.name;
  if (!toStdout) {
    if (const int failure = guardedOutput(name, shares, command.parser.isSet("force"));
        failure != kOk)
      return failure;
  }
  if (const int failure = checkShareHeaders(shares, nullptr); failure != kOk) return failure;
  const Recovered recovered = recoverSecret(shares, smooth, &stopToken);
  if (recovered.cancelled) return interruptedExit();
  if (!recovered.summary.isEmpty())
    status() << "tessellon-cli: " << inOurTone(recovered.summary) << Qt::endl;
  if (recovered.picture.isNull()) return fail(kRefused, recovered.refusal);
  if (!recovered.exact)
    status() << "tessellon-cli: not exact: the share of black in each " << smooth << " x " << smooth
             << " window of the stack" << Qt::endl;
  if (stopToken.cancelled()) return interruptedExit();
  const auto save = [&](const QString& file) -> int {
    QString why;
    if (!saveRecovered(recovered.picture, file, &why))
      return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2")
                                    .arg(toStdout ? QStringLiteral("-") : file, why));
    return kOk;
  };
  if (toStdout) return throughStandardOutput(name, save);
  if (const int failure = save(name); failure != kOk) return failure;
  QTextStream(stdout) << name << Qt::endl;
  return kOk;
}

}  // namespace cli
