// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/outputguard.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Device and inode of a file, following links; false when it cannot be
// looked at (it does not exist).
bool identity(const QString& name, dev_t* device, ino_t* inode) {
  // Uses stat, which follows a symbolic link, so a link yields the device and inode of the file it
  // points to, and a dangling link counts as missing.
  struct stat status {};
  if (::stat(QFile::encodeName(name).constData(), &status) != 0) return false;
  *device = status.st_dev;
  *inode = status.st_ino;
  return true;
}

// True only when both names exist and resolve to one device and inode, so a hard link of an input
// matches, while a missing file never matches anything.
bool sameFile(const QString& a, const QString& b) {
  dev_t deviceA = 0, deviceB = 0;
  ino_t inodeA = 0, inodeB = 0;
  return identity(a, &deviceA, &inodeA) && identity(b, &deviceB, &inodeB) && deviceA == deviceB &&
         inodeA == inodeB;
}

}  // namespace

Outcome refuseSpecialFile(const QString& target) {
  struct stat status {};
  // Following a link: a link is replaced itself, but one to a device says
  // the user meant the device.
  if (::stat(QFile::encodeName(target).constData(), &status) != 0) return Outcome::done();
  // Folders pass here because guardOutput refuses them earlier with its own message.
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return Outcome::done();
  const QString what = S_ISFIFO(status.st_mode)   ? QStringLiteral("a pipe")
                       : S_ISSOCK(status.st_mode) ? QStringLiteral("a socket")
                                                  : QStringLiteral("a device");
  return Outcome::refused(
      QStringLiteral("\"%1\" is %2, not a regular file; it is never replaced (write to "
                     "standard output with - to send the output into a pipe)")
          .arg(target, what),
      target);
}

// The checks run in a fixed order and the first failure is returned, so an empty name or a folder
// is reported before any comparison with inputs.
GuardResult guardOutput(const QString& target, const QStringList& inputs, Replace replace,
                        const QStringList& otherOutputs) {
  GuardResult verdict;
  if (target.isEmpty()) {
    verdict.outcome = Outcome::refused(QStringLiteral("the output has no file name"));
    return verdict;
  }
  const QFileInfo info(target);
  if (info.isDir()) {
    verdict.outcome =
        Outcome::refused(QStringLiteral("\"%1\" is a folder, not a file").arg(target), target);
    return verdict;
  }
  if (Outcome special = refuseSpecialFile(target); !special.ok()) {
    verdict.outcome = std::move(special);
    return verdict;
  }
  // For a relative target the folder is resolved against the current directory.
  const QFileInfo folder(info.absolutePath());
  if (!folder.isDir()) {
    verdict.outcome = Outcome::writeFailed(
        QStringLiteral("\"%1\" could not be written: the folder \"%2\" does not exist")
            .arg(target, info.path()),
        target);
    return verdict;
  }
  // A symbolic link is replaced itself, so only a plain file can be an
  // input under another name.
  if (!info.isSymLink() && info.exists()) {
    for (const QString& input : inputs) {
      if (sameFile(target, input)) {
        verdict.outcome = Outcome::refused(
            QStringLiteral("\"%1\" is one of the pictures this job reads").arg(target), target);
        return verdict;
      }
    }
  }
  const QString absolute = info.absoluteFilePath();
  // Names are compared as absolute path text, not by inode, so one file reached under two
  // different names is not caught here.
  for (const QString& other : otherOutputs) {
    if (QFileInfo(other).absoluteFilePath() == absolute) {
      verdict.outcome = Outcome::refused(
          QStringLiteral("\"%1\" is also the name of another file this job writes").arg(target),
          target);
      return verdict;
    }
  }
  // isSymLink catches a dangling link, for which exists() is false: such a link would still be
  // replaced, so Never refuses it too.
  if (replace == Replace::Never && (info.exists() || info.isSymLink())) {
    verdict.outcome = Outcome::refused(QStringLiteral("\"%1\" exists").arg(target), target);
    verdict.existing = true;
  }
  return verdict;
}
