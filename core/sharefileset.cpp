// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharefileset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/canceltoken.h"
#include "core/journal.h"

namespace {

// Renames `from` to `to`, replacing `to` if it exists.
bool renameReplacing(const QString& from, const QString& to, QString* why) {
  // The error_code overload reports failure in `error` instead of throwing; on POSIX systems an
  // existing `to` is replaced in one step.
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), error);
  if (error && why) *why = QString::fromStdString(error.message());
  return !error;
}

// What a newly created file gets: read and write for all, less the
// process's umask.
QFileDevice::Permissions newFilePermissions() {
  // The umask can only be read by setting it, so it is set to 0 here and put back on the next
  // line.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  QFileDevice::Permissions permissions;
  // Each umask bit left clear grants the matching flag; the owner's bits grant both the Owner and
  // the User flags.
  if (!(mask & S_IRUSR)) permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
  if (!(mask & S_IWUSR)) permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
  if (!(mask & S_IRGRP)) permissions |= QFileDevice::ReadGroup;
  if (!(mask & S_IWGRP)) permissions |= QFileDevice::WriteGroup;
  if (!(mask & S_IROTH)) permissions |= QFileDevice::ReadOther;
  if (!(mask & S_IWOTH)) permissions |= QFileDevice::WriteOther;
  return permissions;
}

void removeQuietly(const QString& name) {
  if (!name.isEmpty()) QFile::remove(name);
}

std::function<void(int)>& renameHook() {
  // Empty unless a test sets one, so commitRename() normally only renames.
  static std::function<void(int)> hook;
  return hook;
}

// Renames as a commit does, telling the test hook first.
bool commitRename(const QString& from, const QString& to, QString* why, int* count) {
  // The count is raised before each rename, so the hook sees 1, 2, 3 ... across both phases of one
  // commit.
  if (renameHook()) renameHook()(++*count);
  return renameReplacing(from, to, why);
}

}  // namespace

void ShareFileSet::setRenameHook(std::function<void(int)> hook) { renameHook() = std::move(hook); }

namespace {

ino_t inodeOf(const QString& name) {
  struct stat status {};
  // lstat gives a symbolic link's own inode; 0 stands for a name that cannot be examined.
  return ::lstat(QFile::encodeName(name).constData(), &status) == 0 ? status.st_ino : 0;
}

bool existsOrLink(const QString& name) {
  // A dangling symbolic link fails exists(), which follows links, but still occupies the name.
  return QFileInfo::exists(name) || QFileInfo(name).isSymLink();
}

}  // namespace

ShareFileSet::ShareFileSet(QStringList targets) : targetNames(std::move(targets)) {
  // One Pending entry per target, in the same order, so index i of stage() and finish() is the
  // i-th target.
  pending.resize(static_cast<std::size_t>(targetNames.size()));
  for (qsizetype i = 0; i < targetNames.size(); ++i)
    pending[static_cast<std::size_t>(i)].target = targetNames[i];
}

ShareFileSet::~ShareFileSet() {
  // A set dropped without a successful commit removes its temporary files and closes its journals.
  if (!committed) discard();
}

Journal* ShareFileSet::journalFor(const QString& target, QString* why) {
  const QString folder = QFileInfo(target).absolutePath();
  for (const auto& journal : journals)
    if (journal->folder() == folder) return journal.get();
  // What a killed job left here goes first, so that its backups are back
  // in place before this set moves anything aside.
  recoveryNotes << Journal::recoverFolder(folder);
  auto journal = std::make_unique<Journal>(folder);
  if (!journal->open(why)) {
    *why = QStringLiteral("its journal cannot be written (%1)").arg(*why);
    return nullptr;
  }
  journals.push_back(std::move(journal));
  return journals.back().get();
}

void ShareFileSet::closeJournals() {
  for (const auto& journal : journals) journal->close();
}

QFile* ShareFileSet::stage(int i, QString* why) {
  Pending& share = pending[static_cast<std::size_t>(i)];
  share.journal = journalFor(share.target, why);
  if (!share.journal) return nullptr;
  // The temporary lies beside its target, so the later rename stays on one file system; XXXXXX
  // becomes a unique suffix.
  auto file = std::make_unique<QTemporaryFile>(share.target + QStringLiteral(".XXXXXX.part"));
  // Kept after closing so that commit() can rename it into place.
  file->setAutoRemove(false);
  if (!file->open()) {
    *why = file->errorString();
    return nullptr;
  }
  // The inode goes into the journal, with the name, before any content is written.
  struct stat status {};
  ::fstat(file->handle(), &status);
  if (!share.journal->made(QFileInfo(file->fileName()).fileName(), status.st_ino, why)) {
    *why = QStringLiteral("its journal cannot be written (%1)").arg(*why);
    file->remove();
    return nullptr;
  }
  share.temporary = file->fileName();
  share.file = std::move(file);
  return share.file.get();
}

// Follows stage(i) and the writes to its file: flushes, closes and sets permissions, leaving the
// file under its temporary name.
bool ShareFileSet::finish(int i, QString* why) {
  Pending& share = pending[static_cast<std::size_t>(i)];
  QFile& file = *share.file;
  // A write that failed earlier (a full disk) leaves its error here;
  // closing would forget it.
  if (file.error() != QFileDevice::NoError || !file.flush()) {
    *why = file.errorString();
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    *why = file.errorString();
    return false;
  }
  // Temporary files are private to their owner; a share gets the
  // permissions of any new file, or those of the file it replaces, so that
  // a share the user locked away stays locked away.
  const QFileInfo existing(share.target);
  const QFileDevice::Permissions permissions = existing.exists() && !existing.isSymLink()
                                                   ? QFile::permissions(share.target)
                                                   : newFilePermissions();
  QFile::setPermissions(share.temporary, permissions);
  // Only the QFile object goes; the path stays in share.temporary for commit().
  share.file.reset();
  return true;
}

