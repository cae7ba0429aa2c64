// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/sharefileset.h"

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

#include "core/base/canceltoken.h"
#include "core/files/journal.h"
#include "core/files/sharefolder.h"

namespace {

// What a newly created file gets: read and write for all, less the
// process's umask.
QFileDevice::Permissions newFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  QFileDevice::Permissions permissions;
  if (!(mask & S_IRUSR)) permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
  if (!(mask & S_IWUSR)) permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
  if (!(mask & S_IRGRP)) permissions |= QFileDevice::ReadGroup;
  if (!(mask & S_IWGRP)) permissions |= QFileDevice::WriteGroup;
  if (!(mask & S_IROTH)) permissions |= QFileDevice::ReadOther;
  if (!(mask & S_IWOTH)) permissions |= QFileDevice::WriteOther;
  return permissions;
}

}  // namespace

namespace {

ino_t inodeOf(const QString& name) {
  struct stat status {};
  return ::lstat(QFile::encodeName(name).constData(), &status) == 0 ? status.st_ino : 0;
}

bool existsOrLink(const QString& name) {
  return QFileInfo::exists(name) || QFileInfo(name).isSymLink();
}

}  // namespace

ShareFileSet::ShareFileSet(QStringList targets, FileSystem& files)
    : fileSystem(files), targetNames(std::move(targets)) {
  pending.resize(static_cast<std::size_t>(targetNames.size()));
  for (qsizetype i = 0; i < targetNames.size(); ++i)
    pending[static_cast<std::size_t>(i)].target = targetNames[i];
}

ShareFileSet::~ShareFileSet() {
  if (!committed) discard();
}

Journal* ShareFileSet::journalFor(const QString& target, Outcome* failed) {
  const QString folder = QFileInfo(target).absolutePath();
  for (const auto& journal : journals)
    if (journal->folder() == folder) return journal.get();
  // What a killed job left here goes first, so that its backups are back
  // in place before this set moves anything aside.
  recoveryNotes << Journal::recoverFolder(folder);
  ShareFolder::clearStaleLock(folder);
  auto journal = std::make_unique<Journal>(folder);
  if (const Outcome opened = journal->open(); !opened.ok()) {
    *failed = Outcome::writeFailed(
        QStringLiteral("its journal cannot be written (%1)").arg(opened.reason), target);
    return nullptr;
  }
  journals.push_back(std::move(journal));
  return journals.back().get();
}

void ShareFileSet::closeJournals() {
  for (const auto& journal : journals) journal->close();
}

Outcome ShareFileSet::commitRename(const QString& from, const QString& to) {
  return fileSystem.rename(from, to);
}

Outcome ShareFileSet::stage(int i, const CancelToken* token) {
  Pending& share = pending[static_cast<std::size_t>(i)];
  Outcome failed;
  share.journal = journalFor(share.target, &failed);
  if (!share.journal) return failed;
  const QFileInfo target(share.target);
  auto file = std::make_unique<QTemporaryFile>(
      target.dir().filePath(Journal::temporaryTemplate(target.fileName())));
  file->setAutoRemove(false);
  if (Outcome created = fileSystem.create(*file); !created.ok()) {
    created.file = share.target;
    return created;
  }
  struct stat status {};
  ::fstat(file->handle(), &status);
  if (const Outcome noted = share.journal->made(QFileInfo(file->fileName()).fileName(),
                                                status.st_ino, target.fileName());
      !noted.ok()) {
    file->remove();
    return Outcome::writeFailed(
        QStringLiteral("its journal cannot be written (%1)").arg(noted.reason), share.target);
  }
  share.temporary = file->fileName();
  share.device = std::make_unique<DescriptorWriter>(file->handle(), fileSystem, token);
  share.file = std::move(file);
  return Outcome::done();
}

DescriptorWriter* ShareFileSet::device(int i) const {
  return pending[static_cast<std::size_t>(i)].device.get();
}

Outcome ShareFileSet::finish(int i) {
  Pending& share = pending[static_cast<std::size_t>(i)];
  const auto failed = [&](const QString& why) { return Outcome::writeFailed(why, share.target); };
  // A write that failed earlier (a full disk) is the reason, whatever the
  // encoder made of it.
  if (!share.device->outcome().ok()) return failed(share.device->outcome().reason);
  // Durable before it replaces a file: a power cut after the commit must
  // not leave, where the earlier file was, one that was renamed into place
  // but never written out. A file that replaces nothing loses nothing and
  // is left to the system, which keeps a large new set from waiting on
  // the disk.
  if (existsOrLink(share.target)) {
    if (Outcome synced = fileSystem.sync(share.file->handle()); !synced.ok())
      return failed(synced.reason);
  }
  share.device.reset();
  QFile& file = *share.file;
  file.close();
  if (file.error() != QFileDevice::NoError) return failed(file.errorString());
  // Temporary files are private to their owner; a share gets the
  // permissions of any new file, or those of the file it replaces, so that
  // a share the user locked away stays locked away.
  const QFileInfo existing(share.target);
  const QFileDevice::Permissions permissions = existing.exists() && !existing.isSymLink()
                                                   ? QFile::permissions(share.target)
                                                   : newFilePermissions();
  QFile::setPermissions(share.temporary, permissions);
  share.file.reset();
  return Outcome::done();
}

