// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/filesystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

QString systemWords(int error) {
  // Only the first character is lowered, so "No space left on device" becomes "no space left on
  // device"; an empty message is left as it is.
  QString words = QString::fromLocal8Bit(std::strerror(error));
  if (!words.isEmpty()) words[0] = words[0].toLower();
  return words;
}

FileSystem& FileSystem::system() {
  // A function-local static is built once, on the first call, and every caller shares it until the
  // program ends.
  static FileSystem files;
  return files;
}

Outcome FileSystem::create(QTemporaryFile& file) {
  if (file.open()) return Outcome::done();
  return Outcome::writeFailed(file.errorString());
}

Outcome FileSystem::write(int descriptor, const char* data, std::size_t size) {
  std::size_t written = 0;
  // A write may store fewer bytes than asked, so the loop resumes at data + written until all
  // `size` bytes are out; a call interrupted by a signal (EINTR) is simply retried.
  while (written < size) {
    const ssize_t n = ::write(descriptor, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::writeFailed(systemWords(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return Outcome::done();
}

Outcome FileSystem::sync(int descriptor) {
  while (::fdatasync(descriptor) != 0) {
    if (errno == EINTR) continue;
    // A descriptor that cannot be synced (a pipe, some special files)
    // holds nothing a crash could lose.
    if (errno == EINVAL || errno == EROFS) return Outcome::done();
    return Outcome::writeFailed(systemWords(errno));
  }
  return Outcome::done();
}

Outcome FileSystem::rename(const QString& from, const QString& to) {
  std::error_code error;
  // The error_code overload reports a failure through `error` instead of throwing
  // std::filesystem::filesystem_error.
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), error);
  if (error) return Outcome::writeFailed(QString::fromStdString(error.message()));
  return Outcome::done();
}

Outcome FileSystem::syncFolder(const QString& folder) {
  const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return Outcome::writeFailed(systemWords(errno));
  Outcome synced = Outcome::done();
  // Syncing the folder's own descriptor makes its renamed entries durable; as in sync, EINVAL or
  // EROFS counts as done.
  while (::fsync(descriptor) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS) synced = Outcome::writeFailed(systemWords(errno));
    break;
  }
  ::close(descriptor);
  return synced;
}

void FileSystem::remove(const QString& name) {
  // An empty name means no file was made; the result of QFile::remove is dropped.
  if (!name.isEmpty()) QFile::remove(name);
}
