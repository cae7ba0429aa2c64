// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"

#include <QTextStream>
#include <algorithm>
#include <utility>

#include "cli/output.h"

namespace cli {

namespace {

// The scheme words dispatch accepts after share and info. usageText and the error messages spell
// out the same three on their own, so adding a scheme means changing each of those places.
const char* const kSchemes[] = {"kofk", "kofn", "gas"};

// Exact, case-sensitive match, so "KofN" is not taken as a scheme and falls through to the
// "unknown scheme" error.
bool isScheme(const QString& word) {
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](const char* scheme) { return word == QLatin1String(scheme); });
}

// Ends in its own newline. Both --version paths (before and after a command) print this same line.
QString versionLine() { return QStringLiteral("tessellon-cli %1\n").arg(TESSELLON_VERSION); }

// What each command line looks like; the options of each follow,
// listed from the commands themselves.
const char* const kSynopsis =
    "Usage:\n"
    "  tessellon-cli share kofk --participants N [OPTIONS] SECRET\n"
    "  tessellon-cli share kofn -k K -n N [OPTIONS] SECRET\n"
    "  tessellon-cli share gas --sets \"1,2;2,3;1,3,4\" [OPTIONS] SECRET\n"
    "  tessellon-cli info kofk|kofn|gas SCHEME-OPTIONS [OPTIONS] [SECRET]\n"
    "  tessellon-cli stack [OPTIONS] -o OUT SHARE...\n"
    "  tessellon-cli recover [OPTIONS] -o OUT SHARE...\n"
    "  tessellon-cli print [OPTIONS] -o OUT.pdf SHARE...\n"
    "  tessellon-cli unscan [OPTIONS] -o OUT.png|FOLDER SCAN...\n";

// Printed after every command's option list, as the last part of usageText.
const char* const kEnding =
    "Each command takes --help, which says what each option does. Exit codes: 0 done,\n"
    "1 usage, 2 unreadable picture, 3 refused (invalid structure, over the memory budget,\n"
    "sizes differ), 4 could not write (also: no such output folder), 130 interrupted.\n";

// "--a, --b, -c" wrapped to lines of at most 79 characters after `lead`.
QString wrapped(const QString& lead, const QStringList& words) {
  QString text = lead;
  qsizetype line = lead.size();
  for (qsizetype i = 0; i < words.size(); ++i) {
    // The comma is counted in the word's width, so it never lands past the limit. The last word
    // gets none.
    const QString word = words[i] + (i + 1 < words.size() ? QStringLiteral(",") : QString());
    // Each word costs one space plus its length. Example: at column 76, "--force," (8) gives
    // 76+1+8=85, over 79, so it starts a continuation line indented by five and the column becomes
    // 5+1+8=14.
    if (line + 1 + word.size() > 79) {
      text += QStringLiteral("\n     ");
      line = 5;
    }
    text += QLatin1Char(' ') + word;
    line += 1 + word.size();
  }
  return text + QLatin1Char('\n');
}

}  // namespace

Command::Command(QString name, QString description)
    : commandName(std::move(name)), commandDescription(std::move(description)) {}

// The shared options are added first, so they head every command's help. run and optionNames both
// build their parser here, so they see the same option set.
void Command::prepare(QCommandLineParser& parser, const QString& scheme) const {
  parser.setApplicationDescription(commandDescription);
  // Our own --help: the toolkit's adds --help-all, which lists the
  // toolkit's options rather than ours.
  parser.addOption({{"h", "help"}, "Displays this help."});
  // Qt's standard option, spelled -v and --version.
  parser.addVersionOption();
  parser.addOption({{"q", "quiet"},
                    "No status lines or progress: errors and warnings only (results stay on "
                    "standard output)."});
  addOptions(parser, scheme);
}

