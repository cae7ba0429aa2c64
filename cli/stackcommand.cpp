// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QFileInfo>
#include <QTextStream>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/imposer.h"
#include "core/recovery.h"

namespace cli {

int runStack(const QStringList& arguments) {
  Command command("stack", "Stacks share pictures (black wins) and saves the stack as BMP or PNG.");
  command.parser.addOption({"zoom", "Enlarge the stack Z times (1 to 20).", "Z", "1"});
  addOutputOptions(command.parser,
                   "The stacked picture: OUT.png as PNG, OUT.bmp or OUT as BMP (\".bmp\" added), "
                   "- for standard output (BMP).",
                   "OUT");
  command.parser.addPositionalArgument("SHARE", "Share pictures of equal size.", "SHARE...");
  command.process(arguments);
  const SharesAndOutput given =
      sharesAndOutput(command.parser, "to stack", "-o OUT is missing", "-o needs a file name");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  bool ok = false;
  const int zoom = command.parser.value("zoom").toInt(&ok);
  if (!ok || zoom < 1 || zoom > 20) return fail(kUsage, "--zoom takes a number from 1 to 20");
  // Shares that describe themselves are checked as a group first.
  const StackCheck check = checkStack(shares);
  if (!check.refusal.isEmpty()) return fail(kRefused, check.refusal);
  if (check.described) status() << "tessellon-cli: " << inOurTone(check.summary) << Qt::endl;
  if (!check.unchecked.isEmpty())
    status() << "tessellon-cli: note: " << inOurTone(check.unchecked) << Qt::endl;
  // The name is kept; ".png" makes a PNG, ".bmp" or no extension a BMP.
  const OutputName output = outputName(given.output, QStringLiteral("bmp"), QStringLiteral("png"),
                                       QStringLiteral("stack.bmp"));
  if (output.failure != kOk) return output.failure;
  const bool toStdout = output.toStdout;
  const QString& target = output.name;
  const bool force = command.parser.isSet("force");
  if (!toStdout) {
    if (const int failure = guardedOutput(target, shares, force); failure != kOk) return failure;
  }
  // Planned from the headers before anything is decoded: every picture as
  // 32 bits, and the stack once more (as the stacking tool plans it).
  QSize size;
  if (const int failure = checkShareHeaders(shares, &size); failure != kOk) return failure;
  if (const int failure = withinBudget(
          QStringLiteral("stacking these %1 pictures").arg(shares.size()),
          4.0 * size.width() * size.height() * (static_cast<double>(shares.size()) + 2.0));
      failure != kOk)
    return failure;
  Imposer imposer;
  for (const QString& share : shares) {
    if (stopToken.cancelled()) return interruptedExit();
    switch (imposer.addImageChecked(share.toUtf8())) {
      case Imposer::AddResult::Added:
        break;
      case Imposer::AddResult::Unreadable:
        return fail(kUnreadable, QStringLiteral("\"%1\" could not be read as a picture: %2")
                                     .arg(share, imposer.problem()));
      case Imposer::AddResult::TooLarge:
        return fail(kRefused, QStringLiteral("\"%1\": %2").arg(share, imposer.problem()));
      case Imposer::AddResult::SizeMismatch:
        return fail(
            kRefused,
            QStringLiteral("\"%1\" differs in size from \"%2\"").arg(share, shares.first()));
    }
  }
  imposer.setZoom(static_cast<std::uint16_t>(zoom));
  if (imposer.effectiveZoom() < zoom) {
    status() << "tessellon-cli: zoom lowered to " << imposer.effectiveZoom()
             << " to keep the stacked picture within memory" << Qt::endl;
  }
  if (stopToken.cancelled()) return interruptedExit();
  const auto save = [&](const QString& file) -> int {
    QByteArray name = file.toUtf8();
    QString why;
    if (!imposer.saveImage(name, &why, force, true))
      return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2")
                                    .arg(toStdout ? QStringLiteral("-") : file, why));
    return kOk;
  };
  if (toStdout) return throughStandardOutput(target, save);
  if (const int failure = save(target); failure != kOk) return failure;
  QTextStream(stdout) << target << Qt::endl;
  return kOk;
}

}  // namespace cli
