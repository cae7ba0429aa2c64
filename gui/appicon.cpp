// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/appicon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <vector>

namespace appicon {
namespace {

struct Shape {
  QRectF rect;  // in a 64 x 64 box
  QColor colour;
  qreal radius;
};

// Share A's black cells in its 4 x 4 grid, a checkerboard; share B lies
// one cell down and right and is the opposite checkerboard, so each alone
// is half black while their overlap stacks to solid black.
bool blackInA(int i, int j) { return (i + j) % 2 == 1; }
bool blackInB(int i, int j) { return (i + j) % 2 == 0; }

std::vector<Shape> shapes() {
  const QColor paper(0xFF, 0xFF, 0xFF);
  const QColor ink(0x10, 0x10, 0x10);
  std::vector<Shape> list = {{QRectF(2, 2, 60, 60), QColor(0x1F, 0x3B, 0x5B), 10},
                             {QRectF(10, 10, 32, 32), paper, 2},
                             {QRectF(18, 18, 32, 32), paper, 2}};
  // Black wins: every black cell is drawn after both white squares.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (blackInA(i, j)) list.push_back({QRectF(10 + 8 * i, 10 + 8 * j, 8, 8), ink, 0});
      if (blackInB(i, j)) list.push_back({QRectF(18 + 8 * i, 18 + 8 * j, 8, 8), ink, 0});
    }
  }
  return list;
}

}  // namespace

QImage render(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.scale(size / 64.0, size / 64.0);
  for (const Shape& shape : shapes()) {
    painter.setBrush(shape.colour);
    if (shape.radius > 0) {
      painter.drawRoundedRect(shape.rect, shape.radius, shape.radius);
    } else {
      painter.drawRect(shape.rect);
    }
  }
  painter.end();
  return image;
}

QByteArray svg() {
  QByteArray out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
      "viewBox=\"0 0 64 64\">\n";
  for (const Shape& shape : shapes()) {
    out += QStringLiteral(
               "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" "
               "fill=\"%6\"/>\n")
               .arg(shape.rect.x())
               .arg(shape.rect.y())
               .arg(shape.rect.width())
               .arg(shape.rect.height())
               .arg(shape.radius)
               .arg(shape.colour.name())
               .toUtf8();
  }
  out += "</svg>\n";
  return out;
}

QIcon icon() {
  QIcon result;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    result.addPixmap(QPixmap::fromImage(render(size)));
  return result;
}

}  // namespace appicon