QStringList Command::optionNames(const QString& scheme) const {
  // A throwaway parser: it is never given arguments and serves only for its help text.
  QCommandLineParser parser;
  prepare(parser, scheme);
  QStringList names;
  // The parser keeps no list of its options, but its help shows them, a
  // line each indented by two (what wraps is indented further).
  for (const QString& line : parser.helpText().split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("  -"))) continue;
    const QString trimmed = line.trimmed();
    // The text before the first double space is the names column. Example: "-o, --output <OUT>
    // what -o names" gives "-o" and "--output <OUT>", and section(' ') then gives "-o" and
    // "--output".
    for (const QString& form : trimmed.section(QStringLiteral("  "), 0, 0).split(", ")) {
      const QString option = form.section(QLatin1Char(' '), 0, 0);
      // A short form is added only once. Long forms are appended as found, and usageText removes
      // duplicates when it merges schemes.
      if (option.startsWith(QLatin1String("--")) || !names.contains(option)) names << option;
    }
  }
  return names;
}

int Command::run(const QString& scheme, const QStringList& arguments) const {
  // Names the command in messages and help, for example "share kofn", or just "stack" for commands
  // without a scheme.
  const QString label = scheme.isEmpty() ? commandName : commandName + ' ' + scheme;
  QCommandLineParser parser;
  prepare(parser, scheme);
  // An unknown option or a missing value stops here with exit code kUsage. The message points at
  // this command's own help.
  if (!parser.parse(arguments))
    return fail(kUsage,
                parser.errorText() + QStringLiteral(" Try 'tessellon-cli %1 --help'.").arg(label));
  // --help is checked before --version, -q and the repeated-option test, so "--help --help" or
  // "--help --version" prints the help instead of failing.
  if (parser.isSet(QStringLiteral("help"))) {
    // The toolkit's line reads "Usage: /path/to/program [options] ARGS";
    // ours names the program and the command.
    QString help = parser.helpText();
    // Everything before " [options]" is replaced, turning "Usage: /path/prog" into "Usage:
    // tessellon-cli info kofn" while keeping the rest of the line. If Qt's wording differs, the
    // help is printed unchanged.
    const qsizetype options = help.indexOf(QLatin1String(" [options]"));
    if (help.startsWith(QLatin1String("Usage: ")) && options >= 0)
      help.replace(0, options, QStringLiteral("Usage: tessellon-cli ") + label);
    return printResult(help);
  }
  if (parser.isSet(QStringLiteral("version"))) return printResult(versionLine());
  // Set only after help and version are handled. From here on it applies to the repeated-option
  // check and to everything execute writes.
  quiet = parser.isSet(QStringLiteral("quiet"));
  // An empty string means no option was given twice. Otherwise the string is the usage message.
  if (const QString repeated = repeatedOption(parser); !repeated.isEmpty())
    return fail(kUsage, repeated);
  return execute(parser, scheme);
}

FilesCommand::FilesCommand(QString name, QString description, Words words)
    : Command(std::move(name), std::move(description)), words(std::move(words)) {}

// The help lists -o and --force first, then the command's own options, then SHARE... as the
// positional argument. The scheme is ignored because these commands take none.
void FilesCommand::addOptions(QCommandLineParser& parser, const QString&) const {
  addOutputOptions(parser, words.outHelp, words.out);
  addOwnOptions(parser);
  parser.addPositionalArgument(words.each, words.sharesHelp, words.each + QStringLiteral("..."));
}

int FilesCommand::execute(const QCommandLineParser& parser, const QString&) const {
  // Reads SHARE... and -o with the command's own wording. executeOn is reached only when this
  // reports kOk, and any other code is returned unchanged.
  const SharesAndOutput given = sharesAndOutput(parser, words.purpose, words.missing, words.empty);
  if (given.failure != kOk) return given.failure;
  return executeOn(parser, given);
}

const std::vector<std::unique_ptr<Command>>& commands() {
  // Built once, on the first call. The vector's order is both the search order of findCommand and
  // the order of usageText's option lists.
  static const std::vector<std::unique_ptr<Command>> all = [] {
    std::vector<std::unique_ptr<Command>> made;
    made.push_back(makeShareCommand());
    made.push_back(makeInfoCommand());
    made.push_back(makeStackCommand());
    made.push_back(makeRecoverCommand());
    made.push_back(makePrintCommand());
    made.push_back(makeUnscanCommand());
    return made;
  }();
  return all;
}

