// Helpers for the GUI tests: message boxes closed and recorded, file
// choosers answered from a script, widgets found by their text.
#ifndef TESSELLON_TESTS_GUI_GUITESTSUPPORT_H
#define TESSELLON_TESTS_GUI_GUITESTSUPPORT_H

#include <QImage>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "gui/filechooser.h"

struct Box {
  QString title;
  QString text;
  QString informativeText;
  int icon = 0;  // QMessageBox::Icon
};

// While it lives, closes every modal message box as soon as it appears
// (with OK) and records its title and text.
class BoxCatcher : public QObject {
  Q_OBJECT

 public:
  BoxCatcher();
  QVector<Box> boxes;

 private:
  void closeBoxes();
  QTimer timer;
};

// While it lives, presses Cancel on any progress dialog that shows.
class ProgressCanceller : public QObject {
  Q_OBJECT

 public:
  ProgressCanceller();
  int cancelled = 0;

 private:
  QTimer timer;
};

// While it lives, answers the file choosers from a queue of answers (an
// empty list is a cancelled chooser) and records what each asked.
class ChooserScript {
 public:
  explicit ChooserScript(QList<QStringList> answers);
  ~ChooserScript();
  struct Request {
    FileChooser::Kind kind;
    QString caption;
    QString directory;
    QString filter;
  };
  QList<Request> requests;

 private:
  QList<QStringList> queue;
};

// The push button with this text among `parent`'s children.
QPushButton* button(QObject* parent, const QString& text);

// A picture of black ('#') and white pixels.
QImage pictureOf(const QStringList& rows);

#endif  // TESSELLON_TESTS_GUI_GUITESTSUPPORT_H
