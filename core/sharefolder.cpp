// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStorageInfo>

#include "core/limits.h"

ShareFolder::ShareFolder(const QString& secretFile, const QString& directory) {
  if (directory.isEmpty()) {
    const qsizetype slash = secretFile.lastIndexOf(QLatin1Char('/'));
    prefix = slash >= 0 ? secretFile.left(slash + 1) : QString();
  } else {
    prefix = directory + (directory.endsWith(QLatin1Char('/')) ? "" : "/");
  }
}

ShareFolder::~ShareFolder() = default;

QString ShareFolder::shareName(std::uint32_t participant, ShareFormat format) const {
  return prefix + QStringLiteral("Share") + QString::number(participant) + QLatin1Char('.') +
         shareFormatExtension(format);
}

QStringList ShareFolder::shareNames(std::uint32_t participants, ShareFormat format) const {
  QStringList names;
  for (std::uint32_t i = 1; i <= participants; ++i) names << shareName(i, format);
  return names;
}

QString ShareFolder::absolutePath() const {
  return QDir(prefix.isEmpty() ? QStringLiteral(".") : prefix).absolutePath();
}

Outcome ShareFolder::lock(const QString& firstShare) {
  const QDir dir(absolutePath());
  lockFile = std::make_unique<QLockFile>(dir.filePath(QString::fromLatin1(kLockName)));
  lockFile->setStaleLockTime(0);  // stale only when its process is gone
  if (!lockFile->tryLock(0)) {
    const QLockFile::LockError error = lockFile->error();
    lockFile.reset();
    if (error == QLockFile::LockFailedError)
      return Outcome::refused(QStringLiteral("Another request is writing shares in this folder "
                                             "(%1); try again when it is done.")
                                  .arg(dir.absolutePath()));
    return Outcome::writeFailed(
        QStringLiteral("The share \"%1\" could not be written: the folder cannot be written (%2).")
            .arg(firstShare, error == QLockFile::PermissionError
                                 ? QStringLiteral("permission denied")
                                 : QStringLiteral("unknown error")),
        firstShare);
  }
  removeLeftovers();
  return Outcome::done();
}

void ShareFolder::removeLeftovers() const {
  // Temporary files of our own naming: "ShareN.ext.XXXXXX.part" (a share
  // being written) and "...part.old" (an earlier share moved aside while a
  // set was committed). With the lock held none belongs to a running
  // request. A complete share would otherwise lie about, and a few of them
  // could form a qualified group; an earlier share whose place is empty is
  // put back.
  static const QRegularExpression pattern(
      QStringLiteral("^(Share[0-9]+\\.(bmp|png))\\.[A-Za-z0-9]{6}\\.part(\\.old)?$"));
  const QDir dir(absolutePath());
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) continue;
    const QString target = dir.filePath(match.captured(1));
    if (!match.captured(3).isEmpty() && !QFileInfo::exists(target)) {
      QFile::rename(dir.filePath(name), target);
    } else {
      QFile::remove(dir.filePath(name));
    }
  }
}

Outcome ShareFolder::checkFreeSpace(double bytes) const {
  const QStorageInfo storage(absolutePath());
  if (!storage.isValid() || static_cast<double>(storage.bytesAvailable()) >= bytes)
    return Outcome::done();
  return Outcome::refused(
      QStringLiteral("The shares need %1 on disk, but the folder %2 has only %3 free.")
          .arg(limits::humanBytes(bytes), absolutePath(),
               limits::humanBytes(static_cast<double>(storage.bytesAvailable()))));
}

bool ShareFolder::sameDisk(const QString& file) const {
  return QStorageInfo(QFileInfo(file).absolutePath()).rootPath() ==
         QStorageInfo(absolutePath()).rootPath();
}
