// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/filechooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

FileChooser::Hook& FileChooser::hook() {
  static Hook installed;
  return installed;
}

void FileChooser::setHook(Hook replacement) { hook() = std::move(replacement); }

QString FileChooser::openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter) {
  if (hook()) return hook()(Kind::Open, caption, directory, filter).value(0);
  return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QStringList FileChooser::openFileNames(QWidget* parent, const QString& caption,
                                       const QString& directory, const QString& filter) {
  if (hook()) return hook()(Kind::OpenMany, caption, directory, filter);
  return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

QString FileChooser::saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter, const QString& suffix) {
  if (hook()) return hook()(Kind::Save, caption, directory, filter).value(0);
  QFileDialog chooser(parent, caption, directory, filter);
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setFileMode(QFileDialog::AnyFile);
  if (!suffix.isEmpty()) chooser.setDefaultSuffix(suffix);
  if (chooser.exec() != QDialog::Accepted) return {};
  return chooser.selectedFiles().value(0);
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
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : fallback;
}

void FileChooser::rememberFolder(const QString& file) {
  if (file.isEmpty()) return;
  const QFileInfo info(file);
  QSettings().setValue(kLastFolderKey,
                       info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

void FileChooser::chooseSecret(QWidget* parent, QLineEdit* field) {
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
