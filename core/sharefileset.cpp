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

namespace {

// Renames `from` to `to`, replacing `to` if it exists.
bool renameReplacing(const QString& from, const QString& to, QString* why) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), error);
  if (error && why) *why = QString::fromStdString(error.message());
  return !error;
}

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

void removeQuietly(const QString& name) {
  if (!name.isEmpty()) QFile::remove(name);
}

std::function<void(int)>& renameHook() {
  static std::function<void(int)> hook;
  return hook;
}

// Renames as a commit does, telling the test hook first.
bool commitRename(const QString& from, const QString& to, QString* why, int* count) {
  if (renameHook()) renameHook()(++*count);
  return renameReplacing(from, to, why);
}

}  // namespace

void ShareFileSet::setRenameHook(std::function<void(int)> hook) { renameHook() = std::move(hook); }

// The journal's lines, each written before the step it names:
//   T <temporary>          a temporary file was made
//   B <target> <backup>    the target's earlier file is moved to the backup
//   P <target>             the temporary is moved over the target
//   C                      every target holds its new file
// Names are absolute and separated by tabs.
void ShareFileSet::record(const QString& line) const {
  if (journalName.isEmpty()) return;
  QFile journal(journalName);
  if (!journal.open(QIODevice::Append | QIODevice::Text)) return;
  journal.write((line + QLatin1Char('\n')).toUtf8());
  journal.flush();
}

void ShareFileSet::recoverJournal(const QString& journalName) {
  QFile journal(journalName);
  if (!journal.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  std::vector<QStringList> steps;
  while (!journal.atEnd()) {
    const QString line = QString::fromUtf8(journal.readLine()).chopped(1);
    if (!line.isEmpty()) steps.push_back(line.split(QLatin1Char('\t')));
  }
  journal.close();
  const bool committed = !steps.empty() && steps.back().value(0) == QLatin1String("C");
  // Backwards: the last step is undone first.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const QString kind = step->value(0);
    if (kind == QLatin1String("T")) {
      removeQuietly(step->value(1));
    } else if (kind == QLatin1String("P") && !committed) {
      // Every earlier file was moved to its backup before the first P, so
      // a target that exists now is a new share of the unfinished set.
      removeQuietly(step->value(1));
    } else if (kind == QLatin1String("B")) {
      const QString target = step->value(1);
      const QString backup = step->value(2);
      if (!QFileInfo::exists(backup) && !QFileInfo(backup).isSymLink()) continue;
      if (committed) {
        removeQuietly(backup);
      } else {
        renameReplacing(backup, target, nullptr);
      }
    }
  }
  QFile::remove(journalName);
}

ShareFileSet::ShareFileSet(QStringList targets, QString journal)
    : targetNames(std::move(targets)), journalName(std::move(journal)) {
  pending.resize(static_cast<std::size_t>(targetNames.size()));
  for (qsizetype i = 0; i < targetNames.size(); ++i)
    pending[static_cast<std::size_t>(i)].target = targetNames[i];
}

ShareFileSet::~ShareFileSet() {
  if (!committed) discard();
}

QFile* ShareFileSet::stage(int i, QString* why) {
  Pending& share = pending[static_cast<std::size_t>(i)];
  auto file = std::make_unique<QTemporaryFile>(share.target + QStringLiteral(".XXXXXX.part"));
  file->setAutoRemove(false);
  if (!file->open()) {
    *why = file->errorString();
    return nullptr;
  }
  share.temporary = file->fileName();
  share.file = std::move(file);
  record(QStringLiteral("T\t") + QFileInfo(share.temporary).absoluteFilePath());
  return share.file.get();
}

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
  share.file.reset();
  return true;
}

bool ShareFileSet::commit(QString* failedFile, QString* why) {
  bool ok = true;
  int renames = 0;
  for (auto& share : pending) {
    if (!QFileInfo::exists(share.target) && !QFileInfo(share.target).isSymLink()) continue;
    share.backup = share.temporary + QStringLiteral(".old");
    record(QStringLiteral("B\t%1\t%2")
               .arg(QFileInfo(share.target).absoluteFilePath(),
                    QFileInfo(share.backup).absoluteFilePath()));
    if (!commitRename(share.target, share.backup, why, &renames)) {
      share.backup.clear();
      *failedFile = share.target;
      ok = false;
      break;
    }
  }
  if (ok) {
    for (auto& share : pending) {
      record(QStringLiteral("P\t") + QFileInfo(share.target).absoluteFilePath());
      if (!commitRename(share.temporary, share.target, why, &renames)) {
        *failedFile = share.target;
        ok = false;
        break;
      }
      share.placed = true;
    }
  }
  if (ok) record(QStringLiteral("C"));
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
    for (auto& share : pending) share.temporary.clear();
  }
  // Done, or undone here: nothing is left for a recovery to do.
  if (!journalName.isEmpty()) QFile::remove(journalName);
  return ok;
}

void ShareFileSet::discard() {
  for (auto& share : pending) {
    if (share.file) share.file->close();
    share.file.reset();
    removeQuietly(share.temporary);
    share.temporary.clear();
  }
  if (!journalName.isEmpty()) QFile::remove(journalName);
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

namespace {

QString systemWords(int error) {
  QString words = QString::fromLocal8Bit(std::strerror(error));
  if (!words.isEmpty()) words[0] = words[0].toLower();
  return words;
}

}  // namespace

DescriptorWriter::DescriptorWriter(QFile& file) : descriptor(file.handle()) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorWriter::writeData(const char* data, qint64 size) {
  if (!reason.isEmpty()) return -1;
  if (descriptor < 0) {
    reason = QStringLiteral("the file is not open");
    return -1;
  }
  qint64 written = 0;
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

QString whyFolderRefusesFiles(const QString& folder) {
  QByteArray name =
      QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tessellon-probe-XXXXXX")));
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return systemWords(errno);
  // About what a lock file holds.
  const char bytes[128] = {};
  const ssize_t n = ::write(descriptor, bytes, sizeof bytes);
  const int error = errno;
  const int closed = ::close(descriptor);
  const int closeError = errno;
  ::unlink(name.constData());
  if (n < 0) return systemWords(error);
  if (closed != 0) return systemWords(closeError);
  return {};
}