// Three phases: existing targets move to backups, temporaries are renamed onto targets, then each
// journal marks the set committed; a failure stops its phase and the last loop undoes the rest.
bool ShareFileSet::commit(QString* failedFile, QString* why) {
  bool ok = true;
  int renames = 0;
  for (auto& share : pending) {
    if (!existsOrLink(share.target)) continue;
    share.backup = share.temporary + QStringLiteral(".old");
    if (!share.journal->movedAside(QFileInfo(share.target).fileName(),
                                   QFileInfo(share.backup).fileName(), inodeOf(share.target),
                                   why) ||
        !commitRename(share.target, share.backup, why, &renames)) {
      // The move failed, so the target is still in place and must not be renamed back from a
      // backup.
      share.backup.clear();
      *failedFile = share.target;
      ok = false;
      break;
    }
  }
  if (ok) {
    for (auto& share : pending) {
      // The journal notes each placing before the rename it announces.
      if (!share.journal->placing(QFileInfo(share.target).fileName(), why) ||
          !commitRename(share.temporary, share.target, why, &renames)) {
        *failedFile = share.target;
        ok = false;
        break;
      }
      share.placed = true;
    }
  }
  // Without this line a recovery would take the finished set for an
  // unfinished one and put the old files back: undone here instead.
  for (const auto& journal : journals) {
    if (!ok) break;
    if (!journal->committed(why)) {
      *failedFile = pending.front().target;
      ok = false;
    }
  }
  // On success only the backups go. Otherwise, say the second of three placings fails: share 1's
  // placed file is removed, every temporary is removed and every backup is renamed back onto its
  // target.
  for (auto& share : pending) {
    if (ok) {
      removeQuietly(share.backup);
      continue;
    }
    if (share.placed) removeQuietly(share.target);
    removeQuietly(share.temporary);
    if (!share.backup.isEmpty()) renameReplacing(share.backup, share.target, nullptr);
  }
  committed = ok;
  if (!ok) {
    // Cleared because the temporaries were removed above, so the destructor's discard() has
    // nothing left to remove.
    for (auto& share : pending) share.temporary.clear();
  }
  // Done, or undone here: nothing is left for a recovery to do.
  closeJournals();
  return ok;
}

void ShareFileSet::discard() {
  for (auto& share : pending) {
    if (share.file) share.file->close();
    share.file.reset();
    removeQuietly(share.temporary);
    share.temporary.clear();
  }
  closeJournals();
}

QStringList otherShareFiles(const QStringList& written) {
  if (written.isEmpty()) return {};
  // Only the first written share's folder is searched, for files named ShareN.bmp or ShareN.png
  // that are not among `written`.
  const QFileInfo first(written.first());
  QStringList ours;
  for (const QString& name : written) ours << QFileInfo(name).fileName();
  static const QRegularExpression pattern(QStringLiteral("^Share([0-9]+)\\.(bmp|png)$"));
  std::vector<std::pair<qlonglong, QString>> found;
  for (const QString& name : first.absoluteDir().entryList(QDir::Files)) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (match.hasMatch() && !ours.contains(name))
      found.emplace_back(match.captured(1).toLongLong(), name);
  }
  // Sorted by number, then name, so Share9.png comes before Share10.png.
  std::sort(found.begin(), found.end());
  QStringList names;
  for (const auto& entry : found) names << entry.second;
  return names;
}

namespace {

QString systemWords(int error) {
  QString words = QString::fromLocal8Bit(std::strerror(error));
  if (!words.isEmpty()) words[0] = words[0].toLower();
  return words;
}

}  // namespace

DescriptorWriter::DescriptorWriter(QFile& file, const CancelToken* token)
    : descriptor(file.handle()), token(token) {
  // Unbuffered, so each write reaches writeData() and the descriptor at once.
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorWriter::writeData(const char* data, qint64 size) {
  // After a first failure every later write fails with the same reason.
  if (!reason.isEmpty()) return -1;
  if (CancelToken::stopped(token)) {
    reason = QStringLiteral("stopped");
    return -1;
  }
  if (descriptor < 0) {
    reason = QStringLiteral("the file is not open");
    return -1;
  }
  qint64 written = 0;
  // Loops because write() may take fewer bytes than asked; an interrupted call is retried.
  while (written < size) {
    const ssize_t n = ::write(descriptor, data + written, static_cast<std::size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = systemWords(errno);
      setErrorString(reason);
      return -1;
    }
    written += n;
  }
  return written;
}

// A probe file is made, written, closed and removed; empty when all of it succeeds, else the
// system's words for the first failure.
QString whyFolderRefusesFiles(const QString& folder) {
  QByteArray name =
      QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tessellon-probe-XXXXXX")));
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return systemWords(errno);
  // About what a lock file holds.
  const char bytes[128] = {};
  const ssize_t n = ::write(descriptor, bytes, sizeof bytes);
  // errno is saved at once, since close() and unlink() may change it.
  const int error = errno;
  const int closed = ::close(descriptor);
  const int closeError = errno;
  ::unlink(name.constData());
  if (n < 0) return systemWords(error);
  if (closed != 0) return systemWords(closeError);
  return {};
}
