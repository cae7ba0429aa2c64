// SPDX-License-Identifier: GPL-3.0-or-later
// The guard in front of every file the program writes.
//
// A job names its inputs and its outputs; before any work is done each
// output is checked here, so that no job can replace what it reads, write
// over a folder, or replace an existing file nobody asked it to. The files
// themselves are then written through a ShareFileSet (temporaries, one
// commit for everything the job writes together).
#ifndef TESSELLON_CORE_FILES_OUTPUTGUARD_H
#define TESSELLON_CORE_FILES_OUTPUTGUARD_H

#include <QString>
#include <QStringList>

#include "core/base/outcome.h"

// What the guard may let an output do to a file already there.
enum class Replace {
  Never,   // an existing file (or link) is refused
  Allowed  // the user asked for it (--force, a chooser's confirmation) or the job replaces by
           // design
};

// Done when `target` may be written; otherwise refused (or WriteFailed for
// a folder that does not exist) with the reason:
// - the name is empty;
// - it is a folder, or a link to one;
// - it is a device, a pipe or a socket, or a link to one (refuseSpecialFile),
//   whatever `replace` says;
// - it is, or is a hard link of, one of `inputs` (a symbolic link is
//   replaced itself and so never touches what it points to);
// - it is one of `otherOutputs` (two outputs of one job under one name);
// - it exists and `replace` is Never: the outcome then carries
//   `existing` = true so that the face can say how to replace it.
struct [[nodiscard]] GuardResult {
  Outcome outcome;
  bool existing = false;
};
// Refused, with what it is, when `target` is (or links to) a device, a
// pipe or a socket: replacing one with a regular file destroys it (a
// device node of /dev, say) and writing into it is not writing a file.
// Done for anything else, a missing file included.
Outcome refuseSpecialFile(const QString& target);

GuardResult guardOutput(const QString& target, const QStringList& inputs, Replace replace,
                         const QStringList& otherOutputs = {});

#endif  // TESSELLON_CORE_FILES_OUTPUTGUARD_H
