// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gui/appicon.h"
#include "gui/tessellon.h"

namespace {

const char* const kHelp =
    "Usage: tessellon [PICTURE]\n"
    "Visual cryptography: split a picture into shares that reveal it when stacked.\n"
    "\n"
    "  PICTURE        a picture to share; the k-out-of-k dialog opens with it\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "The toolkit's own options (such as -platform NAME) are taken as well.\n"
    "For sharing from scripts, see tessellon-cli(1).\n";

// 0 when what was written to standard output reached it; otherwise said,
// and 4, as the command-line program ends a failed write.
int answered() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "tessellon: standard output: %s\n",
               errno == EBADF || errno == EPIPE ? "it is closed" : std::strerror(errno));
  return 4;
}

// --help and --version answer before any window or display is needed; any
// other option of ours is an error. The toolkit's options (-platform,
// -style, ...) are its own business and are left to it.
int earlyAnswer(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::fputs(kHelp, stdout);
      return answered();
    }
    if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
      std::printf("tessellon %s\n", TESSELLON_VERSION);
      return answered();
    }
    if (std::strncmp(argument, "--", 2) == 0) {
      std::fprintf(stderr, "tessellon: unknown option '%s'\nTry 'tessellon --help'\n", argument);
      return 1;
    }
  }
  return -1;
}

// Without a display the toolkit aborts with a message about reinstalling;
// a person is better told what is missing. A platform chosen on purpose
// (-platform, QT_QPA_PLATFORM: offscreen, vnc, ...) is left to the toolkit.
bool noDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return false;
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = earlyAnswer(argc, argv); code >= 0) return code;
  if (noDisplay(argc, argv)) {
    std::fputs("tessellon: no display: set DISPLAY, or use tessellon-cli\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationVersion(QStringLiteral(TESSELLON_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("org.tessellon.Tessellon"));
  QApplication::setWindowIcon(appicon::icon());
  auto window = std::make_unique<Tessellon>();
  window->show();
  // A picture opened with the program (tessellon FILE) becomes the secret;
  // the toolkit has taken its own options out of the arguments by now.
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  arguments.removeAll(QStringLiteral("--"));
  if (!arguments.isEmpty()) window->openSecret(arguments.first());
  return app.exec();
}
