// SPDX-License-Identifier: GPL-3.0-or-later
// tessellon-cli: sharing, stacking and sizing without a window.
//
// Parses a command, hands the work to the core and reports: written file
// names on standard output, one per line; errors on standard error with a
// reason and one of the exit codes in cli/output.h. Each command lives in
// its own file (cli/*command.cpp) as one of the family in cli/command.h.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QStringList>
#include <QTextStream>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/command.h"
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

}  // namespace

int main(int argc, char** argv) {
  // A standard stream the caller closed (>&-) is held by /dev/null opened
  // the wrong way round: no file the program opens then takes its number,
  // and every use of it fails as a closed stream does (EBADF), which the
  // messages call closed.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) >= 0) continue;
    const int held = ::open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != stream) {
      ::dup2(held, stream);
      ::close(held);
    }
  }
  // Ctrl-C stops a request cleanly: the core then writes nothing.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  // A file-size limit fails the write with EFBIG, which is reported like
  // any other write error, instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard output that goes away (... | head) fails the
  // write with EPIPE, said like a closed stream, instead of killing the
  // program without a word.
  std::signal(SIGPIPE, SIG_IGN);
  // Printing lays out text, which needs the toolkit's fonts and so a
  // (windowless) GUI application: the commands that may print (print, and
  // share with --pdf) get one; everything else runs on the core alone.
  QStringList words;
  for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
  const qsizetype at = commandAt(words);
  const bool prints = at > 0 && findCommand(words[at])->prints();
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
  return dispatch(app.arguments());
}
