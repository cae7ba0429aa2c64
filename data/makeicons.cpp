// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the installed icons: the SVG and PNGs of every size, in the
// hicolor layout under the folder given.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "gui/appicon.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER ICON-NAME\n", argv[0]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QString name = QString::fromLocal8Bit(argv[2]);
  const QString scalable = "hicolor/scalable/apps";
  if (!out.mkpath(scalable)) return 1;
  QFile svg(out.filePath(scalable + "/" + name + ".svg"));
  if (!svg.open(QIODevice::WriteOnly) || svg.write(appicon::svg()) < 0) return 1;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
    if (!out.mkpath(folder)) return 1;
    if (!appicon::render(size).save(out.filePath(folder + "/" + name + ".png"))) return 1;
  }
  return 0;
}
