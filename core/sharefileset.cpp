// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharefileset.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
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

}  // namespace

ShareFileSet::ShareFileSet(QStringList targets) : targetNames(std::move(targets)) {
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
  for (auto& share : pending) {
    if (!QFileInfo::exists(share.target) && !QFileInfo(share.target).isSymLink()) continue;
    share.backup = share.temporary + QStringLiteral(".old");
    if (!renameReplacing(share.target, share.backup, why)) {
      share.backup.clear();
      *failedFile = share.target;
      ok = false;
      break;
    }
  }
  if (ok) {
    for (auto& share : pending) {
      if (!renameReplacing(share.temporary, share.target, why)) {
        *failedFile = share.target;
        ok = false;
        break;
      }
      share.placed = true;
    }
  }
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
  return ok;
}

void ShareFileSet::discard() {
  for (auto& share : pending) {
    if (share.file) share.file->close();
    share.file.reset();
    removeQuietly(share.temporary);
    share.temporary.clear();
  }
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