Outcome ShareFileSet::commit() {
  bool ok = true;
  QString why;
  QString failedFile;
  const auto noted = [&why](const Outcome& line) {
    if (!line.ok()) why = line.reason;
    return line.ok();
  };
  for (auto& share : pending) {
    if (!existsOrLink(share.target)) continue;
    share.backup = share.temporary + QStringLiteral(".old");
    if (!noted(share.journal->movedAside(QFileInfo(share.target).fileName(),
                                         QFileInfo(share.backup).fileName(),
                                         inodeOf(share.target))) ||
        !noted(commitRename(share.target, share.backup))) {
      share.backup.clear();
      failedFile = share.target;
      ok = false;
      break;
    }
  }
  if (ok) {
    for (auto& share : pending) {
      if (!noted(share.journal->placing(QFileInfo(share.target).fileName())) ||
          !noted(commitRename(share.temporary, share.target))) {
        failedFile = share.target;
        ok = false;
        break;
      }
      share.placed = true;
    }
  }
  // The new names are durable before the journal says the set is done.
  for (const auto& journal : journals) {
    if (!ok) break;
    if (Outcome synced = fileSystem.syncFolder(journal->folder()); !synced.ok()) {
      why = synced.reason;
      failedFile = pending.front().target;
      ok = false;
    }
  }
  // Without this line a recovery would take the finished set for an
  // unfinished one and put the old files back: undone here instead.
  for (const auto& journal : journals) {
    if (!ok) break;
    if (!noted(journal->committed())) {
      failedFile = pending.front().target;
      ok = false;
    }
  }
  // An earlier file that cannot be put back now stays where it was moved,
  // and its journal with it: the next job in the folder puts it back.
  QStringList notPutBack;
  std::vector<Journal*> kept;
  for (auto& share : pending) {
    if (ok) {
      fileSystem.remove(share.backup);
      continue;
    }
    if (share.placed) fileSystem.remove(share.target);
    fileSystem.remove(share.temporary);
    if (share.backup.isEmpty()) continue;
    if (!fileSystem.rename(share.backup, share.target).ok()) {
      notPutBack << QStringLiteral(
                        "the earlier \"%1\" could not be put back: it is kept as \"%2\" "
                        "until the next job in its folder puts it back")
                        .arg(share.target, share.backup);
      kept.push_back(share.journal);
    }
  }
  committed = ok;
  if (!ok) {
    for (auto& share : pending) share.temporary.clear();
  }
  // Done, or undone here: nothing is left for a recovery to do, but for
  // what could not be put back.
  for (const auto& journal : journals) {
    if (std::find(kept.begin(), kept.end(), journal.get()) != kept.end()) {
      journal->leave();
    } else {
      journal->close();
    }
  }
  if (!notPutBack.isEmpty()) why += QStringLiteral("; ") + notPutBack.join(QStringLiteral("; "));
  return ok ? Outcome::done() : Outcome::writeFailed(why, failedFile);
}

void ShareFileSet::discard() {
  for (auto& share : pending) {
    share.device.reset();
    if (share.file) share.file->close();
    share.file.reset();
    fileSystem.remove(share.temporary);
    share.temporary.clear();
  }
  closeJournals();
}

QStringList otherShareFiles(const QStringList& written) {
  if (written.isEmpty()) return {};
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
  std::sort(found.begin(), found.end());
  QStringList names;
  for (const auto& entry : found) names << entry.second;
  return names;
}

DescriptorWriter::DescriptorWriter(int descriptor, FileSystem& files, const CancelToken* token)
    : descriptor(descriptor), fileSystem(files), token(token) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorWriter::writeData(const char* data, qint64 size) {
  if (!failed.ok()) return -1;
  if (CancelToken::stopped(token)) {
    failed = Outcome::cancelled();
    failed.reason = QStringLiteral("stopped");
    return -1;
  }
  if (descriptor < 0) {
    failed = Outcome::writeFailed(QStringLiteral("the file is not open"));
    return -1;
  }
  if (Outcome written = fileSystem.write(descriptor, data, static_cast<std::size_t>(size));
      !written.ok()) {
    failed = std::move(written);
    setErrorString(failed.reason);
    return -1;
  }
  return size;
}

Outcome checkFolderTakesFiles(const QString& folder) {
  QByteArray name =
      QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tessellon-probe-XXXXXX")));
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return Outcome::writeFailed(systemWords(errno), folder);
  // About what a lock file holds.
  const char bytes[128] = {};
  const ssize_t n = ::write(descriptor, bytes, sizeof bytes);
  const int error = errno;
  const int closed = ::close(descriptor);
  const int closeError = errno;
  ::unlink(name.constData());
  if (n < 0) return Outcome::writeFailed(systemWords(error), folder);
  if (closed != 0) return Outcome::writeFailed(systemWords(closeError), folder);
  return Outcome::done();
}