const Command* findCommand(const QString& name) {
  for (const auto& command : commands())
    if (command->name() == name) return command.get();
  return nullptr;
}

// Example: prog -q --format png share kofk gives 4. The scan starts at index 2 because
// arguments[1] is an option. By contrast, "prog foo share" gives -1 straight away, since "foo" is
// no option and names no command.
qsizetype commandAt(const QStringList& arguments) {
  if (arguments.size() < 2) return -1;
  if (!arguments[1].startsWith(QLatin1Char('-'))) return findCommand(arguments[1]) ? 1 : -1;
  for (qsizetype i = 2; i < arguments.size(); ++i)
    if (findCommand(arguments[i])) return i;
  return -1;
}

QString usageText() {
  QString text = QString::fromLatin1(kSynopsis);
  for (const auto& command : commands()) {
    QStringList names;
    // Commands without a scheme get one pass with an empty scheme. Scheme commands get their
    // options under all three schemes, merged into one list.
    const QStringList schemes =
        command->takesScheme() ? QStringList{"kofk", "kofn", "gas"} : QStringList{QString()};
    for (const QString& scheme : schemes)
      for (const QString& option : command->optionNames(scheme))
        if (!names.contains(option) && option != "--help" && option != "--version" &&
            option != "-h" && option != "-v")
          names << option;
    text += wrapped(QStringLiteral("  %1 options:").arg(command->name()), names);
  }
  return text + QString::fromLatin1(kEnding);
}

int dispatch(QStringList arguments) {
  // Empty when only the program name was given. value() returns an empty string past the end.
  const QString first = arguments.value(1);
  const qsizetype at = commandAt(arguments);
  if (at < 0) {
    // A bare invocation writes the usage to standard error as a usage error. Asking with --help or
    // help instead prints it through printResult.
    if (first.isEmpty()) {
      err() << usageText() << Qt::flush;
      return kUsage;
    }
    // Only the first word is compared. "prog -q --version" has no command, so it reports "-q" as
    // an unknown command.
    if (first == "--version" || first == "-v") return printResult(versionLine());
    if (first == "--help" || first == "-h" || first == "help") return printResult(usageText());
    return fail(kUsage,
                QStringLiteral("unknown command \"%1\"; see 'tessellon-cli --help'").arg(first));
  }
  // commandAt found it, so findCommand cannot return null here. takeAt removes the command word,
  // so `at` now indexes the word after it, and any options before the command stay for the parser.
  const Command& command = *findCommand(arguments.takeAt(at));
  QString scheme;
  if (command.takesScheme()) {
    // The scheme is the first word after the command that names one;
    // options may come between ("info --json kofn ...").
    qsizetype word = at;
    // Example: "prog info --json kofn -k 2 -n 3" leaves "prog --json kofn ..." with at = 1.
    // "--json" starts with '-', so the scan stops at "kofn" (index 2). If nothing names a scheme,
    // word falls back to `at`, so the error describes the word right after the command.
    if (arguments.value(at).startsWith(QLatin1Char('-'))) {
      while (word < arguments.size() && !isScheme(arguments[word])) ++word;
      if (word == arguments.size()) word = at;
    }
    const QString given = arguments.value(word);
    if (!isScheme(given)) {
      // Without a scheme the command's options are unknown, so --help and --version anywhere after
      // the command give the general usage and the version.
      for (qsizetype i = at; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") return printResult(usageText());
        if (arguments[i] == "--version" || arguments[i] == "-v") return printResult(versionLine());
      }
      // An option or nothing after the command is reported as a missing scheme. Any other word is
      // reported as an unknown scheme.
      if (given.isEmpty() || given.startsWith(QLatin1Char('-')))
        return fail(kUsage, command.name() +
                                " needs a scheme: kofk, kofn or gas; see 'tessellon-cli --help'");
      return fail(kUsage,
                  QStringLiteral("unknown scheme \"%1\": use kofk, kofn or gas").arg(given));
    }
    // Removed so that the command's parser sees only options and positionals.
    scheme = arguments.takeAt(word);
  }
  return command.run(scheme, arguments);
}

}  // namespace cli
