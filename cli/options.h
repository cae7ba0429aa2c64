// SPDX-License-Identifier: GPL-3.0-or-later
// The options the commands share and how they are read: the scheme and
// its conversion, the share format, the print options, -o OUT and --force.
// Each reader returns the value or a usage error for the user.
#ifndef TESSELLON_CLI_OPTIONS_H
#define TESSELLON_CLI_OPTIONS_H

#include <QCommandLineParser>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "cli/output.h"
#include "core/print/printlayout.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharerequest.h"

namespace cli {

// A usage error for a single-valued option given more than once.
QString repeatedOption(const QCommandLineParser& parser);

// -o OUT and --force, the options of every command that turns SHAREs into
// one file (stack, recover, print).
void addOutputOptions(QCommandLineParser& parser, const QString& outHelp, const QString& out);
struct SharesAndOutput {
  QStringList shares;
  QString output;
  int failure = kOk;
};
// The SHAREs and OUT of such a command once parsed, or the usage failure
// (already reported).
SharesAndOutput sharesAndOutput(const QCommandLineParser& parser, const char* purpose,
                                const char* missing, const char* empty);

void addSchemeOptions(QCommandLineParser& parser, const QString& kind);
std::optional<ShareFormat> formatOption(const QCommandLineParser& parser, QString* message);
int number(const QCommandLineParser& parser, const QString& option, int low, int high,
           QString* message);
std::optional<Conversion> conversionOption(const QCommandLineParser& parser, QString* message);
// Print options shared by `print` and `share --pdf`.
void addPrintOptions(QCommandLineParser& parser);
std::optional<PrintOptions> printOption(const QCommandLineParser& parser, QString* message);
// --format, the conversion options, --size-invariant and --force-square
// into a request; a usage error, or an empty string.
QString fillShareOptions(const QCommandLineParser& parser, ShareRequest& request);
// Fills in the --cover options for a scheme of `participants`; a usage
// error, or an empty string.
QString fillCovers(const QCommandLineParser& parser, int participants, ShareRequest& request);

// The scheme a share or info command describes, checked against every
// limit (nothing is built), or a usage error or refusal.
struct SchemeRequest {
  SchemeParameters parameters;
  std::uint32_t participants = 0;
  int error = kOk;
  QString message;
};
SchemeRequest schemeFor(const QString& kind, const QCommandLineParser& parser);

}  // namespace cli

#endif  // TESSELLON_CLI_OPTIONS_H
