// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/sharefolder.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QStorageInfo>
#include <QSysInfo>
#include <cerrno>
#include <optional>
#include <tuple>

#include "core/base/limits.h"
#include "core/files/hiddenfile.h"
#include "core/files/journal.h"
#include "core/files/sharefileset.h"

// The prefix is always empty or ends in '/'. With no directory, "a/b.txt" gives "a/" and "b.txt"
// gives "", which absolutePath() takes as the current folder.
ShareFolder::ShareFolder(const QString& secretFile, const QString& directory) {
  if (directory.isEmpty()) {
    const qsizetype slash = secretFile.lastIndexOf(QLatin1Char('/'));
    prefix = slash >= 0 ? secretFile.left(slash + 1) : QString();
  } else {
    prefix = directory + (directory.endsWith(QLatin1Char('/')) ? "" : "/");
  }
}

ShareFolder::~ShareFolder() = default;

// With prefix "out/" and participant 2, the name is "out/Share2." followed by the format's
// extension.
QString ShareFolder::shareName(std::uint32_t participant, ShareFormat format) const {
  return prefix + QStringLiteral("Share") + QString::number(participant) + QLatin1Char('.') +
         shareFormatExtension(format);
}

QStringList ShareFolder::shareNames(std::uint32_t participants, ShareFormat format) const {
  QStringList names;
  // Participants are numbered from 1; a count of 0 gives an empty list.
  for (std::uint32_t i = 1; i <= participants; ++i) names << shareName(i, format);
  return names;
}

QString ShareFolder::recordPath() const {
  return QDir(absolutePath()).filePath(QString::fromLatin1(kRecordName));
}

QString ShareFolder::absolutePath() const {
  return QDir(prefix.isEmpty() ? QStringLiteral(".") : prefix).absolutePath();
}

namespace {

// The lock keeps no reason beyond "permission" or "unknown"; a disk that is
// full or read-only says so when a file of our own is tried.
QString lockFailure(QLockFile::LockError error, const QString& folder) {
  // QLockFile gives no finer reason, so a probe file is written. Its failure ("No space left on
  // device") replaces the vague "unknown error".
  if (error == QLockFile::PermissionError) return QStringLiteral("permission denied");
  const Outcome tried = checkFolderTakesFiles(folder);
  return tried.ok() ? QStringLiteral("unknown error") : tried.reason;
}

QString ownerOf(const QString& file) {
  struct stat status {};
  // lstat describes a link itself, not its target. A file that cannot be examined is owned by
  // "nobody", and a uid with no account is shown by number.
  if (::lstat(QFile::encodeName(file).constData(), &status) != 0) return QStringLiteral("nobody");
  if (const passwd* user = ::getpwuid(status.st_uid)) return QString::fromLocal8Bit(user->pw_name);
  return QStringLiteral("user %1").arg(status.st_uid);
}

// Why a lock that could not be taken over still stands: a live request,
// or a leftover this process may not remove (another user's file in a
// folder where only owners remove files), said with whose it is.
QString busyReason(const QString& lockName, const QString& folder) {
  QLockFile other(lockName);
  qint64 pid = 0;
  QString host;
  QString application;
  const bool readable = other.getLockInfo(&pid, &host, &application);
  const QString owner = ownerOf(lockName);
  bool gone = false;
  if (readable) {
    // Signal 0 only tests for the process. ESRCH means there is no such process; EPERM means it
    // exists under another user, so the lock still counts as live. A lock from another computer is
    // never taken for gone.
    gone = (host.isEmpty() || host == QSysInfo::machineHostName()) && pid > 0 &&
           ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  } else {
    // A lock with no readable process is judged by age alone, against the same limit lock() uses.
    gone = QFileInfo(lockName).lastModified().secsTo(QDateTime::currentDateTime()) >=
           ShareFolder::kUnreadableLockSeconds;
  }
  // A lock judged gone would have been taken over by lock(), so one still standing could not be
  // removed. The message names its owner.
  if (gone) {
    const QString what = readable ? QStringLiteral(
                                        "was left by process %1, which is no longer "
                                        "running,")
                                        .arg(pid)
                                  : QStringLiteral("is an empty or damaged file that is stale,");
    return QStringLiteral(
               "The lock \"%1\" %2 but it cannot be removed here: it belongs to %3. "
               "Ask %3 to remove it, or write the shares into another folder.")
        .arg(lockName, what, owner);
  }
  return QStringLiteral(
             "Another request is writing shares in this folder (%1; process %2 of %3); "
             "try again when it is done.")
      .arg(folder)
      .arg(pid)
      .arg(owner);
}

}  // namespace

