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

class StackWindow : public QScrollArea {
  Q_OBJECT

 public:
  StackWindow();
  // Shows `picture` titled `title`, sized to it within the screen (beside
  // `tool` when there is a fair amount of room there), put beside `tool`
  // the first time it opens and kept on the screen after.
  void showPicture(QImage picture, const QString& title, QWidget* tool);

 private:
  QLabel* const pictureLabel;
  bool placed = false;
};

class RecoveredWindow : public QWidget {
  Q_OBJECT

 public:
  RecoveredWindow();
  // Shows the recovered secret, enlarged without smoothing; sized to it
  // unless `quietly` keeps an open window as it is (and behind), put
  // beside `near` the first time.
  void showSecret(const QImage& secret, bool quietly, QWidget* near);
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
  bool placed = false;
};

#endif  // TESSELLON_GUI_PICTUREWINDOWS_H
