// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the GUI tests: message boxes closed and recorded, file
// choosers answered from a script, widgets found by their text.
#ifndef TESSELLON_TESTS_GUI_GUITESTSUPPORT_H
#define TESSELLON_TESTS_GUI_GUITESTSUPPORT_H

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <functional>

#include "gui/filechooser.h"
#include "gui/messagebox.h"
#include "tests/support/testpictures.h"

struct Box {
  QString title;
  QString text;
  QString informativeText;
  int icon = 0;  // QMessageBox::Icon
  QStringList buttons;
};

// While it lives, answers every message box in place of the user and
// records what it said. Each box is answered with the next of `answers`
// (a button's text), or with its default button once they run out. Outside
// a catcher, a box fails the running test (see failOnUnexpectedBoxes).
class QProgressDialog;

class BoxCatcher {
 public:
  explicit BoxCatcher(QStringList answers = {});
  ~BoxCatcher();
  BoxCatcher(const BoxCatcher&) = delete;
  BoxCatcher& operator=(const BoxCatcher&) = delete;
  QVector<Box> boxes;

 private:
  QStringList queue;
};

// Makes any message box shown outside a BoxCatcher fail the running test
// (answered with its default button) instead of waiting for a user.
void failOnUnexpectedBoxes();

// While it lives, records the URLs the program asks the desktop to open,
// in place of opening them.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

// While it lives, calls `act` with each progress dialog as it shows (on
// its show event, once the event loop turns), while it is still shown:
// what a user does while a job runs.
class WhileProgressShows : public QObject {
  Q_OBJECT

 public:
  explicit WhileProgressShows(std::function<void(QProgressDialog*)> act);
  ~WhileProgressShows() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void actSoon(QProgressDialog* progress);
  std::function<void(QProgressDialog*)> act;
};

// Presses the Cancel button of each progress dialog that shows, as a user
// would (cancel() alone does not signal).
class ProgressCanceller : public WhileProgressShows {
  Q_OBJECT

 public:
  ProgressCanceller();
  int cancelled = 0;
};

// While it lives, measures the longest gap between turns of the event
// loop (a timer that wants to tick every 10 ms): how long the window would
// have been frozen.
class StallMeter : public QObject {
  Q_OBJECT

 public:
  StallMeter();
  qint64 longest() const { return worst; }

 private:
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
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

// Presses a sharing dialog's Share and lets the event loop turn until the
// request has ended and been reported (at most a minute); false if it
// did not end.
bool shareAndWait(QWidget* dialog);

// Drops `files` on `target` as a file manager would: drag enter, then drop.
// True when the target accepted the drag.
bool dropFiles(QWidget* target, const QStringList& files);

#endif  // TESSELLON_TESTS_GUI_GUITESTSUPPORT_H
