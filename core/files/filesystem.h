// SPDX-License-Identifier: GPL-3.0-or-later
// FileSystem: the file operations a set of files is written with.
//
// ShareFileSet makes its temporaries, writes them, makes them durable,
// renames them into place and removes what is left through one of these:
// the system's in the program, and in a test one that fails where the
// test wants (a disk that fills up after so many bytes, the Kth rename),
// so that every such failure can be shown to leave the folder as it was.
#ifndef TESSELLON_CORE_FILES_FILESYSTEM_H
#define TESSELLON_CORE_FILES_FILESYSTEM_H

#include <QString>
#include <cstddef>

#include "core/base/outcome.h"

class QTemporaryFile;

// The system's words for `error` (an errno value), lower case first, to
// follow a colon: "no space left on device".
QString systemWords(int error);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The system's own operations.
  static FileSystem& system();

  // Creates and opens `file` (its name pattern already set).
  virtual Outcome create(QTemporaryFile& file);
  // Writes all `size` bytes to the open descriptor.
  virtual Outcome write(int descriptor, const char* data, std::size_t size);
  // Makes what was written to the descriptor durable.
  virtual Outcome sync(int descriptor);
  // Renames `from` to `to`, replacing `to` if it exists.
  virtual Outcome rename(const QString& from, const QString& to);
  // Makes the names in `folder` (the renames just made) durable.
  virtual Outcome syncFolder(const QString& folder);
  // Removes the file if it is there; what is left over cannot fail a job.
  virtual void remove(const QString& name);
};

#endif  // TESSELLON_CORE_FILES_FILESYSTEM_H
