// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/filechooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <algorithm>

#include "gui/messagebox.h"

// The function-local static stays empty until setHook is called. An empty std::function tests
// false, so each chooser below falls back to the real dialog.
FileChooser::Hook& FileChooser::hook() {
  static Hook installed;
  return installed;
}

void FileChooser::setHook(Hook replacement) { hook() = std::move(replacement); }

QString FileChooser::openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter) {
  // value(0) turns a hook's empty list into an empty name, which callers already read as a
  // cancelled chooser.
  if (hook()) return hook()(Kind::Open, caption, directory, filter).value(0);
  return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QStringList FileChooser::openFileNames(QWidget* parent, const QString& caption,
                                       const QString& directory, const QString& filter) {
  if (hook()) return hook()(Kind::OpenMany, caption, directory, filter);
  return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

QString FileChooser::saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter, const QString& suffix,
                                  const QStringList& extensions) {
  QString name;
  if (hook()) {
    name = hook()(Kind::Save, caption, directory, filter).value(0);
  } else {
    QFileDialog chooser(parent, caption, directory, filter);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    // Asked below, about the name with its extension.
    if (!suffix.isEmpty()) chooser.setOption(QFileDialog::DontConfirmOverwrite);
    if (chooser.exec() != QDialog::Accepted) return {};
    name = chooser.selectedFiles().value(0);
  }
  // Without a suffix, the name is returned as it was chosen. On the hook path that means no
  // replace question is asked at all.
  if (name.isEmpty() || suffix.isEmpty()) return name;
  // For example, suffix "pdf" with no extensions: "s.png" gets no match, becomes "s.png.pdf", and
  // the question is about that file. With extensions {"jpg","jpeg"} and suffix "jpg", "A.JPEG"
  // matches case-insensitively and is kept as it is.
  const QStringList kept = extensions.isEmpty() ? QStringList{suffix} : extensions;
  const bool has = std::any_of(kept.begin(), kept.end(), [&](const QString& extension) {
    return name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive);
  });
  if (!has) name += QLatin1Char('.') + suffix;
  // This check runs on the hook path too, so tests answered by a hook still meet the replace
  // question.
  if (QFileInfo::exists(name) &&
      !MessageBox::question(
          parent, QCoreApplication::translate("FileChooser", "Replace the file?"),
          QCoreApplication::translate("FileChooser", "\"%1\" exists already. Replace it?")
              .arg(QDir::toNativeSeparators(name))))
    return {};
  return name;
}

QString FileChooser::folderName(QWidget* parent, const QString& caption, const QString& directory) {
  if (hook()) return hook()(Kind::Folder, caption, directory, QString()).value(0);
  return QFileDialog::getExistingDirectory(parent, caption, directory);
}

namespace {
const char* const kLastFolderKey = "files/lastFolder";
}  // namespace

QString FileChooser::lastFolder(const QString& fallback) {
  const QString last = QSettings().value(kLastFolderKey).toString();
  // A remembered folder that was deleted or turned into a file is ignored in favour of the
  // fallback.
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : fallback;
}

void FileChooser::rememberFolder(const QString& file) {
  if (file.isEmpty()) return;
  const QFileInfo info(file);
  // The path is stored in absolute form, so a relative name gives a folder that is still valid
  // from another working directory.
  QSettings().setValue(kLastFolderKey,
                       info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

void FileChooser::chooseSecret(QWidget* parent, QLineEdit* field) {
  // The dialog's class name serves as the translation context, so these strings use each dialog's
  // own translations.
  const char* context = parent->metaObject()->className();
  const QString name =
      openFileName(parent, QCoreApplication::translate(context, "Choose File to share"),
                   lastFolder(QDir::homePath()),
                   QCoreApplication::translate(context, "Pictures (*.bmp *.png *.jpg)"));
  if (name.isEmpty()) return;
  rememberFolder(name);
  field->clear();
  field->insert(name);
}
