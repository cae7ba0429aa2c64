// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of tessellon-cli as one family.
//
// A command is an object with its name, what it does, its options and how
// it runs; the registry lists them all, and dispatch() finds the one a
// command line names and runs it. Parsing, --help, --version, -q and the
// usage errors are done once, here, for every command; a command only adds
// its own options and does its work. The commands over share files (stack,
// recover, print) share a base that reads SHARE... and -o OUT.
#ifndef TESSELLON_CLI_COMMAND_H
#define TESSELLON_CLI_COMMAND_H

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "cli/options.h"

namespace cli {

class Command {
 public:
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const QString& name() const { return commandName; }
  // share and info name a scheme (kofk, kofn or gas) after the command.
  virtual bool takesScheme() const { return false; }
  // Commands that may lay out text for printing need the toolkit's fonts,
  // and so a (windowless) GUI application.
  virtual bool prints() const { return false; }

  // Parses `arguments` (the program name first, then the command's own
  // arguments) and runs the command. --help prints its options under a
  // usage line naming the program and the command, --version the
  // version; an unknown option, a missing value or a repeated one is a
  // usage error that says where the options are listed. The exit code.
  int run(const QString& scheme, const QStringList& arguments) const;

  // The names of every option the command takes with `scheme`.
  QStringList optionNames(const QString& scheme) const;

 protected:
  Command(QString name, QString description);
  virtual void addOptions(QCommandLineParser& parser, const QString& scheme) const = 0;
  virtual int execute(const QCommandLineParser& parser, const QString& scheme) const = 0;

 private:
  // A parser with the options every command has and this one's own.
  void prepare(QCommandLineParser& parser, const QString& scheme) const;

  const QString commandName;
  const QString commandDescription;
};

// stack, recover and print: SHARE... in, one file (-o OUT, --force) out.
class FilesCommand : public Command {
 protected:
  struct Words {
    QString outHelp;                         // what -o names
    QString out;                             // its value's name in the help ("OUT", "OUT.pdf")
    QString sharesHelp;                      // what the SHAREs must be
    const char* purpose;                     // "to stack": no SHARE given
    const char* missing;                     // no -o
    const char* empty;                       // -o ""
    QString each = QStringLiteral("SHARE");  // what the help calls each input
  };
  FilesCommand(QString name, QString description, Words words);
  // The command's options besides -o, --force and SHARE...
  virtual void addOwnOptions(QCommandLineParser& parser) const = 0;
  // Runs on the SHAREs and OUT as given.
  virtual int executeOn(const QCommandLineParser& parser, const SharesAndOutput& given) const = 0;

 private:
  void addOptions(QCommandLineParser& parser, const QString& scheme) const final;
  int execute(const QCommandLineParser& parser, const QString& scheme) const final;

  const Words words;
};

// Every command, in the order the usage lists them.
const std::vector<std::unique_ptr<Command>>& commands();
// The command of that name, or nullptr.
const Command* findCommand(const QString& name);

// Where a command line's command is: options may come before it ("-q
// --format png share kofk ..."), which its parser then reads like the
// others. -1 when the first word is no option and names no command, or
// no word names one.
qsizetype commandAt(const QStringList& arguments);

// Runs the command line `arguments` (the program name first): the usage
// without a command, the version and the usage for --version and --help,
// and otherwise the command it names. The exit code.
int dispatch(QStringList arguments);

// The usage: a line per command and scheme, then every option of each.
QString usageText();

// The commands, made by their own files.
std::unique_ptr<Command> makeShareCommand();
std::unique_ptr<Command> makeInfoCommand();
std::unique_ptr<Command> makeStackCommand();
std::unique_ptr<Command> makeRecoverCommand();
std::unique_ptr<Command> makePrintCommand();
std::unique_ptr<Command> makeUnscanCommand();

}  // namespace cli

#endif  // TESSELLON_CLI_COMMAND_H