void ShareFolder::clearStaleLock(const QString& folder) {
  const QString lockName = QDir(folder).filePath(QString::fromLatin1(kLockName));
  struct stat status {};
  // Anything other than a small regular file is left alone here; lock() reports such files.
  if (::lstat(QFile::encodeName(lockName).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kMaxLockBytes)
    return;
  // Taking it removes it only when its process is gone; letting go
  // removes what was taken.
  QLockFile stale(lockName);
  // A stale time of 0 keeps an old but live lock from counting as stale by age.
  stale.setStaleLockTime(0);
  if (stale.tryLock(0)) stale.unlock();
}

Outcome ShareFolder::lock(const QString& firstShare) {
  const QDir dir(absolutePath());
  const QString lockName = dir.filePath(QString::fromLatin1(kLockName));
  // The lock is only ever a small regular file of this folder: a link, a
  // pipe or a device in its place (a folder unpacked from elsewhere can
  // carry one) would make the lock read without end or wait for ever.
  struct stat status {};
  // These checks run before QLockFile opens the name, so a pipe or device is never opened.
  if (::lstat(QFile::encodeName(lockName).constData(), &status) == 0) {
    if (S_ISDIR(status.st_mode))
      return Outcome::refused(
          QStringLiteral("The lock \"%1\" is a folder, not a lock file; remove it.").arg(lockName));
    if (!S_ISREG(status.st_mode))
      return Outcome::refused(QStringLiteral("The lock \"%1\" is not a regular file (a link, a "
                                             "pipe or a device); remove it.")
                                  .arg(lockName));
    if (status.st_size > kMaxLockBytes)
      return Outcome::refused(QStringLiteral("The lock \"%1\" is too large to be a lock file; "
                                             "remove it if no request is writing shares in this "
                                             "folder.")
                                  .arg(lockName));
  }
  lockFile = std::make_unique<QLockFile>(lockName);
  lockFile->setStaleLockTime(0);  // stale only when its process is gone
  // Waiting 0 returns at once, so a busy folder is reported rather than waited for.
  bool locked = lockFile->tryLock(0);
  if (!locked && lockFile->error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host;
    QString application;
    const QFileInfo info(lockName);
    if (!lockFile->getLockInfo(&pid, &host, &application)) {
      // A lock nobody can read (empty, damaged) names no process to ask;
      // it is taken for stale once it is older than any request runs.
      const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
      if (age < kUnreadableLockSeconds) {
        return Outcome::refused(
            QStringLiteral("The lock \"%1\" cannot be read; it is taken for stale %2 minutes "
                           "after it was written. Remove it now if no request is writing "
                           "shares in this folder.")
                .arg(lockName)
                .arg(kUnreadableLockSeconds / 60));
      }
      // If either the removal or the new attempt fails, locked stays false and the message comes
      // from busyReason.
      locked = lockFile->removeStaleLockFile() && lockFile->tryLock(0);
    } else if (host != QSysInfo::machineHostName() && !host.isEmpty()) {
      return Outcome::refused(
          QStringLiteral("The lock \"%1\" was taken by process %2 on the computer \"%3\"; "
                         "if no request runs there any more, remove it.")
              .arg(lockName)
              .arg(pid)
              .arg(host));
    }
  }
  if (!locked) {
    const QLockFile::LockError error = lockFile->error();
    // No lock object is kept after a failure, so nothing of this folder is held.
    lockFile.reset();
    // Only a lock held by someone is refused as busy. Every other error is reported as the first
    // share failing to be written.
    if (error == QLockFile::LockFailedError)
      return Outcome::refused(busyReason(lockName, dir.absolutePath()));
    return Outcome::writeFailed(
        QStringLiteral("The share \"%1\" could not be written: the folder cannot be written (%2).")
            .arg(firstShare, lockFailure(error, dir.absolutePath())),
        firstShare);
  }
  // Recovery runs only once the lock is held, so no other request in this folder can be in the
  // middle of a set.
  recoveryNotes = Journal::recoverFolder(dir.absolutePath());
  return Outcome::done();
}

namespace {

// Two stamps are equal only when inode, size and modification time all match.
struct FileStamp {
  qulonglong inode = 0;
  qlonglong size = 0;
  qlonglong modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& file) {
  struct stat status {};
  if (::lstat(QFile::encodeName(file).constData(), &status) != 0) return std::nullopt;
  // For example, 5 seconds and 20 nanoseconds give 5000000020.
  return FileStamp{
      static_cast<qulonglong>(status.st_ino), static_cast<qlonglong>(status.st_size),
      static_cast<qlonglong>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

// A record's first line is this text, a tab and the hex fingerprint. Each later line is a
// percent-encoded file name and the inode, size and time, separated by tabs.
constexpr const char* kRecordMagic = "tessellon shares 1";

}  // namespace

// If the record is missing or its head does not match, no stamps are known, and every existing
// target is counted as another set's.
QStringList ShareFolder::otherSetFiles(const QStringList& targets,
                                       const QByteArray& fingerprint) const {
  QMultiMap<QString, FileStamp> recorded;
  const QString recordName = recordPath();
  const HiddenFileResult record = readHiddenFile(recordName, kMaxRecordBytes);
  switch (record.state) {
    case HiddenFileResult::State::Missing:
    case HiddenFileResult::State::Read:
      break;
    case HiddenFileResult::State::NotRegular:
      recordNotes << QStringLiteral(
                         "the record \"%1\" is not a regular file (a link, a pipe or "
                         "a device); it was ignored and will be replaced")
                         .arg(recordName);
      break;
    case HiddenFileResult::State::TooLarge:
      recordNotes << QStringLiteral(
                         "the record \"%1\" is too large to be one of ours; it was "
                         "ignored")
                         .arg(recordName);
      break;
    case HiddenFileResult::State::Unreadable:
      recordNotes << QStringLiteral("the record \"%1\" could not be read (%2); it was ignored")
                         .arg(recordName, record.why);
      break;
  }
  if (record.read()) {
    const QList<QByteArray> lines = record.bytes.split('\n');
    const QList<QByteArray> head = lines.value(0).split('\t');
    // A record written for a different fingerprint is read as empty.
    if (head.size() == 2 && head[0] == kRecordMagic && head[1] == fingerprint.toHex()) {
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // The empty piece after the final newline, and any malformed line, is skipped.
        if (fields.size() != 4) continue;
        recorded.insert(
            QFile::decodeName(QByteArray::fromPercentEncoding(fields[0])),
            FileStamp{fields[1].toULongLong(), fields[2].toLongLong(), fields[3].toLongLong()});
      }
    }
  }
  QStringList others;
  for (const QString& target : targets) {
    const std::optional<FileStamp> stamp = stampOf(target);
    // A target that does not exist belongs to no set and is not listed.
    if (!stamp) continue;
    // A name may carry several stamps, since recordStaged keeps the earlier lines and adds new
    // ones; a match with any of them is enough.
    if (!recorded.values(QFileInfo(target).fileName()).contains(*stamp)) others << target;
  }
  return others;
}

namespace {

// A record's line for `name` with the stamp of `file`; empty when `file`
// is not there.
QByteArray recordLine(const QString& name, const QString& file) {
  const std::optional<FileStamp> stamp = stampOf(file);
  if (!stamp) return {};
  // The line is written under `name` with the stamp of `file`. A staged file keeps its inode, size
  // and time when renamed, so its line still matches the target after the commit.
  return QFile::encodeName(QFileInfo(name).fileName()).toPercentEncoding() + '\t' +
         QByteArray::number(stamp->inode) + '\t' + QByteArray::number(stamp->size) + '\t' +
         QByteArray::number(stamp->modified) + '\n';
}

}  // namespace

// The whole record is rewritten with the stamps of `written` alone. A failure only adds a note:
// the shares themselves are already in place.
void ShareFolder::recordShares(const QStringList& written, const QByteArray& fingerprint,
                               FileSystem& files) const {
  QByteArray text = QByteArray(kRecordMagic) + '\t' + fingerprint.toHex() + '\n';
  for (const QString& file : written) text += recordLine(file, file);
  const QString recordName = recordPath();
  if (Outcome written = replaceHiddenFile(recordName, text, files); !written.ok())
    recordNotes << QStringLiteral(
                       "the record \"%1\" could not be written (%2): the next request "
                       "into this folder will take these shares for another set's")
                       .arg(recordName, written.reason);
}

std::optional<QByteArray> ShareFolder::recordStaged(const QStringList& targets,
                                                    const QStringList& staged,
                                                    const QByteArray& fingerprint) const {
  const QString recordName = recordPath();
  QByteArray text = QByteArray(kRecordMagic) + '\t' + fingerprint.toHex() + '\n';
  // The earlier set of the same request, should the commit not happen.
  const HiddenFileResult earlier = readHiddenFile(recordName, kMaxRecordBytes);
  if (earlier.read()) {
    const QList<QByteArray> lines = earlier.bytes.split('\n');
    // The earlier lines are kept only when their head is the same magic and fingerprint, so both
    // the old and the staged stamps are accepted until the commit decides.
    if (lines.value(0) == text.trimmed())
      for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) text += lines[i] + '\n';
  }
  for (qsizetype i = 0; i < targets.size() && i < staged.size(); ++i)
    text += recordLine(targets[i], staged[i]);
  // Only a help to the next request: the record after the commit says the same.
  std::ignore = replaceHiddenFile(recordName, text);
  // The bytes read before the rewrite go back to the caller for restoreRecord. None means no
  // earlier record was readable.
  if (!earlier.read()) return std::nullopt;
  return earlier.bytes;
}

void ShareFolder::restoreRecord(const std::optional<QByteArray>& earlier) const {
  const QString recordName = recordPath();
  // Either the earlier record is put back, or the record is removed because none was read before.
  if (earlier) {
    std::ignore = replaceHiddenFile(recordName, *earlier);
  } else {
    ::unlink(QFile::encodeName(recordName).constData());
  }
}

Outcome ShareFolder::checkFreeSpace(double bytes) const {
  const QStorageInfo storage(absolutePath());
  // When the free space cannot be told, the check passes. For example, a need of 10 MB with 4 MB
  // free is refused.
  if (!storage.isValid() || static_cast<double>(storage.bytesAvailable()) >= bytes)
    return Outcome::done();
  return Outcome::refused(
      QStringLiteral("The shares need %1 on disk, but the folder %2 has only %3 free.")
          .arg(limits::humanBytes(bytes), absolutePath(),
               limits::humanBytes(static_cast<double>(storage.bytesAvailable()))));
}

bool ShareFolder::sameDisk(const QString& file) const {
  // Two paths are on the same disk when their storage reports the same mount root.
  return QStorageInfo(QFileInfo(file).absolutePath()).rootPath() ==
         QStorageInfo(absolutePath()).rootPath();
}
