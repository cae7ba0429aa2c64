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

// The window manager's frame (title bar and borders) around `window`: its
// own once it is framed, else the one last seen around another of our
// windows. A window not yet shown has no frame of its own, and placed by
// its bare size its title bar would push it past the screen's edge once
// framed: it is taken to get the frame the others got.
QMargins decorationOf(const QWidget* window) {
  static QMargins seen;
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  if (frame != inner)
    seen = QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
  return seen;
}

// Where `window`'s frame lies, or will once it is framed: the top left of
// a window's frame is what move() places.
QRect frameOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  if (frame != window->geometry()) return frame;
  return {frame.topLeft(), frame.size().grownBy(decorationOf(window))};
}

}  // namespace

namespace windowplacement {

QSize largestSize(const QWidget* anchor) {
  const QSize most = freeArea(anchor).size() * 9 / 10;
  // The anchor's frame is the one a new window will get.
  return anchor ? most.shrunkBy(decorationOf(anchor)) : most;
}

int widthBeside(const QWidget* anchor, int atLeast) {
  const QRect area = freeArea(anchor);
  const QRect beside = frameOf(anchor);
  const QMargins d = decorationOf(anchor);
  const int room = std::max(area.right() - beside.right(), beside.left() - area.left()) - 2 * kGap -
                   d.left() - d.right();
  return room >= atLeast ? room : largestSize(anchor).width();
}

void placeBeside(QWidget* window, const QWidget* anchor) {
  const QRect area = freeArea(anchor);
  // A window sized on purpose keeps its size; otherwise it will open at
  // its size hint.
  const QRect frame = frameOf(window);
  const QSize size =
      window->testAttribute(Qt::WA_Resized)
          ? frame.size()
          : frame.size().expandedTo(window->sizeHint() + frame.size() - window->geometry().size());
  const QRect beside = anchor ? frameOf(anchor) : QRect(area.topLeft(), QSize(0, 0));
  int x = beside.right() + kGap;
  if (x + size.width() > area.right() && beside.left() - kGap - size.width() >= area.left())
    x = beside.left() - kGap - size.width();
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
  const int y =
      std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() - size.height()));
  window->move(x, y);
}

bool placeBesideClear(QWidget* window, const QWidget* anchor, const QWidget* avoid) {
  const QRect area = freeArea(anchor);
  const QSize size = frameOf(window).size();
  const QRect beside = frameOf(anchor);
  const QRect covered = avoid ? frameOf(avoid) : QRect();
  const int y =
      std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() - size.height()));
  for (const int x : {beside.right() + kGap, beside.left() - kGap - size.width()}) {
    const QRect frame(QPoint(x, y), size);
    if (area.contains(frame) && !frame.intersects(covered)) {
      window->move(x, y);
      return true;
    }
  }
  return false;
}

void keepWithinScreen(QWidget* window) {
  const QRect area = freeArea(window);
  const QRect frame = frameOf(window);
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
