// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace {

const char* const kPlaced = "tessellonPlaced";
constexpr int kGap = 12;  // between a window and the one it is placed beside

QRect freeArea(const QWidget* anchor) {
  const QScreen* screen = anchor ? anchor->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

namespace windowplacement {

QSize largestSize(const QWidget* anchor) { return freeArea(anchor).size() * 9 / 10; }

int widthBeside(const QWidget* anchor, int atLeast) {
  const QRect area = freeArea(anchor);
  const QRect beside = anchor->frameGeometry();
  const int room = std::max(area.right() - beside.right(), beside.left() - area.left()) - 2 * kGap;
  return room >= atLeast ? room : largestSize(anchor).width();
}

void placeBeside(QWidget* window, const QWidget* anchor) {
  const QRect area = freeArea(anchor);
  // A window sized on purpose keeps its size; otherwise it will open at
  // its size hint.
  const QSize size = window->testAttribute(Qt::WA_Resized)
                         ? window->frameGeometry().size()
                         : window->frameGeometry().size().expandedTo(window->sizeHint());
  const QRect beside = anchor ? anchor->frameGeometry() : QRect(area.topLeft(), QSize(0, 0));
  int x = beside.right() + kGap;
  if (x + size.width() > area.right() && beside.left() - kGap - size.width() >= area.left())
    x = beside.left() - kGap - size.width();
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
  const int y =
      std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() - size.height()));
  window->move(x, y);
}

void keepWithinScreen(QWidget* window) {
  const QRect area = freeArea(window);
  const QRect frame = window->frameGeometry();
  const int x =
      std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width()));
  const int y =
      std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height()));
  if (x != frame.left() || y != frame.top()) window->move(x, y);
}

void placeOnce(QWidget* window, const QString& key, const QWidget* anchor) {
  if (window->property(kPlaced).toBool()) return;
  window->setProperty(kPlaced, true);
  const QByteArray kept = QSettings().value(key + QStringLiteral("/geometry")).toByteArray();
  if (kept.isEmpty() || !window->restoreGeometry(kept)) placeBeside(window, anchor);
}

void rememberPlace(const QWidget* window, const QString& key) {
  if (!window->property(kPlaced).toBool()) return;
  QSettings().setValue(key + QStringLiteral("/geometry"), window->saveGeometry());
}

}  // namespace windowplacement
