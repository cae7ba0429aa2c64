// SPDX-License-Identifier: GPL-3.0-or-later
// tessellon-cli: sharing, stacking and sizing without a window.
//
// Parses a command, hands the work to the core and reports: written file
// names on standard output, one per line; errors on standard error with a
// reason and one of the exit codes in cli/output.h. Each command lives in
// its own file (cli/*command.cpp) over the shared options and output.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QStringList>
#include <QTextStream>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"

using namespace cli;

namespace {

QtMessageHandler previousHandler = nullptr;

// The toolkit's notes that say nothing about the job (a missing runtime
// folder it does not need here) stay off standard error, where a script
// reads only our own messages; so do the picture decoders' (a damaged
// colour profile, a JPEG cut short, a picture over their limit), which say
// in their words what our reason says in ours, or nothing that matters.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static const char* const toolkitNoise[] = {
      "QStandardPaths:", "libpng",           "Corrupt JPEG", "Premature end of JPEG",
      "Empty filename",  "QImageIOHandler:", "iCCP"};
  bool noise = context.category && std::strcmp(context.category, "qt.gui.imageio") == 0;
  for (const char* words : toolkitNoise) noise = noise || message.contains(QLatin1String(words));
  if (type != QtCriticalMsg && type != QtFatalMsg && noise) return;
  if (previousHandler) previousHandler(type, context, message);
}

bool isCommand(const char* word) {
  for (const char* command : {"share", "info", "stack", "recover", "print"})
    if (std::strcmp(word, command) == 0) return true;
  return false;
}

// Options given before the command ("tessellon-cli -q --format png share
// kofk ...") are moved after it (and after the scheme of share and info),
// where each command reads its options.
std::vector<char*> commandFirst(int argc, char** argv) {
  std::vector<char*> order(argv, argv + argc);
  if (argc < 3 || argv[1][0] != '-') return order;
  int at = 1;
  while (at < argc && !isCommand(argv[at])) ++at;
  if (at == argc) return order;
  const bool withScheme =
      (std::strcmp(argv[at], "share") == 0 || std::strcmp(argv[at], "info") == 0) &&
      at + 1 < argc && argv[at + 1][0] != '-';
  const int words = withScheme ? 2 : 1;
  order = {argv[0]};
  order.insert(order.end(), argv + at, argv + at + words);
  order.insert(order.end(), argv + 1, argv + at);
  order.insert(order.end(), argv + at + words, argv + argc);
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> reordered = commandFirst(argc, argv);
  argv = reordered.data();
  // Ctrl-C stops a request cleanly: the core then writes nothing.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  // A file-size limit fails the write with EFBIG, which is reported like
  // any other write error, instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Printing lays out text, which needs the toolkit's fonts and so a
  // (windowless) GUI application: the commands that may print (print, and
  // share with --pdf) get one; everything else runs on the core alone.
  const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  const bool prints = command == "print" || command == "share";
  previousHandler = qInstallMessageHandler(quietHandler);
  if (prints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> application =
      prints ? std::make_unique<QGuiApplication>(argc, argv)
             : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  // Names reach the core as text: bytes that are not UTF-8 would come back
  // as another name, reported missing. Say what is wrong instead.
  for (int i = 1; i < argc; ++i) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(argv[i]));
    if (utf8.hasError())
      return fail(kUnreadable, QStringLiteral("\"%1\" is not valid UTF-8: this program takes "
                                              "names in UTF-8 only; rename the file")
                                   .arg(text));
  }
  QCoreApplication::setApplicationName("tessellon-cli");
  QCoreApplication::setApplicationVersion(TESSELLON_VERSION);
  QStringList arguments = app.arguments();
  const QString first = arguments.value(1);
  if (first == "--version" || first == "-v") {
    QTextStream(stdout) << "tessellon-cli " << TESSELLON_VERSION << Qt::endl;
    return kOk;
  }
  if (first.isEmpty()) {
    err() << kUsageText << Qt::flush;
    return kUsage;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    QTextStream(stdout) << kUsageText << Qt::flush;
    return kOk;
  }
  const QString program = arguments.takeFirst();
  const QString verb = arguments.takeFirst();
  if (verb == "stack") return runStack(QStringList{program} + arguments);
  if (verb == "recover") return runRecover(QStringList{program} + arguments);
  if (verb == "print") return runPrint(QStringList{program} + arguments);
  if (verb == "share" || verb == "info") {
    // Options may come between the command and its scheme ("info --json
    // kofn ..."): the scheme is the first of its three words.
    for (qsizetype i = 1; i < arguments.size() && arguments.value(0).startsWith('-'); ++i) {
      if (arguments[i] == "kofk" || arguments[i] == "kofn" || arguments[i] == "gas") {
        arguments.move(i, 0);
        break;
      }
    }
    const QString kind = arguments.value(0);
    if (kind.isEmpty() || kind.startsWith('-')) {
      if (kind == "--help" || kind == "-h") {
        QTextStream(stdout) << kUsageText << Qt::flush;
        return kOk;
      }
      if (kind == "--version" || kind == "-v") {
        QTextStream(stdout) << "tessellon-cli " << TESSELLON_VERSION << Qt::endl;
        return kOk;
      }
      return fail(kUsage, verb + " needs a scheme: kofk, kofn or gas; see 'tessellon-cli --help'");
    }
    if (kind != "kofk" && kind != "kofn" && kind != "gas")
      return fail(kUsage, QStringLiteral("unknown scheme \"%1\": use kofk, kofn or gas").arg(kind));
    arguments.removeFirst();
    return verb == "share" ? runShare(kind, QStringList{program} + arguments)
                           : runInfo(kind, QStringList{program} + arguments);
  }
  return fail(kUsage,
              QStringLiteral("unknown command \"%1\"; see 'tessellon-cli --help'").arg(verb));
}
