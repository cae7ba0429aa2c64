// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of tessellon-cli, one file each. Each takes the program
// name followed by its own arguments (the command word and, for share and
// info, the scheme already taken off) and returns the exit code.
#ifndef TESSELLON_CLI_COMMANDS_H
#define TESSELLON_CLI_COMMANDS_H

#include <QString>
#include <QStringList>

namespace cli {

int runShare(const QString& kind, const QStringList& arguments);
int runInfo(const QString& kind, const QStringList& arguments);
int runStack(const QStringList& arguments);
int runPrint(const QStringList& arguments);
int runRecover(const QStringList& arguments);

}  // namespace cli

#endif  // TESSELLON_CLI_COMMANDS_H
