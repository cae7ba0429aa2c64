// SPDX-License-Identifier: GPL-3.0-or-later
// MessageBox: the message boxes every window asks through.
//
// By default each call shows a modal box and waits for the user. Tests
// install a hook that sees what the box says and answers in place of the
// user, so no test ever waits on a real box or polls for one.
#ifndef TESSELLON_GUI_MESSAGEBOX_H
#define TESSELLON_GUI_MESSAGEBOX_H

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class MessageBox {
 public:
  // What a box shows: its button texts without their mnemonic '&'.
  struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informativeText;
    QStringList buttons;
  };
  // Answers a box in place of the user with the text of the button to
  // press; an empty or unknown answer presses the box's default button
  // (else its escape button, else its first).
  using Hook = std::function<QString(const Shown& shown)>;

  // Shows `box` modally and returns the button pressed (null when the box
  // was closed without one).
  static QAbstractButton* exec(QMessageBox& box);

  // Widens `box` so that its longest word (a path, which has no spaces)
  // stands on one line where the screen allows: a box would otherwise
  // break it at every "/". The width it gave the text (0: left as it was).
  static int fitLongestWord(QMessageBox& box);

  // One OK button; `informative` is the smaller second text, if any.
  static void information(QWidget* parent, const QString& title, const QString& text,
                          const QString& informative = {});
  static void warning(QWidget* parent, const QString& title, const QString& text,
                      const QString& informative = {});
  static void critical(QWidget* parent, const QString& title, const QString& text,
                       const QString& informative = {});
  // Yes and No, No the default: true when the user answered Yes.
  static bool question(QWidget* parent, const QString& title, const QString& text,
                       const QString& informative = {});
  // The application's About box: rich text beside the window's icon.
  static void about(QWidget* parent, const QString& title, const QString& text);

  // Replaces the boxes until setHook({}) restores them.
  static void setHook(Hook hook);

 private:
  static Hook& hook();
};

#endif  // TESSELLON_GUI_MESSAGEBOX_H
