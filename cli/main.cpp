// tessellon-cli: sharing without a window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "core/nausn.h"

namespace {

enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kUnreadable = 2,
  kRefused = 3,
  kWriteFailed = 4,
  kInterrupted = 130,
};

int fail(int code, const QString& message) {
  QTextStream(stderr) << "tessellon-cli: " << message << Qt::endl;
  return code;
}

int share(VCryptScheme& scheme, const QString& secret, bool square) {
  scheme.setSecretFile(secret.toUtf8());
  const ShareResult result = scheme.writeShares(square);
  switch (result.status) {
    case ShareResult::Status::Written: {
      QTextStream out(stdout);
      for (const QString& name : result.files) out << name << Qt::endl;
      return kOk;
    }
    case ShareResult::Status::SecretUnreadable:
      return fail(kUnreadable, result.reason);
    case ShareResult::Status::Refused:
      return fail(kRefused, result.reason);
    case ShareResult::Status::WriteFailed:
      return fail(kWriteFailed, result.reason);
    case ShareResult::Status::Cancelled:
      return fail(kInterrupted, result.reason);
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tessellon-cli");
  QCommandLineParser parser;
  parser.setApplicationDescription("Visual cryptography without a window.");
  parser.addHelpOption();
  parser.addPositionalArgument("command", "share kofk");
  QCommandLineOption participants("participants", "Number of participants (2 to 20).", "N");
  QCommandLineOption square("force-square", "Square sub-pixel blocks.");
  parser.addOptions({participants, square});
  parser.process(app);
  const QStringList args = parser.positionalArguments();
  if (args.size() != 3 || args[0] != "share" || args[1] != "kofk")
    return fail(kUsage, "usage: tessellon-cli share kofk --participants N SECRET");
  bool ok = false;
  const int n = parser.value(participants).toInt(&ok);
  if (!ok || n < 2 || n > 20) return fail(kUsage, "--participants takes a number from 2 to 20");
  NausN scheme(static_cast<std::uint32_t>(n));
  return share(scheme, args[2], parser.isSet(square));
}
