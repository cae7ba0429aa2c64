// SPDX-License-Identifier: GPL-3.0-or-later
// The small files the program keeps beside the shares (the folder's
// record of the set it wrote), read and written so that a folder that
// came from elsewhere cannot turn them against the user: a symbolic link
// in their place is never followed, a pipe or a device is never opened
// for long, and no read takes more than a bound.
#ifndef TESSELLON_CORE_FILES_HIDDENFILE_H
#define TESSELLON_CORE_FILES_HIDDENFILE_H

#include <QByteArray>
#include <QString>

#include "core/base/outcome.h"
#include "core/files/filesystem.h"

struct [[nodiscard]] HiddenFileResult {
  enum class State {
    Missing,     // nothing of that name
    Read,        // `bytes` holds the whole file
    NotRegular,  // a symbolic link, a pipe, a device, a folder: not opened or not read
    TooLarge,    // a regular file over the bound: not read
    Unreadable,  // it could not be opened or read (`why` says so)
  };
  State state = State::Missing;
  QByteArray bytes;
  QString why;
  bool read() const { return state == State::Read; }
};

// Reads `path` whole when it is a regular file (a link in its place is not
// followed) of at most `maxBytes`; opening never waits on a pipe.
HiddenFileResult readHiddenFile(const QString& path, qint64 maxBytes);

// Replaces whatever has the name `path` (a regular file, or a link, which
// is replaced itself and never written through) with a regular file of
// its folder holding `bytes`: written to a new temporary of the folder,
// made durable, then renamed over the name. A temporary left by a process
// killed on the way carries a journal's leftover name and is removed by
// the folder's next recovery. Done, or WriteFailed with the reason and
// nothing changed.
// The rename goes through `files` (a test's may fail or stop there).
Outcome replaceHiddenFile(const QString& path, const QByteArray& bytes,
                          FileSystem& files = FileSystem::system());

#endif  // TESSELLON_CORE_FILES_HIDDENFILE_H
