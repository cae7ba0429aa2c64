#include <QApplication>
#include <memory>

#include "gui/tessellon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto window = std::make_unique<Tessellon>();
  window->show();
  return app.exec();
}
