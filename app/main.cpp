#include <QApplication>
#include <memory>

#include "gui/appicon.h"
#include "gui/tessellon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationVersion(QStringLiteral(TESSELLON_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("org.tessellon.Tessellon"));
  QApplication::setWindowIcon(appicon::icon());
  auto window = std::make_unique<Tessellon>();
  window->show();
  // A picture opened with the program (tessellon FILE) becomes the secret.
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window->openSecret(arguments.at(1));
  return app.exec();
}
