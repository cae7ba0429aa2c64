// SPDX-License-Identifier: GPL-3.0-or-later
// The superimpose tool's picture windows, each a top-level window of its
// own beside the tool: the stack, scrolled when larger than the screen,
// and the recovered secret, enlarged, with its Save button.
#ifndef TESSELLON_GUI_PICTUREWINDOWS_H
#define TESSELLON_GUI_PICTUREWINDOWS_H

#include <QImage>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QLabel;

// A picture shown enlarged without smoothing, each pixel `zoom` times
// `stretch` screen pixels; only what is exposed is enlarged and turned
// into the screen's format, so a stack of 8000 x 4000 held as one bit a
// pixel is shown in a few megabytes at any zoom.
class EnlargedPicture : public QWidget {
  Q_OBJECT

 public:
  void setPicture(QImage picture, int zoom, QSizeF stretch);
  QSize sizeHint() const override { return shownSize; }
  // What a part of the widget shows, as it is painted.
  QImage shownPart(const QRect& part) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture;     // 1-bit (index 0 black) or 32-bit
  double across = 1;  // screen pixels a picture pixel
  double down = 1;
  QSize shownSize;
};

class StackWindow : public QScrollArea {
  Q_OBJECT

 public:
  StackWindow();
  // Shows `picture` enlarged `zoom` times (and stretched to the pixels'
  // aspect), titled `title`, sized to it within the screen (beside `tool`
  // when there is a fair amount of room there), put beside `tool` each
  // time it opens and kept on the screen while open.
  void showPicture(QImage picture, int zoom, QSizeF stretch, const QString& title, QWidget* tool);

 private:
  EnlargedPicture* const view;
};

class RecoveredWindow : public QWidget {
  Q_OBJECT

 public:
  RecoveredWindow();
  // Shows the recovered secret, enlarged without smoothing; sized to it
  // within the screen unless `quietly` keeps an open window as it is (and
  // behind). It opens beside `stack` (null: none shown) where there is
  // room clear of `tool`, else beside `tool`.
  void showSecret(const QImage& secret, bool quietly, QWidget* tool, QWidget* stack);
  // Closes the window and forgets the secret, which must not stay on show
  // for a stack it did not come from.
  void forget();
  const QImage& secret() const { return recovered; }

 signals:
  // Save was pressed.
  void saveWanted();

 private:
  QLabel* const secretLabel;
  QImage recovered;
};

#endif  // TESSELLON_GUI_PICTUREWINDOWS_H
