// SPDX-License-Identifier: GPL-3.0-or-later
// Journal: what one job is doing to the files of one folder, so that the
// next job there can undo it when the first was killed half way.
//
// A journal is a hidden file ".tessellon-XXXXXX.journal" in the folder it
// speaks of, locked (flock) by its job for as long as the job runs; the
// lock goes with the process, so a journal nobody holds belongs to a job
// that is gone. recoverFolder() undoes exactly those.
//
// A journal is outside input like any file in a folder others may write
// to, or copy: recovery trusts none of it blindly. It acts only on a
// journal bound to this very folder (its device and inode are recorded on
// the first line), only on bare names in that folder, only on names of the
// job's own pattern (TARGET.XXXXXX.part or, for a target whose name leaves
// no room for that, .tessellon-XXXXXX.part; its ".old" backup; and TARGET
// itself), only on files whose inode is the one the job recorded when it
// made or moved them, and it never puts a symbolic link back over a file. Whatever fails one of
// these is ignored and said in a note; the journal is removed once read.
#ifndef TESSELLON_CORE_FILES_JOURNAL_H
#define TESSELLON_CORE_FILES_JOURNAL_H

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <functional>

#include "core/base/outcome.h"

class Journal {
 public:
  // A journal for `folder` (absolute), not yet created.
  explicit Journal(QString folder);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Closes and removes the journal: the job is done, or undone.
  ~Journal();

  const QString& folder() const { return folderPath; }

  // Creates the journal, locked; WriteFailed with the reason when it
  // cannot.
  Outcome open();

  // Each is written before the step it names; WriteFailed with the reason
  // when the line could not be written, and the step must then not be
  // taken. Names are bare file names in the folder; `inode` is the file's.
  // made: a temporary for `target` was created.
  Outcome made(const QString& temporary, ino_t inode, const QString& target);
  // movedAside: `target` (of that inode) is about to become `backup`.
  Outcome movedAside(const QString& target, const QString& backup, ino_t inode);
  // placing: the temporary of `target` is about to become `target`.
  Outcome placing(const QString& target);
  // committed: every target holds its new file.
  Outcome committed();

  // Closes and removes the journal now.
  void close();
  // Closes the journal and leaves it in the folder, for what the job could
  // not undo itself: the next recovery of the folder (any job that writes
  // into it) undoes what it records.
  void leave();

  // Undoes what every job whose journal in `folder` nobody holds left
  // behind, and removes those journals. Returns notes on what was ignored
  // (lines that are not the job's own, a journal written in another folder,
  // one of an older format).
  static QStringList recoverFolder(const QString& folder);

  // The name of the journals this program writes, for those that list a
  // folder (no user file ever matches it).
  static bool isJournalName(const QString& name);

  // The temporary's name for `target` (a bare name), as a template for
  // QTemporaryFile: beside the target's own name where the name with the
  // temporary's and its backup's endings still fits the file system's
  // limit, a short hidden name otherwise.
  static QString temporaryTemplate(const QString& target);

  // Called with each line before it is written; returning false makes the
  // write fail as a full disk would. Empty in the product (a test seam).
  static void setWriteHook(std::function<bool(const QString&)> hook);

 private:
  Outcome write(const QString& line);

  const QString folderPath;
  QString path;
  int descriptor = -1;
};

#endif  // TESSELLON_CORE_FILES_JOURNAL_H
