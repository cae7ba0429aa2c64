#include "gui/filechooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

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
                                  const QString& filter) {
  if (hook()) return hook()(Kind::Save, caption, directory, filter).value(0);
  return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

void FileChooser::chooseSecret(QWidget* parent, QLineEdit* field) {
  const char* context = parent->metaObject()->className();
  const QString name = openFileName(
      parent, QCoreApplication::translate(context, "Choose File to share"), QDir::homePath(),
      QCoreApplication::translate(context, "Pictures (*.bmp *.png *.jpg)"));
  if (name.isEmpty()) return;
  field->clear();
  field->insert(name);
}
