#include <QApplication>
#include <memory>

#include "gui/tessellon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationName(QStringLiteral("Tessellon"));
  QApplication::setApplicationVersion(QStringLiteral(TESSELLON_VERSION));
  auto window = std::make_unique<Tessellon>();
  window->show();
  return app.exec();
}
