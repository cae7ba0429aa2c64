// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the sample secret: black shapes on white, small enough to share
// with many participants in a moment.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  QImage image(96, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(QRect(6, 8, 30, 30));
  painter.drawRect(QRect(40, 10, 22, 26));
  painter.drawPolygon(QPolygon({QPoint(66, 38), QPoint(78, 8), QPoint(90, 38)}));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRect(15, 17, 12, 12));
  painter.end();
  // Pure black and white only: anti-aliasing would add greys, which count
  // as white.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qGray(image.pixel(x, y)) < 128 ? 0xFF000000u : 0xFFFFFFFFu);
  return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
