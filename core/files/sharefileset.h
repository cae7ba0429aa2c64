// SPDX-License-Identifier: GPL-3.0-or-later
// ShareFileSet: the files of one request, written all or nothing.
//
// Each share is first written to a temporary file beside its target
// ("ShareN.bmp.XXXXXX.part", private to its owner; ".tessellon-XXXXXX.part"
// for a name too long for that ending). commit() moves them all
// into place, so that either every target holds the new share or, when a
// step fails, every target holds what it held before. A set that is
// destroyed without a successful commit removes its temporary files.
//
// A set also survives being killed: every temporary it makes and every
// rename of its commit is written first to a journal in the target's
// folder (see Journal), and the next set that writes into that folder, or
// the next request that locks it, puts the folder back as it was before
// the set, or, when the commit had finished, only clears what is left. A
// step whose journal line cannot be written is not taken.
#ifndef TESSELLON_CORE_FILES_SHAREFILESET_H
#define TESSELLON_CORE_FILES_SHAREFILESET_H

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/outcome.h"
#include "core/files/filesystem.h"

class CancelToken;
class DescriptorWriter;
class Journal;
class QTemporaryFile;

class ShareFileSet {
 public:
  explicit ShareFileSet(QStringList targets, FileSystem& files = FileSystem::system());
  ShareFileSet(const ShareFileSet&) = delete;
  ShareFileSet& operator=(const ShareFileSet&) = delete;
  ~ShareFileSet();

  const QStringList& targets() const { return targetNames; }

  // Creates the temporary file for target i; device(i) then writes it. A
  // write after `token` is stopped fails. WriteFailed with the reason and
  // the target when it cannot be created.
  Outcome stage(int i, const CancelToken* token = nullptr);
  // Target i's staged file, open for writing (nullptr before stage(i)).
  // The set owns it.
  DescriptorWriter* device(int i) const;
  // Makes target i's temporary file durable when it will replace a file,
  // closes it and gives it the permissions the share will have; the first
  // failed write, if any, is its failure.
  Outcome finish(int i);

  // Moves every staged file over its target and makes the moves durable.
  // On failure puts every target back as it was, removes the temporary
  // files and names the file that failed (Outcome::file) and why.
  Outcome commit();

  // The temporary file of target i once staged (empty before).
  QString stagedName(int i) const { return pending[static_cast<std::size_t>(i)].temporary; }

  // Removes every temporary file now (also done on destruction).
  void discard();

  // What was ignored while putting back what killed jobs left in the
  // folders this set writes to (see Journal::recoverFolder).
  const QStringList& notes() const { return recoveryNotes; }

 private:
  struct Pending {
    QString target;
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<DescriptorWriter> device;
    QString temporary;
    QString backup;  // where an earlier file of the target's name was moved
    bool placed = false;
    Journal* journal = nullptr;
  };
  // The journal of `target`'s folder, opened (after recovering the folder)
  // the first time; nullptr with the reason when it cannot be.
  Journal* journalFor(const QString& target, Outcome* failed);
  void closeJournals();
  // Renames as a commit does, counting the renames.
  Outcome commitRename(const QString& from, const QString& to);

  FileSystem& fileSystem;
  QStringList targetNames;
  std::vector<Pending> pending;
  std::vector<std::unique_ptr<Journal>> journals;
  QStringList recoveryNotes;
  bool committed = false;
};

// A write-only, unbuffered device over an open file's descriptor that keeps
// the system's reason when a write fails ("No space left on device"). The
// toolkit's own file reports some of those as "Unknown error", and an
// encoder that writes through it (a picture, a PDF) reports nothing at all.
//
// With a token, a write after the token is stopped fails, so that an
// encoder that cannot be asked itself (a picture's) stops within a buffer.
class DescriptorWriter : public QIODevice {
 public:
  DescriptorWriter(int descriptor, FileSystem& files, const CancelToken* token = nullptr);
  bool isSequential() const override { return true; }
  // WriteFailed with the system's reason once a write has failed; Done
  // while none has.
  const Outcome& outcome() const { return failed; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  int descriptor;
  FileSystem& fileSystem;
  const CancelToken* token;
  Outcome failed;
};

// Whether the folder takes a new file, found by writing a small file there
// and removing it: WriteFailed with the system's words when it does not.
Outcome checkFolderTakesFiles(const QString& folder);

// The share files ("ShareN.bmp", "ShareN.png") in the folder of `written`'s
// first name that are not among `written`: left from an earlier set, they
// could be stacked with the new ones by mistake. Names only, in the order
// of their participant numbers; empty when `written` is.
QStringList otherShareFiles(const QStringList& written);

#endif  // TESSELLON_CORE_FILES_SHAREFILESET_H
