// SPDX-License-Identifier: GPL-3.0-or-later
// ShareFolder: the folder a set of shares goes to, and its rules.
//
// Shares are named Share1 ... Sharen in one folder; one request at a time
// may write there (a lock file, released when the folder object goes or
// its process dies); temporaries a killed request left behind are cleared
// once the lock is held; and the whole set must fit on the folder's disk
// before anything is written.
#ifndef TESSELLON_CORE_FILES_SHAREFOLDER_H
#define TESSELLON_CORE_FILES_SHAREFOLDER_H

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/base/outcome.h"
#include "core/base/shareformat.h"
#include "core/files/filesystem.h"

class QLockFile;

class ShareFolder {
 public:
  // The hidden file whose lock keeps two requests from writing shares into
  // one folder at the same time.
  static constexpr const char* kLockName = ".tessellon.lock";
  // A lock file holds a process number, a host and a program's name.
  static constexpr qint64 kMaxLockBytes = 4096;

  // The folder for the shares of `secretFile`: `directory` when given,
  // else the secret's own folder (the current one for a bare name).
  ShareFolder(const QString& secretFile, const QString& directory);
  ShareFolder(const ShareFolder&) = delete;
  ShareFolder& operator=(const ShareFolder&) = delete;
  ~ShareFolder();

  // "ShareN.ext" in the folder, N from 1, as the user will see it named.
  QString shareName(std::uint32_t participant, ShareFormat format) const;
  QStringList shareNames(std::uint32_t participants, ShareFormat format) const;
  QString absolutePath() const;

  // Takes the folder's lock for as long as this object lives, then puts
  // back what a request that was killed left half done (from its journal;
  // no other file is touched). Refused when another
  // request holds the lock; WriteFailed (naming `firstShare`) when the
  // lock cannot be made at all.
  Outcome lock(const QString& firstShare);
  // Done when `bytes` fit on the folder's disk; refused with the reason.
  Outcome checkFreeSpace(double bytes) const;
  // True when `file` lies on the same disk as the folder.
  bool sameDisk(const QString& file) const;
  // Which request wrote the shares now in the folder is kept in a hidden
  // record (names, inodes, sizes and times of the files, and a
  // fingerprint of the request: the secret file and the scheme), so that a
  // later request can tell its own earlier shares from another set's.
  static constexpr const char* kRecordName = ".tessellon-shares";
  // The record is read only as a regular file of at most this size (a
  // record of the largest set is a few KB); anything else in its place is
  // ignored with a note.
  static constexpr qint64 kMaxRecordBytes = 256 * 1024;
  // The `targets` that exist and are not the shares a request with
  // `fingerprint` wrote here last, in order.
  QStringList otherSetFiles(const QStringList& targets, const QByteArray& fingerprint) const;
  // Records `written` (now in place) as written by `fingerprint`, as a
  // regular file of the folder whatever had the record's name. A record
  // that cannot be written only makes the next request more careful: it
  // is said as a note.
  void recordShares(const QStringList& written, const QByteArray& fingerprint,
                    FileSystem& files = FileSystem::system()) const;
  // Before a commit: records `targets` as written by `fingerprint` with the
  // stamps of the files `staged` for them (a rename keeps a file's inode,
  // size and time), beside what the record held for the same request, so
  // that whichever set a kill leaves in the folder is known as this
  // request's own.
  // Returns what the record held before (nothing when there was none),
  // for restoreRecord() when the commit fails.
  std::optional<QByteArray> recordStaged(const QStringList& targets, const QStringList& staged,
                                         const QByteArray& fingerprint) const;
  // Puts the record back as recordStaged() found it.
  void restoreRecord(const std::optional<QByteArray>& earlier) const;

  // What was ignored while putting back what a killed request left (see
  // Journal::recoverFolder), once locked, and what was found in place of
  // the record.
  QStringList notes() const { return recoveryNotes + recordNotes; }
  // A lock whose content cannot be read is stale after this long.
  static constexpr qint64 kUnreadableLockSeconds = 3600;
  // Removes the lock of `folder` when the request that made it is gone
  // from this computer (killed), so that any output written there tidies
  // it as a new request would; a live or foreign lock, or anything but a
  // small regular file by that name, is left alone.
  static void clearStaleLock(const QString& folder);

 private:
  QString recordPath() const;
  QString prefix;  // "" or a path ending in "/"
  mutable QStringList recordNotes;
  std::unique_ptr<QLockFile> lockFile;
  QStringList recoveryNotes;
};

#endif  // TESSELLON_CORE_FILES_SHAREFOLDER_H
