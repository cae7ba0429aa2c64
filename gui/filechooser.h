// SPDX-License-Identifier: GPL-3.0-or-later
// FileChooser: the file choosers every dialog asks through.
//
// By default each call shows the toolkit's standard chooser. Tests install
// a hook that answers instead, so no test ever waits on a real chooser.
#ifndef TESSELLON_GUI_FILECHOOSER_H
#define TESSELLON_GUI_FILECHOOSER_H

#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QWidget;

class FileChooser {
 public:
  enum class Kind { Open, OpenMany, Save, Folder };
  // Answers a request in place of a chooser: the names chosen, or an
  // empty list for a cancelled chooser.
  using Hook = std::function<QStringList(Kind kind, const QString& caption,
                                         const QString& directory, const QString& filter)>;

  static QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                              const QString& filter);
  static QStringList openFileNames(QWidget* parent, const QString& caption,
                                   const QString& directory, const QString& filter);
  // The name to save to, or empty when the user gave none. `suffix` (no
  // dot) is added to a name that does not end in one of `extensions`
  // (just `suffix` when none are given), and only then is the user asked,
  // once, whether to replace a file of that final name: the question
  // names the file that will be written ("s.png" chosen for a PDF is
  // "s.png.pdf", and it is that file the question is about).
  static QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                              const QString& filter, const QString& suffix = {},
                              const QStringList& extensions = {});

  // An existing folder, or empty for a cancelled chooser.
  static QString folderName(QWidget* parent, const QString& caption, const QString& directory);

  // Asks for the secret picture ("Choose File to share", starting in the
  // folder last used, else the home folder, pictures only, worded in
  // `parent`'s translation context) and puts the chosen name into `field`;
  // a cancelled chooser leaves the field as it was.
  static void chooseSecret(QWidget* parent, QLineEdit* field);

  // The folder a chooser was last answered in (kept between runs), or
  // `fallback` when there is none or it is gone.
  static QString lastFolder(const QString& fallback);
  // Remembers the folder of `file` (or `file` itself when it is a folder).
  static void rememberFolder(const QString& file);

  // Replaces the choosers until setHook({}) restores them.
  static void setHook(Hook hook);

 private:
  static Hook& hook();
};

#endif  // TESSELLON_GUI_FILECHOOSER_H
