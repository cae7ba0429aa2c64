// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/hiddenfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "core/files/filesystem.h"

HiddenFileResult readHiddenFile(const QString& path, qint64 maxBytes) {
  HiddenFileResult result;
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  // lstat looks at the name itself, so a link is reported as NotRegular instead of being followed;
  // any lstat failure is reported as Missing, with no `why`.
  if (::lstat(name.constData(), &status) != 0) return result;
  if (!S_ISREG(status.st_mode)) {
    result.state = HiddenFileResult::State::NotRegular;
    return result;
  }
  // Not following a link, and not waiting on a pipe, should the name
  // change between the look and the opening.
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when a link was put in the file's place after the
    // lstat, which counts as NotRegular.
    result.state =
        errno == ELOOP ? HiddenFileResult::State::NotRegular : HiddenFileResult::State::Unreadable;
    result.why = systemWords(errno);
    return result;
  }
  // fstat checks the file actually opened, not the name, closing the gap between the lstat and the
  // open.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    result.state = HiddenFileResult::State::NotRegular;
    return result;
  }
  // For example, with maxBytes 4096 a file of 5000 bytes is refused here without a single read.
  if (status.st_size > maxBytes) {
    ::close(fd);
    result.state = HiddenFileResult::State::TooLarge;
    return result;
  }
  // Read up to one byte past the bound: a file that grew meanwhile is
  // still refused.
  result.bytes.resize(static_cast<qsizetype>(maxBytes) + 1);
  qint64 got = 0;
  // Reads end at end of file (n == 0) or after maxBytes + 1 bytes; with maxBytes 10 and a file
  // grown to 12 bytes, got reaches 11 and the file is TooLarge.
  while (got < maxBytes + 1) {
    const ssize_t n =
        ::read(fd, result.bytes.data() + got, static_cast<std::size_t>(maxBytes + 1 - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.state = HiddenFileResult::State::Unreadable;
      result.why = systemWords(errno);
      result.bytes.clear();
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    got += n;
  }
  ::close(fd);
  if (got > maxBytes) {
    result.state = HiddenFileResult::State::TooLarge;
    result.bytes.clear();
    return result;
  }
  result.bytes.resize(static_cast<qsizetype>(got));
  result.state = HiddenFileResult::State::Read;
  return result;
}

Outcome replaceHiddenFile(const QString& path, const QByteArray& bytes, FileSystem& files) {
  const QFileInfo info(path);
  QByteArray temporary = QFile::encodeName(
      QDir(info.absolutePath()).filePath(QStringLiteral(".tessellon-XXXXXX.new")));
  // The suffix length of 4 keeps ".new" and fills in the six X's; the name created is written back
  // into `temporary`, in the same folder as `path` so that the rename does not cross file systems.
  const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
  if (fd < 0) return Outcome::writeFailed(systemWords(errno), path);
  // Held while it is written, so that no recovery takes it for a leftover.
  ::flock(fd, LOCK_EX);
  // Each failure after the file is created removes the temporary and closes the descriptor,
  // leaving `path` untouched.
  const auto failed = [&](int error) {
    ::unlink(temporary.constData());
    ::close(fd);
    return Outcome::writeFailed(systemWords(error), path);
  };
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    written += n;
  }
  // The bytes are made durable before the rename, so `path` never names a file whose contents a
  // crash could still lose.
  if (::fdatasync(fd) != 0) return failed(errno);
  if (Outcome renamed = files.rename(QFile::decodeName(temporary), path); !renamed.ok()) {
    ::unlink(temporary.constData());
    ::close(fd);
    return Outcome::writeFailed(renamed.reason, path);
  }
  ::close(fd);
  // Syncing the folder makes the rename itself durable; its outcome is what this function returns.
  return files.syncFolder(info.absolutePath());
}
